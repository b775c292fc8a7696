#pragma once
// Small builders shared by both windows' designs.
#include <QFont>
#include <QLabel>
#include <QRect>
#include <QString>

namespace ui {

/// Tahoma at a pixel height, falling back to a CJK face for Chinese text.
QFont designFont(int pixelSize);

/// A label of fixed geometry with its own font.
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& geometry, int fontPixels);

} // namespace ui
