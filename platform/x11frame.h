#pragma once
// What a top-level window looks like to an X11 window manager: the frame it
// draws around the window (also before the window is first shown) and the
// states that keep a secondary window off taskbars and pagers. Every call is
// a no-op on other platforms (offscreen, Wayland-native).
#include <chrono>
#include <optional>

class QWidget;

namespace kousuan::platform::x11 {

/// Frame widths on each side of a window's client area, title bar included.
struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    friend bool operator==(FrameExtents, FrameExtents) = default;
};

/// Whether the program talks to an X server (Qt's xcb platform).
bool active();

/// The frame the window manager gives the top-level `window`. A mapped window
/// carries it in _NET_FRAME_EXTENTS; for one that has never been shown the
/// window manager is asked with _NET_REQUEST_FRAME_EXTENTS and the answer is
/// awaited at most `patience`, only where a window manager runs (EWMH's
/// _NET_SUPPORTING_WM_CHECK names a live window) and lists the request as
/// supported. The last answer is remembered with the window, so a window that
/// was hidden keeps its frame. Nothing without an X server, without a window
/// manager, or when the window manager did not answer. A window manager on
/// an idle desktop answers within a few milliseconds; half a second leaves
/// room for one on a machine under heavy load.
std::optional<FrameExtents> frameExtents(const QWidget& window,
                                         std::chrono::milliseconds patience = std::chrono::milliseconds(500));

/// Marks `window` _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER
/// before each of its maps, so taskbars and pagers list only the main window.
void keepOffTaskbar(QWidget& window);

} // namespace kousuan::platform::x11
