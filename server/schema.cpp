/*
 * Creates the kousuan schema in PostgreSQL and brings an older one up to date. Each step is a
 * block of SQL stored at the index of the version it starts from; the first makes the tables,
 * grants and row policies, and the second adds the speed goal and rewrites the policies. migrate
 * reads the current version through schemaVersion, runs the steps still to come and records the
 * new version, all in one transaction. The steps name the database kousuan and the roles
 * kousuan_owner, kousuan_room and kousuan_teachers without creating them, so these must exist
 * first.
 */
#include "schema.h"

#include "database.h"

#include <iterator>
#include <string>
#include <string_view>

namespace {

// Run as kousuan_owner, so that it owns everything made here. The room's
// computers may read what they need and add records, never change one nor
// say when the server received it; the
// teachers keep their classes and pupils. Each policy keeps a login to its
// school's rows; an insert must name the login's school, and a record must
// be for a pupil (a session) or a session (an answer) the login can see.
constexpr std::string_view kToVersion1 = R"sql(
CREATE TABLE kousuan.schema_version(version int NOT NULL);
CREATE TABLE kousuan.schools(id int PRIMARY KEY, name text NOT NULL);
CREATE TABLE kousuan.logins(role name PRIMARY KEY, school int NOT NULL REFERENCES kousuan.schools,
                            kind text NOT NULL CHECK (kind IN ('room','teacher')));
CREATE FUNCTION kousuan.my_school() RETURNS int
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
    AS $$ SELECT school FROM kousuan.logins WHERE role = session_user $$;
REVOKE ALL ON FUNCTION kousuan.my_school() FROM PUBLIC;
CREATE TABLE kousuan.classes(id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    school int NOT NULL DEFAULT kousuan.my_school() REFERENCES kousuan.schools,
    name text NOT NULL, UNIQUE (school, name));
CREATE TABLE kousuan.pupils(id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    school int NOT NULL DEFAULT kousuan.my_school() REFERENCES kousuan.schools,
    class bigint NOT NULL REFERENCES kousuan.classes, name text NOT NULL, UNIQUE (class, name));
CREATE TABLE kousuan.sessions(id uuid PRIMARY KEY,
    school int NOT NULL DEFAULT kousuan.my_school(), pupil bigint NOT NULL REFERENCES kousuan.pupils,
    computer text NOT NULL, game boolean NOT NULL, at_ms bigint NOT NULL, day int NOT NULL, local text NOT NULL,
    duration_ms bigint, topic text, speed text, count text, seconds text,
    "right" int NOT NULL, wrong int NOT NULL, score int, received timestamptz NOT NULL DEFAULT now(),
    UNIQUE (id, school));
CREATE INDEX sessions_by_pupil ON kousuan.sessions(pupil, at_ms);
CREATE INDEX sessions_by_received ON kousuan.sessions(received);
-- An answer belongs to a session of its own school: the key says so, so the
-- insert's policy need not look for the session, which a session sent in
-- the same statement would not show it.
CREATE TABLE kousuan.answers(session uuid NOT NULL, seq int NOT NULL,
    school int NOT NULL DEFAULT kousuan.my_school(), fact int, problem text NOT NULL, typed text NOT NULL,
    "right" boolean NOT NULL, ms bigint, PRIMARY KEY (session, seq),
    FOREIGN KEY (session, school) REFERENCES kousuan.sessions(id, school));

REVOKE CREATE ON SCHEMA public FROM PUBLIC;
REVOKE ALL ON DATABASE kousuan FROM PUBLIC;
GRANT CONNECT ON DATABASE kousuan TO kousuan_room, kousuan_teachers;
GRANT USAGE ON SCHEMA kousuan TO kousuan_room, kousuan_teachers;
GRANT EXECUTE ON FUNCTION kousuan.my_school() TO kousuan_room, kousuan_teachers;

GRANT SELECT ON kousuan.schema_version, kousuan.classes, kousuan.pupils TO kousuan_room;
GRANT SELECT, INSERT ON kousuan.answers TO kousuan_room;
GRANT SELECT ON kousuan.sessions TO kousuan_room;
GRANT INSERT (id, school, pupil, computer, game, at_ms, day, local, duration_ms, topic, speed, count, seconds,
              "right", wrong, score) ON kousuan.sessions TO kousuan_room;
GRANT SELECT ON kousuan.schema_version, kousuan.schools, kousuan.classes, kousuan.pupils,
                kousuan.sessions, kousuan.answers TO kousuan_teachers;
GRANT INSERT, UPDATE ON kousuan.classes, kousuan.pupils TO kousuan_teachers;

ALTER TABLE kousuan.schools ENABLE ROW LEVEL SECURITY;
ALTER TABLE kousuan.classes ENABLE ROW LEVEL SECURITY;
ALTER TABLE kousuan.pupils ENABLE ROW LEVEL SECURITY;
ALTER TABLE kousuan.sessions ENABLE ROW LEVEL SECURITY;
ALTER TABLE kousuan.answers ENABLE ROW LEVEL SECURITY;

CREATE POLICY teachers_read ON kousuan.schools FOR SELECT TO kousuan_teachers
    USING (id = kousuan.my_school());

CREATE POLICY room_read ON kousuan.classes FOR SELECT TO kousuan_room
    USING (school = kousuan.my_school());
CREATE POLICY teachers_read ON kousuan.classes FOR SELECT TO kousuan_teachers
    USING (school = kousuan.my_school());
CREATE POLICY teachers_add ON kousuan.classes FOR INSERT TO kousuan_teachers
    WITH CHECK (school = kousuan.my_school());
CREATE POLICY teachers_change ON kousuan.classes FOR UPDATE TO kousuan_teachers
    USING (school = kousuan.my_school()) WITH CHECK (school = kousuan.my_school());

CREATE POLICY room_read ON kousuan.pupils FOR SELECT TO kousuan_room
    USING (school = kousuan.my_school());
CREATE POLICY teachers_read ON kousuan.pupils FOR SELECT TO kousuan_teachers
    USING (school = kousuan.my_school());
CREATE POLICY teachers_add ON kousuan.pupils FOR INSERT TO kousuan_teachers
    WITH CHECK (school = kousuan.my_school() AND class IN (SELECT id FROM kousuan.classes));
CREATE POLICY teachers_change ON kousuan.pupils FOR UPDATE TO kousuan_teachers
    USING (school = kousuan.my_school())
    WITH CHECK (school = kousuan.my_school() AND class IN (SELECT id FROM kousuan.classes));

CREATE POLICY room_read ON kousuan.sessions FOR SELECT TO kousuan_room
    USING (school = kousuan.my_school());
CREATE POLICY room_add ON kousuan.sessions FOR INSERT TO kousuan_room
    WITH CHECK (school = kousuan.my_school() AND pupil IN (SELECT id FROM kousuan.pupils));
CREATE POLICY teachers_read ON kousuan.sessions FOR SELECT TO kousuan_teachers
    USING (school = kousuan.my_school());

CREATE POLICY room_read ON kousuan.answers FOR SELECT TO kousuan_room
    USING (school = kousuan.my_school());
CREATE POLICY room_add ON kousuan.answers FOR INSERT TO kousuan_room
    WITH CHECK (school = kousuan.my_school());
CREATE POLICY teachers_read ON kousuan.answers FOR SELECT TO kousuan_teachers
    USING (school = kousuan.my_school());

INSERT INTO kousuan.schema_version VALUES (0);
)sql";

