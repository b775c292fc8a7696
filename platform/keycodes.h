#pragma once
// Reading the physical key from what the window system reports with a key
// event. One file per window system: keycodes_x11.cpp, keycodes_win.cpp.
#include <optional>

class QKeyEvent;

namespace kousuan::platform {

/// The virtual-key code of `event` by its native key code, or nothing where
/// the event carries no native code of this window system (synthetic
/// events, Qt's offscreen platform).
std::optional<int> virtualKeyFromNative(const QKeyEvent& event);

} // namespace kousuan::platform
