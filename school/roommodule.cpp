/*
 * Builds the room's or the teacher's client from a config and hands it back through the caller's
 * unique_ptr. Both entry points first write the CA to disk if the config carries one, since the
 * connections are given only its path. The room's client starts working on its own thread at once;
 * the teacher's waits to be called.
 */
#include "school/roommodule.h"

#include "kousuan_room_export.h"
#include "school/pgserver.h"
#include "school/pgteacher.h"
#include "school/sender.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <type_traits>

namespace kousuan::school {

namespace {

// Written beside its final name and renamed over it, so that a second copy
// of the program never reads half a certificate.
void writeCa(const std::string& pem, const std::string& path)
{
    const std::string partial = path + ".partial";
    {
        // The block closes the stream before the rename, which Windows can refuse for an open
        // file.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << pem;
        // A failed open or write only sets the stream's state, so this check catches both.
        if (!out.flush())
            throw std::runtime_error(path + ": the school's CA cannot be written");
    }
    std::error_code failed;
    std::filesystem::rename(partial, path, failed);
    if (failed)
        throw std::runtime_error(path + ": the school's CA cannot be written: " + failed.message());
}

} // namespace

} // namespace kousuan::school

using namespace kousuan::school;

extern "C" KOUSUAN_ROOM_EXPORT void kousuan_open_room(const RoomConfig& config, std::unique_ptr<Sync>& sync)
{
    if (!config.ca.empty())
        writeCa(caPem(config.ca), config.caFile);
    PgConfig pg{config.host, config.port, config.database, config.user, config.password, config.caFile,
                config.computer};
    // Sender's constructor starts its thread, so onState and onRoster may run before sync is set.
    sync = std::make_unique<Sender>(config.recordsPath, std::make_unique<PgServer>(std::move(pg)), config.onState,
                                    config.onRoster);
}

// A function looked up by name at run time gets no signature check, so a mismatch must stop the
// build here.
static_assert(std::is_same_v<decltype(&kousuan_open_room), OpenRoomFunction>);

extern "C" KOUSUAN_ROOM_EXPORT void kousuan_open_teacher(const TeacherConfig& config,
                                                         std::unique_ptr<TeacherServer>& server)
{
    if (!config.ca.empty())
        writeCa(caPem(config.ca), config.caFile);
    server = makePgTeacher(config);
}

static_assert(std::is_same_v<decltype(&kousuan_open_teacher), OpenTeacherFunction>);