// The teacher's view: each class's speed goal (right answers a minute),
// which its teachers set and the room reads with the roster. And the
// policies ask for the login's school once a statement, not once a row: as
// a bare call, my_school() (a function that cannot be inlined) was run for
// each of the half a million answers a class's books are read from; as a
// subquery it is an InitPlan, run once.
constexpr std::string_view kToVersion2 = R"sql(
ALTER TABLE kousuan.classes ADD COLUMN speed_goal int NOT NULL DEFAULT 10 CHECK (speed_goal BETWEEN 1 AND 60);

ALTER POLICY teachers_read ON kousuan.schools USING (id = (SELECT kousuan.my_school()));

ALTER POLICY room_read ON kousuan.classes USING (school = (SELECT kousuan.my_school()));
ALTER POLICY teachers_read ON kousuan.classes USING (school = (SELECT kousuan.my_school()));
ALTER POLICY teachers_add ON kousuan.classes WITH CHECK (school = (SELECT kousuan.my_school()));
ALTER POLICY teachers_change ON kousuan.classes
    USING (school = (SELECT kousuan.my_school())) WITH CHECK (school = (SELECT kousuan.my_school()));

ALTER POLICY room_read ON kousuan.pupils USING (school = (SELECT kousuan.my_school()));
ALTER POLICY teachers_read ON kousuan.pupils USING (school = (SELECT kousuan.my_school()));
ALTER POLICY teachers_add ON kousuan.pupils
    WITH CHECK (school = (SELECT kousuan.my_school()) AND class IN (SELECT id FROM kousuan.classes));
ALTER POLICY teachers_change ON kousuan.pupils
    USING (school = (SELECT kousuan.my_school()))
    WITH CHECK (school = (SELECT kousuan.my_school()) AND class IN (SELECT id FROM kousuan.classes));

ALTER POLICY room_read ON kousuan.sessions USING (school = (SELECT kousuan.my_school()));
ALTER POLICY room_add ON kousuan.sessions
    WITH CHECK (school = (SELECT kousuan.my_school()) AND pupil IN (SELECT id FROM kousuan.pupils));
