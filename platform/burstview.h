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

    /// Decodes and scales the frames now rather than at the first hit.
    void prepare();

    /// Switching play on starts again at the first frame; switching it off
    /// forgets the frame. Setting the state it already has changes nothing.
    void setPlaying(bool playing);
    bool playing() const { return playing_; }
    int frameIndex() const { return frame_; }
    int frameCount() const { return static_cast<int>(frames_.size()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString picture_;
    std::vector<QPixmap> frames_;
    qreal scaledFor_ = 0; // device pixel ratio the frames were scaled for
    QTimer flip_;
    bool playing_ = false;
    int frame_ = 0;
};

} // namespace kousuan::platform
