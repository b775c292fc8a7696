#pragma once
// Where a window goes on a screen, as plain arithmetic with no toolkit, so
// that it is tested without a display.
#include "core/geometry.h"

namespace kousuan::platform {

/// Top-left corner that centres a window of outer size `outer` on a screen of
/// size `screen`; signed, and the division truncates toward zero, so a window
/// larger than the screen gets a negative coordinate.
constexpr Point CenterOnScreen(Size screen, Size outer)
{
    return {(screen.width - outer.width) / 2, (screen.height - outer.height) / 2};
}

} // namespace kousuan::platform
