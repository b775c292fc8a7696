#pragma once
// Folders the system keeps for every user of the computer, where a school's
// IT puts what all pupils share. Per system: folders_x11.cpp, folders_win.cpp.
#include <QString>

namespace kousuan::platform {

/// The computer's own configuration folder: /etc on Linux,
/// %PROGRAMDATA% on Windows.
QString systemConfigFolder();

} // namespace kousuan::platform
