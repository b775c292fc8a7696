#pragma once
// What the program sees of the sender: a few requests, and answers through
// callbacks. The program gets it from the room module (roommodule.h), so
// this interface is all that crosses the module's edge.
#include "school/server.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kousuan::school {

/// The link to the school server as the pupil and the teacher see it.
struct SyncState {
    enum class Link {
        Connecting, // the first try is under way
        Online,     // the last try reached the server
        Offline,    // the server is away; records wait here and it is tried again
        Refused,    // the server said no (certificate, login, newer schema)
    };
    Link link = Link::Connecting;
    int unsent = 0;      // sessions of roster pupils the server does not have yet
    std::string problem; // the last failure's sentence; online, why some records are kept back
    bool operator==(const SyncState&) const = default;
};

/// The answer to fetchRoster().
struct RosterAnswer {
    bool ok = false;
    std::vector<RosterClass> classes;
    std::string problem; // why not, when not ok
};

class Sync {
public:
    virtual ~Sync() = default;
    /// A new record is in the local file.
    virtual void poke() = 0;
    /// Brings the roster pupil's sessions from the server into the local
    /// file (once; asked again until it succeeds).
    virtual void pull(std::int64_t rosterId) = 0;
    /// Asks the server for the roster; the answer comes through the callback.
    virtual void fetchRoster() = 0;
    /// Ends the work within about a second; no callback comes after it.
    virtual void stop() = 0;
};

} // namespace kousuan::school
