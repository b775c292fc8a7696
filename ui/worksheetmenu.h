#pragma once
// The worksheet's context menu: the commands beyond the worksheet itself
// (records, printing, topics). It opens on a right click anywhere in the
// worksheet, on the Menu key and on Shift+F10, the answer fields included;
// each command's shortcut also works on the worksheet with the menu closed,
// and the menu shows it beside the command.
#include <QKeySequence>
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace kousuan::platform {
class ErrorReporter;
}

class WorksheetMenu : public QObject {
public:
    /// Commands run through `errors`, like the worksheet's buttons.
    WorksheetMenu(QWidget& worksheet, kousuan::platform::ErrorReporter& errors);

    /// Adds a command to `menu` (the top level when null).
    QAction* add(const QString& text, const QKeySequence& shortcut, std::function<void()> run,
                 QMenu* menu = nullptr);
    QMenu* addSubmenu(const QString& title);
    void addSeparator();

    QMenu& menu() { return *menu_; }
    /// Opens the menu with its top left at `globalPos`; opened by a key, on
    /// its first command.
    void popup(const QPoint& globalPos, bool byKeyboard = false);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPoint besideFocus() const;

    QWidget& worksheet_;
    kousuan::platform::ErrorReporter& errors_;
    QMenu* menu_;
};
