#include "ui/worksheetmenu.h"

#include "platform/errors.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>

WorksheetMenu::WorksheetMenu(QWidget& worksheet, kousuan::platform::ErrorReporter& errors)
    : QObject(&worksheet), worksheet_(worksheet), errors_(errors), menu_(new QMenu(&worksheet))
{
    menu_->setObjectName(QStringLiteral("worksheetMenu"));
    menu_->setAccessibleName(QStringLiteral("更多功能"));
    // The answer fields would open the line edit's own menu; a pupil whose
    // focus sits in one (nearly always) must reach these commands too.
    worksheet_.setContextMenuPolicy(Qt::DefaultContextMenu);
    for (auto* edit : worksheet_.findChildren<QLineEdit*>())
        edit->setContextMenuPolicy(Qt::NoContextMenu);
    worksheet_.installEventFilter(this);
}

QAction* WorksheetMenu::add(const QString& text, const QKeySequence& shortcut, std::function<void()> run,
                            QMenu* menu)
{
    auto* action = new QAction(text, menu ? static_cast<QObject*>(menu) : menu_);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setShortcutVisibleInContextMenu(true);
    connect(action, &QAction::triggered, this, [this, run = std::move(run)] { errors_.run(run); });
    (menu ? menu : menu_)->addAction(action);
    // Shortcuts work with the menu closed only on an action the window holds.
    if (!shortcut.isEmpty())
        worksheet_.addAction(action);
    return action;
}

QMenu* WorksheetMenu::addSubmenu(const QString& title)
{
    return menu_->addMenu(title);
}

void WorksheetMenu::addSeparator()
{
    menu_->addSeparator();
}

void WorksheetMenu::popup(const QPoint& globalPos, bool byKeyboard)
{
    menu_->popup(globalPos);
    if (!byKeyboard)
        return;
    // Opened by a key, the menu starts on its first command, as menus do
    // everywhere: a pupil who cannot see hears where they are at once, and
    // does not press an arrow into a menu that said nothing.
    for (QAction* action : menu_->actions()) {
        if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
            menu_->setActiveAction(action);
            break;
        }
    }
}

QPoint WorksheetMenu::besideFocus() const
{
    const QWidget* focus = worksheet_.focusWidget();
    return focus ? focus->mapToGlobal(QPoint(0, focus->height())) : worksheet_.mapToGlobal(QPoint(0, 0));
}

bool WorksheetMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &worksheet_)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::ContextMenu) {
        // The Menu key and a right click, as the window system delivers them.
        auto* request = static_cast<QContextMenuEvent*>(event);
        if (request->reason() == QContextMenuEvent::Keyboard)
            popup(besideFocus(), true);
        else
            popup(request->globalPos());
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        // Shift+F10 reaches Qt on X11 as a plain key (Windows makes it a
        // context-menu request itself); the focused control ignored it.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
            popup(besideFocus(), true);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
