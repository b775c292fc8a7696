#pragma once
// Small builders shared by both windows' designs.
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QRect>
#include <QString>

namespace ui {

/// Tahoma at a pixel height, falling back to a CJK face for Chinese text.
QFont designFont(int pixelSize);

/// A label of fixed geometry with its own font.
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& geometry, int fontPixels);

/// A text field that takes keys as they are, never through an input method:
/// with Pinyin active, digits would otherwise become candidate choices or
/// full-width characters and never reach the answer or the game.
class PlainLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
};

} // namespace ui
