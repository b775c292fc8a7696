#pragma once
// Reading the physical key from what the window system reports with a key
// event. Each window system's table is plain code in a file of its own
// (keycodes_x11.cpp, keycodes_win.cpp), and the tests build both on every
// system; which code a key event carries is read by the build's window
// system (keyevent_x11.cpp, keyevent_win.cpp).
#include <QtGlobal>

#include <optional>

class QKeyEvent;

namespace kousuan::platform {

/// The virtual-key code of `event` by its native key code, or nothing where
/// the event carries no native code of this window system (synthetic
/// events, Qt's offscreen platform).
std::optional<int> virtualKeyFromNative(const QKeyEvent& event);

/// The virtual-key code by the X/Wayland key code (evdev + 8) and the Qt
/// key, which tells whether a keypad digit key types its digit (Num Lock
/// on).
int virtualKeyFromKeyCode(quint32 keyCode, int qtKey);

/// The virtual-key code by the Windows virtual-key code, which already
/// names the physical key.
int virtualKeyFromWindowsCode(quint32 code);

} // namespace kousuan::platform
