/*
 * Reads a SQLite records file into a map from session uid to its time and number of answers.
 */
#include "room_records.h"

#include <sqlite3.h>

#include <stdexcept>

namespace room {

std::map<std::string, LocalSession> localSessions(const std::string& path)
{
    // Read-only, so a missing file is an error and not a new empty database.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite hands out a handle even when opening fails, and it has to be closed too.
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path);
    }
    sqlite3_stmt* select = nullptr;
    // Counting in a subquery keeps sessions without answers, with a count of 0.
    if (sqlite3_prepare_v2(db,
                           "SELECT s.uid, s.at_ms, (SELECT count(*) FROM answers a WHERE a.session = s.id)"
                           " FROM sessions s",
                           -1, &select, nullptr)
        != SQLITE_OK) {
        // Copied before the close, because the message belongs to the connection.
        const std::string why = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error(path + ": " + why);
    }
    std::map<std::string, LocalSession> sessions;
    while (sqlite3_step(select) == SQLITE_ROW)
        sessions[reinterpret_cast<const char*>(sqlite3_column_text(select, 0))] = {sqlite3_column_int64(select, 1),
                                                                                    sqlite3_column_int(select, 2)};
    sqlite3_finalize(select);
    sqlite3_close(db);
    return sessions;
}

} // namespace room
