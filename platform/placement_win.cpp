// Placement on Windows. Windows draws the frame itself, from the window's
// styles, so the frame is known as soon as the native window exists, before
// the window is first shown: the window rectangle around the client area,
// as Windows itself positions it. A window is therefore centred by its outer
// size before it appears, with no wait. (Qt's own frameMargins() leaves out
// what it takes for invisible resize borders, which Windows still counts
// when it places a window.)
#include "platform/placement.h"

#include <QGuiApplication>
#include <QMargins>
#include <QWidget>

#include <windows.h>

namespace kousuan::platform {

struct Placement::Native {
    const bool windows = QGuiApplication::platformName() == QLatin1String("windows");
};

namespace {

// The window rectangle around the client area, in device pixels.
QMargins windowFrame(HWND window)
{
    RECT outer{}, inner{};
    POINT corner{0, 0};
    if (!GetWindowRect(window, &outer) || !GetClientRect(window, &inner) || !ClientToScreen(window, &corner))
        return {};
    return {int(corner.x - outer.left), int(corner.y - outer.top), int(outer.right - (corner.x + inner.right)),
            int(outer.bottom - (corner.y + inner.bottom))};
}

FrameExtents extents(const QMargins& device, qreal ratio)
{
    return {qRound(device.left() / ratio), qRound(device.right() / ratio), qRound(device.top() / ratio),
            qRound(device.bottom() / ratio)};
}

// QWidget::create() is protected; a pointer to it taken in a derived class
// calls it on any widget.
struct NativeMaker : QWidget {
    static void make(QWidget& widget) { (widget.*(&NativeMaker::create))(0, true, true); }
};

} // namespace

Placement::Placement() : native_(std::make_unique<Native>()) {}

Placement::~Placement() = default;

bool Placement::handles(const QWidget& window) const
{
    return native_->windows && window.isWindow();
}

FrameExtents Placement::nativeFrame(const QWidget& window)
{
    // Creating the native window (hidden) is what tells Windows its styles;
    // it is made once and kept for the show. It is made by create(), as
    // show() makes it: winId() would also mark the window native, and Qt
    // then gives every control of the window's parent (the worksheet, which
    // owns the game window) a native window of its own. Those hundred child
    // windows, shown together at the first game, each reach every UI
    // Automation client as a window shown, which a screen reader must look
    // at before it hears the game's next focus change.
    auto& widget = const_cast<QWidget&>(window);
    if (!widget.internalWinId())
        NativeMaker::make(widget);
    return extents(windowFrame(reinterpret_cast<HWND>(widget.internalWinId())), window.devicePixelRatioF());
}

void Placement::nativePlace(QWidget& window, Point outerTopLeft, Size client)
{
    // The client area goes inside the frame: set as geometry, it is exact
    // whether or not Qt has seen the window shown yet.
    const FrameExtents f = frame(window);
    window.setGeometry(outerTopLeft.x + f.left, outerTopLeft.y + f.top, client.width, client.height);
}

void Placement::nativeShow(QWidget& window)
{
    window.show();
}

void Placement::keepOffTaskbar(QWidget& /*window*/)
{
    // Windows gives an owned window, a dialog with a parent window as the
    // program's secondary window is, no taskbar button of its own.
}

} // namespace kousuan::platform
