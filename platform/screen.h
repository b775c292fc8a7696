#pragma once
#include "core/geometry.h"

class QWidget;

namespace kousuan::platform {

/// The primary display's full size, taskbar included (not the work area).
Size screenSize();

/// A window's outer size, frame and title bar included where the platform
/// knows them (without a window manager there are none).
Size outerSize(const QWidget& window);

} // namespace kousuan::platform
