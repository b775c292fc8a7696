#include "paper/page.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace kousuan::paper {

// Never bold: the Chinese faces have no bold, and a synthesized one is drawn
// as stroked outlines, which a printer's PostScript path turns into glyphs
// that have lost their characters.
QFont paperFont(double pixels)
{
    QFont font;
    // The Chinese faces of Debian and of Windows; a missing one costs a lookup.
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Microsoft YaHei"), QStringLiteral("SimHei")});
    font.setPixelSize(std::max(1, static_cast<int>(pixels)));
    return font;
}

Page::Page(QPainter& painter, const QPagedPaintDevice& device)
    : painter_(painter), unit_(device.logicalDpiX() / 25.4), width_(device.width() / unit_)
{
}

void Page::text(double left, double top, double width, double height, int flags, const QString& text, double size,
                const QColor& ink)
{
    painter_.setFont(font(size));
    painter_.setPen(ink);
    painter_.drawText(rect(left, top, width, height), flags | Qt::TextDontClip, text);
}

double Page::advance(const QString& text, double size)
{
    return QFontMetricsF(font(size), painter_.device()).horizontalAdvance(text) / unit_;
}

void Page::line(double left, double top, double width)
{
    painter_.setPen(QPen(kInk, kLineWidth * unit_));
    painter_.drawLine(QPointF(left * unit_, top * unit_), QPointF((left + width) * unit_, top * unit_));
}

void Page::box(double left, double top, double width, double height)
{
    painter_.setPen(QPen(kInk, kLineWidth * unit_));
    painter_.setBrush(Qt::NoBrush);
    painter_.drawRect(rect(left, top, width, height));
}

void Page::fill(double left, double top, double width, double height, const QColor& colour)
{
    painter_.fillRect(rect(left, top, width, height), colour);
}

// A face is looked up once a size, not once a text: a class set paints
// thousands of texts in a few sizes.
const QFont& Page::font(double size)
{
    for (const auto& [known, font] : fonts_)
        if (known == size)
            return font;
    fonts_.emplace_back(size, paperFont(size * unit_));
    return fonts_.back().second;
}

QRectF Page::rect(double left, double top, double width, double height) const
{
    return {left * unit_, top * unit_, width * unit_, height * unit_};
}

} // namespace kousuan::paper
