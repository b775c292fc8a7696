// Placement on Windows. Windows draws the frame itself, from the window's
// styles, so the frame is known as soon as the native window exists, before
// the window is first shown: Qt works it out when it creates the window
// (AdjustWindowRectEx for the styles and the screen's DPI). A window is
// therefore centred by its outer size before it appears, with no wait.
// On Qt's other platforms (offscreen, in the tests) the frame is what Qt
// knows of it.
#include "platform/placement.h"

#include <QGuiApplication>
#include <QMargins>
#include <QWidget>
#include <QWindow>

namespace kousuan::platform {

struct Placement::Native {
    const bool windows = QGuiApplication::platformName() == QLatin1String("windows");
};

namespace {

FrameExtents extents(const QMargins& m)
{
    return {m.left(), m.right(), m.top(), m.bottom()};
}

} // namespace

Placement::Placement() : native_(std::make_unique<Native>()) {}

Placement::~Placement() = default;

FrameExtents Placement::frame(const QWidget& window)
{
    if (native_->windows && window.isWindow()) {
        // Creating the native window (hidden) is what tells Windows its
        // styles; it is made once and kept for the show.
        if (!window.testAttribute(Qt::WA_WState_Created))
            const_cast<QWidget&>(window).winId();
        if (const QWindow* handle = window.windowHandle())
            return extents(handle->frameMargins()); // device-independent pixels
    }
    const QRect outer = window.frameGeometry(), inner = window.geometry();
    return {inner.left() - outer.left(), outer.right() - inner.right(), inner.top() - outer.top(),
            outer.bottom() - inner.bottom()};
}

void Placement::place(QWidget& window, Point outerTopLeft)
{
    if (!native_->windows || !window.isWindow()) {
        window.move(outerTopLeft.x, outerTopLeft.y); // moves the frame, where there is one
        return;
    }
    // The client area goes inside the frame: set as geometry, it is exact
    // whether or not Qt has seen the window shown yet.
    const FrameExtents f = frame(window);
    window.setGeometry(outerTopLeft.x + f.left, outerTopLeft.y + f.top, window.width(), window.height());
}

void Placement::show(QWidget& window)
{
    window.show();
}

void Placement::keepOffTaskbar(QWidget& /*window*/)
{
    // Windows gives an owned window, a dialog with a parent window as the
    // program's secondary window is, no taskbar button of its own.
}

} // namespace kousuan::platform
