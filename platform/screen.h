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

/// A top-level window's outer size, frame and title bar included. Under an X11
/// window manager the frame is known also before the window is first shown
/// (the window manager is asked for it); without one there is no frame.
Size outerSize(const QWidget& window);

/// Places a top-level window so that its outer rectangle, frame and title bar
/// included, has its top-left corner at `outerTopLeft` (desktop coordinates).
void placeWindow(QWidget& window, Point outerTopLeft);

/// Centres `window` on the primary display by its outer size, each time it is
/// shown, once its own show handling has given it its final size and before
/// it appears. For boxes, whose size is settled only when they are shown.
void centreWhenShown(QWidget& window);

/// Keeps a secondary window off taskbars and pagers: the main window carries
/// the program's one taskbar entry.
void keepOffTaskbar(QWidget& window);

} // namespace kousuan::platform
