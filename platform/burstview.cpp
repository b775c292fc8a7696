#include "platform/burstview.h"

#include <QImageReader>
#include <QPainter>

namespace kousuan::platform {

BurstView::BurstView(const QString& picture, QWidget* parent) : QWidget(parent), picture_(picture)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    flip_.setTimerType(Qt::PreciseTimer);
    flip_.setInterval(kFrameMilliseconds);
    connect(&flip_, &QTimer::timeout, this, [this] {
        if (!frames_.empty()) {
            frame_ = (frame_ + 1) % frameCount();
            update();
        }
    });
}

void BurstView::prepare()
{
    const qreal ratio = devicePixelRatioF();
    if (!frames_.empty() && ratio == scaledFor_)
        return;
    frames_.clear();
    QImageReader reader(picture_);
    const QSize target = size() * ratio;
    QImage image;
    while (reader.read(&image)) {
        QPixmap frame = QPixmap::fromImage(
            image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        frame.setDevicePixelRatio(ratio);
        frames_.push_back(std::move(frame));
    }
    scaledFor_ = ratio;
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

void BurstView::resizeEvent(QResizeEvent*)
{
    frames_.clear(); // scaled again for the new size when next needed
}

} // namespace kousuan::platform
