#pragma once
// The hit effect: an animated picture stretched into its box. Its frames are
// decoded and scaled once, then flipped by a timer, so playing costs no
// decoding or scaling per frame.
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace kousuan::platform {

class BurstView : public QWidget {
    Q_OBJECT
public:
    /// Each frame shows for 32 ms, whatever the picture's own timing.
    static constexpr int kFrameMilliseconds = 32;

    BurstView(const QString& picture, QWidget* parent);

    /// Decodes and scales the frames now rather than at the first hit. They
    /// are decoded again only when the box's size in device pixels changed.
    void prepare();
    /// How often the picture has been decoded (about 20 ms each time).
    int decodes() const { return decodes_; }

    /// Switching play on starts again at the first frame; switching it off
    /// forgets the frame. Setting the state it already has changes nothing.
    void setPlaying(bool playing);
    bool playing() const { return playing_; }
    int frameIndex() const { return frame_; }
    int frameCount() const { return static_cast<int>(frames_.size()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString picture_;
    std::vector<QPixmap> frames_;
    QSize scaledTo_; // the size in device pixels the frames were scaled to
    qreal scaledFor_ = 0; // and the device pixel ratio
    int decodes_ = 0;
    QTimer flip_;
    bool playing_ = false;
    int frame_ = 0;
};

} // namespace kousuan::platform
