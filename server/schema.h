#pragma once
// The server's schema (database kousuan, schema kousuan) and the steps that
// bring a database to it. A released step never changes; a new release adds one.

class Database;

/// The schema version this kousuan-server builds.
inline constexpr int kSchemaVersion = 1;

struct Migration {
    int from = 0; ///< the version found (0: no schema yet)
    int to = 0;   ///< the version left
    bool changed() const { return from != to; }
};

/// The database's schema version: 0 when it has no kousuan schema yet.
int schemaVersion(Database& db);

/// Brings the database (connected as a superuser, the roles kousuan_owner,
/// kousuan_room and kousuan_teachers made) to kSchemaVersion in one
/// transaction; throws CommandError for a newer schema than this tool knows.
Migration migrate(Database& db);
