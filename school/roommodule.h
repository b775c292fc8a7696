#pragma once
// The school server's client in a module of its own, which the program
// loads once its first window shows: libpq, TLS and the sender thread are
// mapped only then, and never into a program without a room file. The
// entry point below is the module's one export.
#include "school/sync.h"

#include <functional>
#include <memory>
#include <string>

namespace kousuan::school {

/// What the room file says, and where this computer keeps its records.
struct RoomConfig {
    std::string host;
    int port = 5432;
    std::string database = "kousuan";
    std::string user;
    std::string password;
    std::string ca;     // the school's CA: PEM, or the room file's one-line base64 body; empty: caFile holds it
    std::string caFile; // where the CA is written for the TLS library (or read from)
    std::string recordsPath; // the local records file (UTF-8)
    std::string computer;    // this computer's name, kept with each session
    std::function<void(const SyncState&)> onState;       // on the sender's thread
    std::function<void(const RosterAnswer&)> onRoster;   // on the sender's thread
};

inline constexpr char kOpenRoomFunction[] = "kousuan_open_room";
/// Starts the sender for `config`, filling `sync`; it tries the server at
/// once. Throws std::runtime_error when the CA cannot be written.
using OpenRoomFunction = void (*)(const RoomConfig& config, std::unique_ptr<Sync>& sync);

/// The CA as PEM, from PEM or from the room file's base64 body.
std::string caPem(const std::string& ca);

} // namespace kousuan::school
