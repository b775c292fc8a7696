#pragma once
// A page of paper to paint on in millimetres from the corner within its
// margins, in the paper's face: what the sheets and the class report draw
// with.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <utility>
#include <vector>

class QPainter;
class QPagedPaintDevice;

namespace kousuan::paper {

inline constexpr double kLineWidth = 0.3; // mm
inline const QColor kInk(0, 0, 0);

/// The paper's face at `pixels` device pixels high: a Chinese one, never bold.
QFont paperFont(double pixels);

class Page {
public:
    Page(QPainter& painter, const QPagedPaintDevice& device);

    /// Millimetres across within the margins.
    double width() const { return width_; }

    /// `text` in a box, at a text height of `size` mm; never clipped.
    void text(double left, double top, double width, double height, int flags, const QString& text, double size,
              const QColor& ink = kInk);
    /// How far `text` reaches at `size`, in mm.
    double advance(const QString& text, double size);
    /// A horizontal line `width` long.
    void line(double left, double top, double width);
    void box(double left, double top, double width, double height);
    /// A rectangle filled with `colour`, with no outline.
    void fill(double left, double top, double width, double height, const QColor& colour);

private:
    const QFont& font(double size);
    QRectF rect(double left, double top, double width, double height) const;

    QPainter& painter_;
    double unit_;  // device pixels per millimetre
    double width_; // millimetres
    std::vector<std::pair<double, QFont>> fonts_;
};

} // namespace kousuan::paper
