#include "platform/screen.h"

#include "platform/x11frame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <optional>

namespace kousuan::platform {

namespace {

// The window manager's frame in the program's (device-independent) pixels:
// the window manager counts device pixels, which differ when Qt scales.
std::optional<x11::FrameExtents> frameOf(const QWidget& window)
{
    auto frame = x11::frameExtents(window);
    const qreal ratio = window.devicePixelRatioF();
    if (frame && ratio != 1.0) {
        *frame = {qRound(frame->left / ratio), qRound(frame->right / ratio), qRound(frame->top / ratio),
                  qRound(frame->bottom / ratio)};
    }
    return frame;
}

// Centres its window when the window's own Show handling has run: a message
// box works out its size there. The event is handed to the window first, then
// the window is placed, and the event counts as handled, so the window maps
// at its place without a jump.
class ShowCentrer : public QObject {
public:
    explicit ShowCentrer(QWidget& window) : QObject(&window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || event->spontaneous() || handing_)
            return false;
        auto& window = *static_cast<QWidget*>(watched);
        handing_ = true;
        static_cast<QObject&>(window).event(event);
        handing_ = false;
        const Point at = CenterOnScreen(screenSize(), outerSize(window));
        const Point origin = screenOrigin();
        placeWindow(window, {origin.x + at.x, origin.y + at.y});
        return true;
    }

private:
    bool handing_ = false;
};

} // namespace

Size screenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect whole = screen->geometry();
    return {whole.width(), whole.height()};
}

Point screenOrigin()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QPoint corner = screen->geometry().topLeft();
    return {corner.x(), corner.y()};
}

Size outerSize(const QWidget& window)
{
    if (const auto frame = frameOf(window))
        return {window.width() + frame->left + frame->right, window.height() + frame->top + frame->bottom};
    const QRect frame = window.frameGeometry();
    return {frame.width(), frame.height()};
}

void placeWindow(QWidget& window, Point outerTopLeft)
{
    if (const auto frame = frameOf(window)) {
        // The native window exists by now, so Qt takes a geometry as the
        // client area's and the window manager keeps it there.
        window.setGeometry(outerTopLeft.x + frame->left, outerTopLeft.y + frame->top, window.width(),
                           window.height());
        return;
    }
    window.move(outerTopLeft.x, outerTopLeft.y);
}

void centreWhenShown(QWidget& window)
{
    new ShowCentrer(window);
}

void keepOffTaskbar(QWidget& window)
{
    x11::keepOffTaskbar(window);
}

} // namespace kousuan::platform
