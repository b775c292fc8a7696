#pragma once
#include "core/geometry.h"

class QWidget;

namespace kousuan::platform {

/// The primary display's full size, taskbar included (not the work area).
Size screenSize();

/// Where the primary display's top-left corner lies on the desktop. Window
/// positions are reckoned from it, so a window centred on the primary display
/// lands there also when another display lies left of or above it.
Point screenOrigin();

/// A window's outer size, frame and title bar included where the platform
/// knows them (without a window manager there are none).
Size outerSize(const QWidget& window);

} // namespace kousuan::platform
