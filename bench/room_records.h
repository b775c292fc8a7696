#pragma once
// The sessions a pupil computer's records file holds, read straight from
// the file: what the room tools compare with the server.
#include <cstdint>
#include <map>
#include <string>

namespace room {

struct LocalSession {
    std::int64_t atMs = 0; // the session's at_ms: its write time in the room tools
    int answers = 0;
};

/// The file's sessions by uid; throws std::runtime_error when it cannot be read.
std::map<std::string, LocalSession> localSessions(const std::string& path);

} // namespace room
