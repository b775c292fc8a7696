/*
 * Plays a looping picture from frames already scaled to the widget. Starting play and every
 * repaint go through prepare(), which refills the frames when the size or pixel ratio has changed;
 * the timer only moves the index on and asks for a repaint.
 */
#include "platform/burstview.h"

#include <QImageReader>
#include <QPainter>

namespace kousuan::platform {

BurstView::BurstView(const QString& picture, QWidget* parent) : QWidget(parent), picture_(picture)
{
    // Qt no longer clears the background, so paintEvent has to cover the whole box, even when
    // there are no frames.
    setAttribute(Qt::WA_OpaquePaintEvent);
    flip_.setTimerType(Qt::PreciseTimer);
    flip_.setInterval(kFrameMilliseconds);
    connect(&flip_, &QTimer::timeout, this, [this] {
        // A picture that gave no frames would make the modulo below divide by zero.
        if (!frames_.empty()) {
            frame_ = (frame_ + 1) % frameCount();
            update();
        }
    });
}

void BurstView::prepare()
{
    // A hidden box gets its resize event only when first shown, at the first
    // hit: what was prepared before for the same size is kept.
    const qreal ratio = devicePixelRatioF();
    // In device pixels: a 100 x 80 box at ratio 1.5 needs frames of 150 x 120.
    const QSize target = size() * ratio;
    if (!frames_.empty() && ratio == scaledFor_ && target == scaledTo_)
        return;
    frames_.clear();
    ++decodes_;
    QImageReader reader(picture_);
    QImage image;
    while (reader.read(&image)) {
        QPixmap frame = QPixmap::fromImage(
            image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // Without the ratio, that frame would be drawn 150 wide and overrun the box.
        frame.setDevicePixelRatio(ratio);
        frames_.push_back(std::move(frame));
    }
    scaledFor_ = ratio;
    scaledTo_ = target;
    frame_ = 0;
}

void BurstView::setPlaying(bool playing)
{
    if (playing == playing_)
        return;
    playing_ = playing;
    frame_ = 0;
    if (playing) {
        prepare();
        flip_.start();
    } else {
        flip_.stop();
    }
    update();
}

void BurstView::paintEvent(QPaintEvent*)
{
    prepare();
    QPainter painter(this);
    if (frames_.empty())
        painter.fillRect(rect(), palette().window());
    else
        painter.drawPixmap(0, 0, frames_[static_cast<std::size_t>(frame_)]);
}

} // namespace kousuan::platform
