#pragma once
// The faces the program's text is drawn in. Which Chinese face a system
// offers, and how costly it is to find one, depends on the window system:
// one file per window system, fonts_x11.cpp and fonts_win.cpp.
#include <QStringList>

namespace kousuan::platform {

/// The families the windows' text asks for, best first: the design's Tahoma
/// where it is installed, then the system's Chinese UI face. Looked up once.
QStringList uiFontFamilies();

/// Gives the application's default font (boxes, buttons) the Chinese UI face
/// where the window system would otherwise search font after font for
/// Chinese glyphs. Needs the application object.
void useUiFontByDefault();

} // namespace kousuan::platform
