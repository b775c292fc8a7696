#pragma once
// Small builders shared by both windows' designs.
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QRect>
#include <QString>

class QAccessibleInterface;

namespace ui {

/// Tahoma at a pixel height, falling back to a CJK face for Chinese text.
QFont designFont(int pixelSize);

/// A label of fixed geometry with its own font.
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& geometry, int fontPixels);

/// A text field that takes keys as they are, never through an input method:
/// with Pinyin active, digits would otherwise become candidate choices or
/// full-width characters and never reach the answer or the game.
///
/// Screen readers see it through lineEditAccessible(), which start-up installs: its text is one run of
/// attributes from the first character to the last, so a reader that joins
/// runs gets every character of the value.
class PlainLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
};

/// The accessible of a line edit as screen readers get it (see above); null
/// for any other object.
QAccessibleInterface* lineEditAccessible(const QString& className, QObject* object);

} // namespace ui
