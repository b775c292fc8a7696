#pragma once
// The room file as a room client reads it (a headless stand-in for the
// program's QSettings).
#include <string>

namespace room {

/// What the room file says.
struct RoomFile {
    std::string host;
    int port = 0;
    std::string database, user, password;
    std::string ca; // the CA's base64 body, as in the file
    std::string text; // the whole file
};

/// The room file's [server] values, QSettings' quoting undone.
RoomFile parseRoomFile(const std::string& text);

} // namespace room
