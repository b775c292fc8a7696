#pragma once
// The server's schema (database kousuan, schema kousuan) and the steps that
// bring a database to it. A released step never changes; a new release adds one.

#include <span>
#include <string_view>

class Database;

/// The schema version this kousuan-server builds.
inline constexpr int kSchemaVersion = 2;

struct Migration {
    int from = 0; ///< the version found (0: no schema yet)
    int to = 0;   ///< the version left
    bool changed() const { return from != to; }
};

/// The database's schema version: 0 when it has no kousuan schema yet.
int schemaVersion(Database& db);

/// A schema's steps: steps[v] goes from version v to v + 1, run as kousuan_owner.
using MigrationSteps = std::span<const std::string_view>;

/// The steps of this release, kSchemaVersion of them.
MigrationSteps releasedSteps();

/// Brings the database (connected as a superuser, the roles kousuan_owner,
/// kousuan_room and kousuan_teachers made) to the version of the last step,
/// every step in one transaction; throws CommandError for a newer schema
/// than the steps know, or a step that fails (then nothing changed).
Migration migrate(Database& db, MigrationSteps steps = releasedSteps());
