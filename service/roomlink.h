#pragma once
// The records service's side of the school server: the sender, which lives
// in the room module with the PostgreSQL client, as the service sees it.
// Every call returns at once; the work is done on the sender's thread, and
// what it finds comes back through RoomEvents on that thread.
#include "service/roomstate.h"
#include "service/roomfile.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct RoomEvents {
    std::function<void(const RoomStatus&)> status;
    std::function<void(const std::vector<RosterClass>&)> roster;
    /// A pupil's records from the server are in the local file now.
    std::function<void(qint64 rosterId)> pulled;
};

class RoomLink {
public:
    virtual ~RoomLink() = default;
    /// A record was written to the local file: send what is unsent.
    virtual void poke() = 0;
    /// Bring this roster pupil's records from the server into the local file.
    virtual void pull(qint64 rosterId) = 0;
    /// Ask the server for the school's classes and pupils.
    virtual void fetchRoster() = 0;
};

/// Starts the sender of the room module in `modules` for the records file
/// `recordsFile`; the CA goes into `caFile`. Throws kousuan::Error when the
/// module will not load.
std::unique_ptr<RoomLink> openRoomLink(const QString& modules, const RoomConfig& room, const QString& recordsFile,
                                       const QString& caFile, RoomEvents events);
