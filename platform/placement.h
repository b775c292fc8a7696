#pragma once
// Where the program's windows and boxes go: centred on the primary display by
// their outer size, frame and title bar included. Start-up makes the one
// Placement and hands it to the windows and to the boxes. What the window
// system puts around a window is platform code, one file per window system:
// placement_x11.cpp (over placement_wm_x11.cpp and xcb_x11.cpp),
// placement_win.cpp.
#include "platform/geometry.h"

#include <memory>

class QWidget;

namespace kousuan::platform {

/// Frame widths on each side of a window's client area, title bar included,
/// in the program's (device-independent) pixels.
struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    friend bool operator==(FrameExtents, FrameExtents) = default;
};

class Placement {
public:
    Placement();
    ~Placement();
    Placement(const Placement&) = delete;
    Placement& operator=(const Placement&) = delete;

    /// The frame the top-level `window` has, or the best knowledge of the one
    /// it gets when shown; none where the window system draws none. Cheap:
    /// asked on every fall step and every key.
    FrameExtents frame(const QWidget& window);

    /// A top-level window's outer size: its client area plus frame().
    Size outerSize(const QWidget& window);

    /// Centres `window` on the primary display by its outer size. Where the
    /// frame of a window not yet shown is not known, it is put by its client
    /// size and the window system is asked to keep its centre there; once the
    /// frame is known, the window is centred by its outer size again, for
    /// window systems that did not.
    void centre(QWidget& window);

    /// Shows `window` where it was centred. Windows that centre() has put
    /// must be shown through here for the first time.
    void show(QWidget& window);

    /// Centres `window` each time it is shown, once its own show handling has
    /// given it its final size and before it appears (boxes).
    void centreWhenShown(QWidget& window);

    /// Keeps a secondary window off taskbars and pagers: the main window
    /// carries the program's one taskbar entry.
    void keepOffTaskbar(QWidget& window);

private:
    /// The primary display's full size, taskbar included (not the work area).
    Size screenSize() const;

    /// Where the primary display's top-left corner lies on the desktop. A
    /// window centred on the primary display lands there also when another
    /// display lies left of or above it.
    Point screenOrigin() const;

    /// Centres `window` as one of client size `client`: the size the program
    /// gave it, where Qt's may still be an older one the window system
    /// reported in between.
    void centre(QWidget& window, Size client);

    /// Puts `window`, of client size `client`, so that its outer rectangle's
    /// top-left corner lies at `outerTopLeft` (desktop coordinates).
    void place(QWidget& window, Point outerTopLeft, Size client);

    // The window system's part, one file per system. It answers for the
    // windows it handles (top-level windows on its own Qt platform); the rest,
    // and every window on Qt's other platforms (offscreen in the tests,
    // Wayland's own), get what Qt itself knows.
    bool handles(const QWidget& window) const;
    FrameExtents nativeFrame(const QWidget& window);
    void nativePlace(QWidget& window, Point outerTopLeft, Size client);
    void nativeShow(QWidget& window);

    struct Native;
    std::unique_ptr<Native> native_;
};

} // namespace kousuan::platform