ALTER POLICY teachers_read ON kousuan.sessions USING (school = (SELECT kousuan.my_school()));

ALTER POLICY room_read ON kousuan.answers USING (school = (SELECT kousuan.my_school()));
ALTER POLICY room_add ON kousuan.answers WITH CHECK (school = (SELECT kousuan.my_school()));
ALTER POLICY teachers_read ON kousuan.answers USING (school = (SELECT kousuan.my_school()));
)sql";

// kSteps[v] goes from version v to v + 1.
constexpr std::string_view kSteps[] = {kToVersion1, kToVersion2};
// Adding a step without raising kSchemaVersion does not compile. Add new steps at the end: a
// database at version 2 starts from index 2, so a change to an earlier step would never reach it.
static_assert(std::size(kSteps) == kSchemaVersion);

// One setup at a time changes the schema.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(hashtext('kousuan-server migrate'))";

} // namespace

// Gives 0 both for a database with no version table and for one whose table is empty, so a new
// database needs no case of its own in migrate. It only reads, and changes nothing in the
// database.
int schemaVersion(Database& db)
{
    // to_regclass gives NULL for a table that does not exist, where selecting from it would be an
    // error, and an error inside migrate's transaction would make PostgreSQL refuse every later
    // statement in it. "t" is how the server writes true as text.
    if (db.value("SELECT to_regclass('kousuan.schema_version') IS NOT NULL") != "t")
        return 0;
    // max() yields a row even when the table is empty, with NULL in it; the fallback to 0 below
    // covers a missing value.
    const auto version = db.value("SELECT max(version) FROM kousuan.schema_version");
    return version ? std::stoi(*version) : 0;
}

// The built-in steps, kept apart from migrate so that it can be given another list. With only the
// first step, a new database would stop at version 1. The array has static storage and lasts as
// long as the program.
MigrationSteps releasedSteps()
{
    return kSteps;
}

// Brings the database from whatever version it has to the one the list leads to, and reports both
// numbers. At version 1 with two steps, only steps[1] runs, and the result is from 1, to 2.
// PostgreSQL's schema changes are transactional, so a failure in any step undoes the earlier ones
// too, along with a schema created here, and the database keeps its old version.
Migration migrate(Database& db, MigrationSteps steps)
{
    // Each step raises the version by one from 0, so the length of the list is also the version it
    // ends at.
    const int known = static_cast<int>(steps.size());
    return db.transaction([&] {
        // Taken before the version is read. A second run waits here until the first has finished,
        // and then, under PostgreSQL's default isolation, reads the version the first one
        // committed and finds no steps left. The lock belongs to the transaction, so commit or
        // rollback releases it and there is no unlock to forget.
        db.script(kMigrationLock);
        Migration migration;
        migration.from = schemaVersion(db);
        // An equal version passes: the loop below then runs no step, and the update writes the
        // same number again. A newer one throws before anything is changed, and the rollback gives
        // back the lock.
        if (migration.from > known)
            throw CommandError("the database kousuan has schema version " + std::to_string(migration.from)
                               + ", newer than this kousuan-server knows (" + std::to_string(known)
                               + "); install the newer kousuan-server");
        // Done before the change of role, because creating a schema needs the CREATE privilege on
        // the database, which kousuan_owner then need not hold. AUTHORIZATION still makes that
        // role the owner, so the first step can create its tables inside.
        if (db.value("SELECT to_regnamespace('kousuan') IS NULL") == "t")
            db.script("CREATE SCHEMA kousuan AUTHORIZATION kousuan_owner");
        // LOCAL ties the role to this transaction, so a step that throws does not leave the
        // connection acting as kousuan_owner after the rollback. The connecting login must be
        // allowed to take on that role.
        db.script("SET LOCAL ROLE kousuan_owner");
        // The version is also the index of the step that leaves it: from 0, steps[0] leads to 1
        // and steps[1] to 2.
        for (int version = migration.from; version < known; ++version)
            db.script(steps[static_cast<std::size_t>(version)]);
        // No WHERE is needed, because the first step puts exactly one row in this table, with
        // version 0. The steps do not raise the number themselves; it is set once, after the last
        // of them. The list must therefore begin with the step that makes the table.
        db.exec("UPDATE kousuan.schema_version SET version = $1", {std::to_string(known)});
        // The commit would end the role anyway; resetting it here means that anything added below
        // runs as the connecting login again.
        db.script("RESET ROLE");
        migration.to = known;
        // transaction commits after this return and before it hands the value on, so a caller that
        // receives a Migration knows that the changes are in place. When from equals to, the
        // schema was already current.
        return migration;
    });
}
