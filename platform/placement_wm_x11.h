#pragma once
// What the X11 placement asks of an X11 window manager and tells it, by the
// EWMH and ICCCM conventions: whether one runs, the frame it draws around a
// window, the gravity it keeps a window's centre by, and the states that
// keep a window off taskbars. When to ask and what to do with the answers is
// placement_x11.cpp's.
#include <QMargins>

#include <xcb/xcb.h>

#include <optional>

namespace kousuan::platform::x11 {

class WindowManager {
public:
    /// Talks over Qt's open connection `c`; interns its atoms at once.
    explicit WindowManager(xcb_connection_t* c);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    /// The frame set on `window` in device pixels; nothing where none is set.
    std::optional<QMargins> frame(xcb_window_t window) const;

    /// The window whose frame the event `event` says has a new value; none
    /// for any other event.
    xcb_window_t newFrameOf(const xcb_generic_event_t& event) const;

    /// Whether a live window manager runs on the screen of `root`.
    bool runs(xcb_window_t root) const;

    /// Whether the window manager says it answers frame requests.
    bool answersFrameRequests(xcb_window_t root) const;

    /// Asks the window manager for the frame of the unmapped `window` and
    /// waits for the answer a short while at most; nothing where none came.
    std::optional<QMargins> askFrame(xcb_window_t window, xcb_window_t root);

    /// Rewrites `window`'s WM_NORMAL_HINTS to ask the window manager to keep
    /// the window's centre where it was put when it adds the frame.
    void askForCentreGravity(xcb_window_t window) const;

    /// Adds the states that keep `window` off taskbars and pagers to those it
    /// has.
    void addSkipStates(xcb_window_t window) const;

private:
    struct Atoms {
        xcb_atom_t frameExtents = XCB_ATOM_NONE;
        xcb_atom_t requestFrameExtents = XCB_ATOM_NONE;
        xcb_atom_t supportingWmCheck = XCB_ATOM_NONE;
        xcb_atom_t supported = XCB_ATOM_NONE;
        xcb_atom_t wmState = XCB_ATOM_NONE;
        xcb_atom_t skipTaskbar = XCB_ATOM_NONE;
        xcb_atom_t skipPager = XCB_ATOM_NONE;
    };

    std::optional<QMargins> frame(xcb_connection_t* c, xcb_window_t window) const;
    xcb_connection_t* ownConnection();

    xcb_connection_t* c_;
    Atoms atom_;
    // The program's own connection for awaiting answers; opened at the first
    // question. It selects a window's property changes only while it waits.
    xcb_connection_t* own_ = nullptr;
};

} // namespace kousuan::platform::x11
