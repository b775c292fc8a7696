#pragma once
// Choosing the display connection before the application object exists.
// What applies it is per window system: session_x11.cpp, session_win.cpp.
#include <QByteArray>

namespace kousuan::platform {

/// The platform to ask Qt for, or empty to leave Qt's own choice. On a
/// Wayland session a program cannot place its own windows, so the windows
/// could not be centred; where XWayland offers an X display the program runs
/// through it, unless the user named a platform himself.
QByteArray preferredPlatform(const QByteArray& qpaPlatform, const QByteArray& waylandDisplay,
                             const QByteArray& sessionType, const QByteArray& x11Display);

/// Applies preferredPlatform() to this process's environment on X11 and
/// Wayland desktops; does nothing on Windows.
void choosePlatform();

} // namespace kousuan::platform
