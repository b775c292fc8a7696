/*
 * Loads the room module, hands its open function the room's settings and callbacks, and wraps the
 * sender it gives back as a RoomLink. Calls from the service pass straight through to that sender.
 * In the other direction, its states and rosters are converted from standard strings to the Qt
 * types of roomstate.h before the callbacks in RoomEvents see them.
 */
#include "service/roomlink.h"

#include "core/error.h"
#include "platform/modules.h"
#include "school/roommodule.h"

#include <QDir>
#include <QSysInfo>

using namespace kousuan;

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// A state that is not online, offline or refused becomes Connecting; None never comes from here,
// as it means there is no room file.
RoomStatus statusOf(const school::SyncState& state)
{
    using Link = school::SyncState::Link;
    const RoomStatus::Link link = state.link == Link::Online    ? RoomStatus::Link::Online
                                  : state.link == Link::Offline ? RoomStatus::Link::Offline
                                  : state.link == Link::Refused ? RoomStatus::Link::Refused
                                                                : RoomStatus::Link::Connecting;
    return {link, state.unsent, q(state.problem)};
}

std::vector<RosterClass> rosterOf(const school::RosterAnswer& answer)
{
    std::vector<RosterClass> classes;
    for (const auto& group : answer.classes) {
        // The braces follow the field order of RosterClass: name, pupils (filled below), speed
        // goal.
        RosterClass rosterClass{q(group.name), {}, group.speedGoal};
        for (const auto& pupil : group.pupils)
            rosterClass.pupils.push_back({pupil.id, q(pupil.name)});
        classes.push_back(std::move(rosterClass));
    }
    return classes;
}

// Owns the sender, which must not be null as every call goes through it unchecked.
class ModuleRoomLink : public RoomLink {
public:
    explicit ModuleRoomLink(std::unique_ptr<school::Sync> sync) : sync_(std::move(sync)) {}
    // Stops the sender while it still exists; sync_ is destroyed after this body.
    ~ModuleRoomLink() override { sync_->stop(); }
    void poke() override { sync_->poke(); }
    void pull(qint64 rosterId) override { sync_->pull(rosterId); }
    void fetchRoster() override { sync_->fetchRoster(); }

private:
    std::unique_ptr<school::Sync> sync_;
};

} // namespace

std::unique_ptr<RoomLink> openRoomLink(const QString& modules, const RoomConfig& room, const QString& recordsFile,
                                       const QString& caFile, RoomEvents events)
{
    // libpq and TLS come with the room module, loaded now, never at start-up.
    const auto open = reinterpret_cast<school::OpenRoomFunction>(
        platform::moduleFunction(modules, QStringLiteral(KOUSUAN_ROOM_MODULE), school::kOpenRoomFunction));
    // The module takes std::string, and toStdString encodes as UTF-8, so Chinese paths and names
    // survive.
    school::RoomConfig config;
    config.host = room.host.toStdString();
    config.port = room.port;
    config.database = room.database.toStdString();
    config.user = room.user.toStdString();
    config.password = room.password.toStdString();
    config.ca = room.caPem.toStdString();
    config.caFile = QDir::toNativeSeparators(caFile).toStdString();
    config.recordsPath = recordsFile.toStdString();
    config.computer = QSysInfo::machineHostName().toStdString();
    // The callbacks are set before open runs, because the config is how the sender gets them.
    config.onState = [status = std::move(events.status)](const school::SyncState& state) { status(statusOf(state)); };
    config.onRoster = [roster = std::move(events.roster)](const school::RosterAnswer& answer) {
        // A failed answer is dropped, so the listener keeps the roster it had instead of getting
        // an empty one.
        if (answer.ok)
            roster(rosterOf(answer));
    };
    std::unique_ptr<school::Sync> sync;
    // Turns a failure inside the module into kousuan::Error with the same message; what
    // moduleFunction throws above passes unchanged.
    try {
        open(config, sync);
    } catch (const std::exception& error) {
        throw Error(error.what());
    }
    return std::make_unique<ModuleRoomLink>(std::move(sync));
}
