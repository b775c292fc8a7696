#include "records/sqlitestore.h"

#include "core/topic.h"
#include "records/fact.h"
#include "records/privatefiles.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <system_error>
#include <type_traits>

namespace kousuan::records {

namespace {

using Kind = StoreError::Kind;

// The system's own error is asked first, since SQLite reports a full disk and a refused write
// through broader codes. Without a connection only rc decides.
Kind kindOf(sqlite3* db, int rc)
{
    const int system = db ? sqlite3_system_errno(db) : 0;
    if (system == ENOSPC || system == EFBIG)
        return Kind::Full;
    if (system == EROFS || system == EACCES || system == EPERM)
        return Kind::ReadOnly;
    // A write cut short (a file-size limit, a quota) reaches SQLite as a
    // failed write whose errno later calls may have overwritten.
    if (rc == SQLITE_IOERR_WRITE)
        return Kind::Full;
    // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5,
    // SQLITE_BUSY. The write test above needs the whole code, 778, which would shrink to a plain
    // SQLITE_IOERR here.
    switch (rc & 0xFF) {
    case SQLITE_FULL:
        return Kind::Full;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return Kind::ReadOnly;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return Kind::Corrupt;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Kind::Busy;
    default:
        return Kind::Other;
    }
}

// Must be called right after the failing call, since SQLite keeps only the connection's latest
// error. The text ends in both codes, such as (778/28) for a write that failed with system error
// 28.
[[noreturn]] void fail(sqlite3* db, int rc, const std::string& path)
{
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int system = db ? sqlite3_system_errno(db) : 0;
    throw StoreError(kindOf(db, rc), path + ": " + message + " (" + std::to_string(rc) + "/" + std::to_string(system) + ")");
}

class Stmt {
public:
    Stmt(sqlite3* db, const char* sql, const std::string& path) : db_(db), path_(path)
    {
        const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
        if (rc != SQLITE_OK)
            fail(db, rc, path);
    }
    ~Stmt() { sqlite3_finalize(stmt_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(int i, std::int64_t value)
    {
        check(sqlite3_bind_int64(stmt_, i, value));
        return *this;
    }
    Stmt& bind(int i, const std::string& value)
    {
        check(sqlite3_bind_text(stmt_, i, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Stmt& bindNull(int i)
    {
        check(sqlite3_bind_null(stmt_, i));
        return *this;
    }
    template <typename T>
    Stmt& bind(int i, const std::optional<T>& value)
    {
        if (value)
            return bind(i, static_cast<std::conditional_t<std::is_integral_v<T>, std::int64_t, T>>(*value));
        return bindNull(i);
    }
    /// Whether a row came back.
    bool step()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        fail(db_, rc, path_);
    }
    void run()
    {
        step();
        sqlite3_reset(stmt_);
    }
    void reset()
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) const
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
    }
    bool null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::optional<std::int64_t> maybeInteger(int column) const
    {
        return null(column) ? std::nullopt : std::optional(integer(column));
    }
    std::optional<std::string> maybeText(int column) const
    {
        return null(column) ? std::nullopt : std::optional(text(column));
    }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            fail(db_, rc, path_);
    }
    sqlite3* db_;
    // A reference, so the path has to outlive the statement; the store's own path_ does.
    const std::string& path_;
    sqlite3_stmt* stmt_ = nullptr;
};

// WAL: readers never wait for a writer, and a pulled plug loses at most the
// transaction being written. Turning a file to WAL takes it whole, and SQLite
// calls no busy handler for that: a second copy opening a new file at the
// same moment was refused at once ("database is locked"). It is asked again,
// with growing pauses, until the busy timeout has passed. A file already in
// WAL answers at once; a file system without WAL keeps the mode it has.
void useWal(sqlite3* db, const std::string& path, int timeoutMs)
{
    int waited = 0;
    for (int pause = 1;; pause = std::min(2 * pause, 50)) {
        try {
            Stmt(db, "PRAGMA journal_mode = WAL", path).step();
            return;
        } catch (const StoreError& error) {
            if (error.kind != Kind::Busy || waited >= timeoutMs)
                throw;
        }
        waited += sqlite3_sleep(pause);
    }
}

// Runs one or more statements separated by semicolons and drops any rows they return.
void exec(sqlite3* db, const char* sql, const std::string& path)
{
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(db, rc, path);
}

// SQLite gives 0 for a file that has never set it, so a new file starts at the first migration
// step.
int userVersion(sqlite3* db, const std::string& path)
{
    Stmt version(db, "PRAGMA user_version", path);
    version.step();
    return static_cast<int>(version.integer(0));
}

// Each step takes the schema from the version before it to its own; a step,
// once released, never changes, since files of its version exist.
void toVersion1(sqlite3* db, const std::string& path)
{
    // In sessions, duration_ms and topic stay NULL for a game, and speed, count, seconds and score
    // for a worksheet. The answers are stored in order of session and seq, so one session's rows
    // lie together.
    exec(db,
         "CREATE TABLE pupils(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
         "CREATE TABLE sessions(id INTEGER PRIMARY KEY, pupil INTEGER NOT NULL REFERENCES pupils(id),"
         " game INTEGER NOT NULL, at_ms INTEGER NOT NULL, day INTEGER NOT NULL, local TEXT NOT NULL,"
         " duration_ms INTEGER, topic TEXT, speed TEXT, count TEXT, seconds TEXT,"
         " right INTEGER NOT NULL, wrong INTEGER NOT NULL, score INTEGER);"
         "CREATE INDEX sessions_by_pupil_day ON sessions(pupil, day);"
         "CREATE TABLE answers(session INTEGER NOT NULL REFERENCES sessions(id), seq INTEGER NOT NULL,"
         " problem TEXT NOT NULL, typed TEXT NOT NULL, right INTEGER NOT NULL, ms INTEGER,"
         " PRIMARY KEY(session, seq)) WITHOUT ROWID;",
         path);
}

// Gives the answers `select` reads (session, seq, problem) the number of
// the fact their problem shows, where it shows one.
void numberFacts(sqlite3* db, const std::string& path, const char* select)
{
    struct Row {
        std::int64_t session, seq;
        int fact;
    };
    std::vector<Row> rows;
    Stmt answers(db, select, path);
    while (answers.step())
        if (const auto fact = parseFact(answers.text(2)))
            rows.push_back({answers.integer(0), answers.integer(1), fact->code()});
    Stmt update(db, "UPDATE answers SET fact = ?1 WHERE session = ?2 AND seq = ?3", path);
    for (const auto& row : rows) {
        update.bind(1, row.fact).bind(2, row.session).bind(3, row.seq).run();
        update.reset();
    }
}

// Version 2 keeps each answer's fact as a number, so the mistakes book reads
// no text, and the pupil last chosen on this computer.
void toVersion2(sqlite3* db, const std::string& path)
{
    exec(db,
         "ALTER TABLE answers ADD COLUMN fact INTEGER;"
         "CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);",
         path);
    numberFacts(db, path, "SELECT session, seq, problem FROM answers");
}

// Version 3 reads a pupil's sessions in time order from an index, where
// version 2 sorted them on every read (a tenth of a second for five years).
void toVersion3(sqlite3* db, const std::string& path)
{
    exec(db, "CREATE INDEX sessions_by_pupil_time ON sessions(pupil, at_ms)", path);
}

// A record's id for the school server, made here: 122 random bits in the
// text form of a version 4 UUID, so that no two computers make the same.
// The ids need to be unique, not secret: the generator is seeded once a
// thread from the system's randomness, which cost 23 µs a draw on a test
// machine (the migration of five years of records took 15 s).
std::string newUid()
{
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    unsigned char bytes[16];
    for (int half = 0; half < 2; ++half) {
        const std::uint64_t word = generator();
        for (int k = 0; k < 8; ++k)
            bytes[8 * half + k] = static_cast<unsigned char>(word >> (8 * k));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 15];
    }
    return text;
}

// Version 4 is the outbox for the school server: each session gets an id
// made on the computer and a mark once the server has it; a pupil from the
// school's roster keeps the server's id.
void toVersion4(sqlite3* db, const std::string& path)
{
    exec(db,
         "ALTER TABLE sessions ADD COLUMN uid TEXT;"
         "ALTER TABLE sessions ADD COLUMN sent INTEGER NOT NULL DEFAULT 0;"
         "ALTER TABLE pupils ADD COLUMN roster_id INTEGER;"
         "CREATE UNIQUE INDEX pupils_by_roster ON pupils(roster_id) WHERE roster_id IS NOT NULL;",
         path);
    std::vector<std::int64_t> ids;
    Stmt select(db, "SELECT id FROM sessions", path);
    while (select.step())
        ids.push_back(select.integer(0));
    Stmt update(db, "UPDATE sessions SET uid = ?1 WHERE id = ?2", path);
    for (const auto id : ids) {
        update.bind(1, newUid()).bind(2, id).run();
        update.reset();
    }
    exec(db,
         "CREATE UNIQUE INDEX sessions_by_uid ON sessions(uid);"
         "CREATE INDEX sessions_unsent ON sessions(id) WHERE sent = 0;",
         path);
}

// Version 5 marks the file as ours, so that a records path that leads to
// another program's database is never written into.
void toVersion5(sqlite3* db, const std::string& path)
{
    exec(db, ("PRAGMA application_id = " + std::to_string(SqliteStore::kApplicationId)).c_str(), path);
}

// Version 6 tells a correction (a sheet graded again) from the sheet's
// first grading, and gives the facts with an operand of 20 (which earlier
// versions left without one) their numbers.
void toVersion6(sqlite3* db, const std::string& path)
{
    exec(db, "ALTER TABLE sessions ADD COLUMN correction INTEGER NOT NULL DEFAULT 0", path);
    numberFacts(db, path, "SELECT session, seq, problem FROM answers WHERE fact IS NULL");
}

// Version 7 keeps each pupil's topic, and lets a pupil leave the list
// without losing a record.
void toVersion7(sqlite3* db, const std::string& path)
{
    exec(db,
         "ALTER TABLE pupils ADD COLUMN topic TEXT;"
         "ALTER TABLE pupils ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0;",
         path);
}

// An older file read as it is, since it cannot be brought up to date: the
// reads see this version's columns through views of the connection's own
// (temp names come before the file's), with the values a migration gives.
void readAsCurrent(sqlite3* db, const std::string& path, int version)
{
    if (version < 6)
        exec(db, "CREATE TEMP VIEW sessions AS SELECT *, 0 AS correction FROM main.sessions", path);
    if (version < 7)
        exec(db, "CREATE TEMP VIEW pupils AS SELECT *, NULL AS topic, 0 AS hidden FROM main.pupils", path);
}

using Migration = void (*)(sqlite3*, const std::string&);
constexpr Migration kMigrations[] = {toVersion1, toVersion2, toVersion3, toVersion4,
                                     toVersion5, toVersion6, toVersion7}; // kMigrations[v] goes from v to v + 1
static_assert(std::size(kMigrations) == SqliteStore::kVersion);

// A path that cannot be examined counts as absent, with no exception.
bool exists(const std::string& utf8)
{
    std::error_code error;
    return std::filesystem::exists(fsPath(utf8), error);
}

// The first name not in use of path.damaged, path.damaged-2, ...
std::string asideName(const std::string& path)
{
    for (int n = 1;; ++n) {
        std::string name = path + ".damaged" + (n > 1 ? "-" + std::to_string(n) : std::string());
        // The journal moves along under the same name, so a name with a leftover -wal is passed
        // over too. With path.damaged and path.damaged-2-wal present, n reaches 3 and
        // path.damaged-3 is taken.
        if (!exists(name) && !exists(name + "-wal"))
            return name;
    }
}

[[noreturn]] void throwForeign(const std::string& path)
{
    throw StoreError(Kind::Foreign, path + ": another program's database, left as it is");
}

// What the first 100 bytes (the database header) say, read before SQLite
// opens the file, so that another program's file is not touched at all.
enum class Header {
    Missing,   // no file or an empty one: a new records file
    NotSqlite, // SQLite tells damage from the rest
    Ours,
    Unmarked,  // written before files were marked, or another program's
    Foreign,
};

Header readHeader(const std::string& path)
{
    constexpr std::size_t kHeaderSize = 100, kApplicationIdAt = 68;
    constexpr char kMagic[] = "SQLite format 3";
    if (!exists(path))
        return Header::Missing;
    std::ifstream in(fsPath(path), std::ios::binary);
    unsigned char header[kHeaderSize] = {};
    in.read(reinterpret_cast<char*>(header), kHeaderSize);
    const auto got = static_cast<std::size_t>(in.gcount());
    if (!in && got == 0)
        return in.eof() ? Header::Missing : Header::NotSqlite; // unreadable: SQLite says why
    if (got < kHeaderSize || !std::equal(kMagic, kMagic + sizeof kMagic, header))
        return Header::NotSqlite;
    std::uint32_t id = 0;
    for (std::size_t i = 0; i < 4; ++i)
        id = id << 8 | header[kApplicationIdAt + i];
    if (id == SqliteStore::kApplicationId)
        return Header::Ours;
    return id == 0 ? Header::Unmarked : Header::Foreign;
}

enum class Owner { Ours, Foreign, Unknown };

// Our files before version 5 are known by their tables; a database with no
// table yet is a new file (its first transaction may still be in the WAL).
Owner ownerOf(sqlite3* db, const std::string& path)
{
    constexpr int kLastUnmarked = 4;
    static const std::set<std::string> kOurTables = {"pupils", "sessions", "answers", "settings"};
    Stmt appId(db, "PRAGMA application_id", path);
    appId.step();
    const auto id = static_cast<std::uint32_t>(appId.integer(0));
    if (id == SqliteStore::kApplicationId)
        return Owner::Ours;
    if (id != 0)
        return Owner::Foreign;
    std::set<std::string> tables;
    Stmt names(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
               path);
    while (names.step())
        tables.insert(names.text(0));
    const int version = userVersion(db, path);
    if (tables.empty() && version == 0)
        return Owner::Ours;
    const bool ours = std::includes(kOurTables.begin(), kOurTables.end(), tables.begin(), tables.end())
        && tables.count("pupils") && tables.count("sessions") && tables.count("answers");
    return ours && version >= 1 && version <= kLastUnmarked ? Owner::Ours : Owner::Foreign;
}

std::string fileUri(const std::string& path)
{
    std::string uri = "file:";
    for (unsigned char c : fsPath(path).generic_u8string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c >= 0x80) {
            uri += static_cast<char>(c);
        } else {
            constexpr char kHex[] = "0123456789ABCDEF";
            uri += {'%', kHex[c >> 4], kHex[c & 15]};
        }
    }
    return uri + "?immutable=1";
}

// Who owns an unmarked file, asked of the main file alone through an
// immutable connection: no lock, no -wal or -shm made, not a byte written.
Owner ownerOfUnmarked(const std::string& path)
{
    sqlite3* db = nullptr;
    Owner owner = Owner::Unknown;
    if (sqlite3_open_v2(fileUri(path).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        try {
            owner = ownerOf(db, path);
        } catch (const StoreError&) {
            // Damage or no access: the open that follows finds out which.
        }
    }
    sqlite3_close(db);
    return owner;
}

// A new file is made for this account before SQLite opens it: its -wal and
// -shm, made later, take the mode of the file.
void createPrivate(const std::string& path)
{
    std::ofstream(fsPath(path), std::ios::app | std::ios::binary).close();
    makePrivateFile(path);
}

} // namespace

SqliteStore::SqliteStore(const std::string& path) : path_(path)
{
    open();
}

SqliteStore::~SqliteStore()
{
    close();
}

void SqliteStore::close()
{
    sqlite3_close(db_);
    db_ = nullptr;
}

// The one way the file is opened: at construction, after another connection
// moved the file, and after damage was set aside. A failure leaves no
// connection behind (a constructor that throws runs no destructor).
void SqliteStore::open()
{
    try {
        const Header header = readHeader(path_);
        if (header == Header::Foreign || (header == Header::Unmarked && ownerOfUnmarked(path_) == Owner::Foreign))
            throwForeign(path_);
        if (header == Header::Missing)
            createPrivate(path_);
        makePrivateFile(path_);
        connect();
        int version = 0;
        try {
            version = userVersion(db_, path_);
            exec(db_, "SELECT count(*) FROM sqlite_schema", path_);
        } catch (const StoreError& error) {
            if (error.kind == Kind::Corrupt) {
                replaceDamaged();
                return;
            }
            if (error.kind != Kind::ReadOnly || !exists(path_))
                throw;
            // A WAL file in a folder that cannot be written: no other copy
            // can write it either, so it is read as a file that never changes.
            connectImmutable();
            version = userVersion(db_, path_);
        }
        prepare(version);
    } catch (...) {
        close();
        throw;
    }
}

void SqliteStore::connect()
{
    const int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        const Kind kind = kindOf(db_, rc);
        const std::string message = sqlite3_errmsg(db_);
        close();
        throw StoreError(kind == Kind::Other ? Kind::ReadOnly : kind, path_ + ": " + message);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    readOnly_ = sqlite3_db_readonly(db_, "main") == 1;
    unwritable_ = readOnly_ ? path_ : std::string();
    namespace fs = std::filesystem;
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string file = path_ + suffix;
        makePrivateFile(file);
        if (readOnly_)
            continue;
        // A run on a read-only file leaves its -wal and -shm read-only, and
        // SQLite then opens them for reading only: no write would ever work
        // again. The -shm holds no data (the first connection rebuilds it)
        // and the -wal may hold committed transactions, so neither is
        // deleted: they are the user's own and get their write access back.
        std::error_code error;
        const fs::file_status status = fs::status(fsPath(file), error);
        if (error || (status.permissions() & fs::perms::owner_write) != fs::perms::none)
            continue;
        fs::permissions(fsPath(file), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, error);
        if (error) {
            readOnly_ = true;
            unwritable_ = file;
        }
    }
}

void SqliteStore::connectImmutable()
{
    close();
    const int rc = sqlite3_open_v2(fileUri(path_).c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK)
        fail(db_, rc, path_);
    readOnly_ = true;
    const auto folder = fsPath(path_).parent_path().u8string();
    unwritable_ = folder.empty() ? std::string(".") : std::string(folder.begin(), folder.end());
}

// What the file's owner and schema allow, the same for every connection.
void SqliteStore::prepare(int version)
{
    if (ownerOf(db_, path_) == Owner::Foreign)
        throwForeign(path_);
    if (version > kVersion)
        throw StoreError(Kind::Newer, path_ + ": schema version " + std::to_string(version) + ", this program knows "
                                          + std::to_string(kVersion));
    if (readOnly_ && version < kReadableVersion)
        throw StoreError(Kind::ReadOnly, path_ + ": an older file that cannot be written to bring it up to date");
    if (!readOnly_) {
        useWal(db_, path_, kBusyTimeoutMs);
        // FULL syncs each commit.
        exec(db_, "PRAGMA synchronous = FULL", path_);
    }
    exec(db_, "PRAGMA foreign_keys = ON", path_);
    if (!readOnly_ && version < kVersion)
        migrate();
    if (readOnly_ && version < kVersion)
        readAsCurrent(db_, path_, version);
}

bool SqliteStore::hasMoved()
{
    int moved = 0;
    return sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved;
}

// Another connection (the sender's, another copy's) may have set the file
// aside: this one would go on in the damaged file, and must not rename the
// new one.
void SqliteStore::followMoved()
{
    if (inBatch_ || !hasMoved())
        return;
    close();
    open();
}

// Kept aside whole, with its journal, for whoever wants to look at it.
bool SqliteStore::replaceDamaged()
{
    if (hasMoved()) {
        followMoved();
        return false;
    }
    close();
    keptAside_ = asideName(path_);
    std::error_code failed;
    std::filesystem::rename(fsPath(path_), fsPath(keptAside_), failed);
    if (failed)
        throw StoreError(Kind::ReadOnly, path_ + ": damaged, and cannot be renamed aside: " + failed.message());
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        if (exists(path_ + suffix))
            std::filesystem::rename(fsPath(path_ + suffix), fsPath(keptAside_ + suffix), failed);
    open();
    return true;
}

void SqliteStore::throwKeptAside()
{
    throw StoreError(Kind::KeptAside, path_ + ": damaged; kept as " + keptAside_ + ", a new file started", keptAside_);
}

void SqliteStore::migrate()
{
    exec(db_, "BEGIN IMMEDIATE", path_);
    try {
        // Another copy may have migrated while this one waited.
        for (int version = userVersion(db_, path_); version < kVersion; ++version)
            kMigrations[version](db_, path_);
        exec(db_, ("PRAGMA user_version = " + std::to_string(kVersion)).c_str(), path_);
        exec(db_, "COMMIT", path_);
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Damage is found where a statement reads a damaged page, at open or any
// time later: the file is then set aside as at open, and the call says so.
template <typename Read>
auto SqliteStore::read(Read&& read) -> decltype(read())
{
    followMoved();
    try {
        return read();
    } catch (const StoreError& error) {
        if (error.kind != Kind::Corrupt || readOnly_ || inBatch_)
            throw;
    }
    if (replaceDamaged())
        throwKeptAside();
    return read();
}

template <typename Write>
std::int64_t SqliteStore::write(Write&& write)
{
    if (readOnly_)
        throw StoreError(Kind::ReadOnly, unwritable_ + ": cannot be written");
    if (inBatch_)
        return write();
    followMoved();
    try {
        return transaction(write);
    } catch (const StoreError& error) {
        if (error.kind != Kind::Corrupt)
            throw;
    }
    const bool setAside = replaceDamaged();
    // The record goes into the new file rather than being lost.
    const std::int64_t id = transaction(write);
    if (setAside)
        throwKeptAside();
    return id;
}

template <typename Write>
std::int64_t SqliteStore::transaction(Write&& write)
{
    exec(db_, "BEGIN IMMEDIATE", path_);
    try {
        const std::int64_t id = write();
        exec(db_, "COMMIT", path_);
        return id;
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// The outer write() opens the transaction before the flag is set, so a hundred record() calls
// inside share one commit and one sync. An exception leaving the callback undoes them all.
void SqliteStore::batch(const std::function<void()>& writes)
{
    write([&] {
        inBatch_ = true;
        try {
            writes();
        } catch (...) {
            // Cleared before the error reaches the rollback, or the next write would run without a
            // transaction of its own.
            inBatch_ = false;
            throw;
        }
        inBatch_ = false;
        return std::int64_t{0};
    });
}

std::string SqliteStore::integrityCheck()
{
    Stmt check(db_, "PRAGMA integrity_check", path_);
    std::string result;
    // A sound file gives the single row "ok"; otherwise each problem found is a row, joined here
    // by newlines.
    while (check.step())
        result += (result.empty() ? "" : "\n") + check.text(0);
    return result;
}

std::optional<std::int64_t> SqliteStore::findPupil(const std::string& name)
{
    // Names compare byte by byte, so "Ann" and "ann" are two pupils.
    Stmt find(db_, "SELECT id FROM pupils WHERE name = ?1", path_);
    find.bind(1, name);
    if (!find.step())
        return std::nullopt;
    return find.integer(0);
}

// Finds or adds the pupil; call it inside write(). The lookup follows the insert because an
// ignored insert does not set the last row id, and after either outcome the row exists.
std::int64_t SqliteStore::pupilId(const std::string& name)
{
    Stmt(db_, "INSERT OR IGNORE INTO pupils(name) VALUES (?1)", path_).bind(1, name).run();
    return *findPupil(name);
}

// A pupil chosen or added by name is on the list again.
std::int64_t SqliteStore::shownPupilId(const std::string& name)
{
    const std::int64_t id = pupilId(name);
    Stmt(db_, "UPDATE pupils SET hidden = 0 WHERE id = ?1 AND hidden <> 0", path_).bind(1, id).run();
    return id;
}

std::vector<std::string> SqliteStore::pupils()
{
    return read([&]() -> std::vector<std::string> {
        Stmt all(db_, "SELECT name FROM pupils WHERE hidden = 0 ORDER BY name", path_);
        std::vector<std::string> names;
        while (all.step())
            names.push_back(all.text(0));
        return names;
    });
}

void SqliteStore::addPupil(const std::string& name)
{
    write([&] { return shownPupilId(name); });
}

std::optional<std::string> SqliteStore::currentPupil()
{
    return read([&]() -> std::optional<std::string> {
        Stmt get(db_, "SELECT value FROM settings WHERE key = 'pupil'", path_);
        if (!get.step())
            return std::nullopt;
        return get.text(0);
    });
}

void SqliteStore::setCurrentPupil(const std::string& name)
{
    write([&] {
        const std::int64_t id = shownPupilId(name);
        Stmt(db_, "INSERT OR REPLACE INTO settings(key, value) VALUES ('pupil', ?1)", path_).bind(1, name).run();
        return id;
    });
}

void SqliteStore::renamePupil(const std::string& from, const std::string& to)
{
    write([&] {
        const auto id = findPupil(from);
        if (!id)
            throw StoreError(Kind::Other, path_ + ": no pupil named " + from);
        if (from == to)
            return *id;
        if (findPupil(to))
            throw StoreError(Kind::Other, path_ + ": a pupil named " + to + " exists");
        Stmt(db_, "UPDATE pupils SET name = ?2 WHERE id = ?1", path_).bind(1, *id).bind(2, to).run();
        Stmt(db_, "UPDATE settings SET value = ?2 WHERE key = 'pupil' AND value = ?1", path_)
            .bind(1, from)
            .bind(2, to)
            .run();
        return *id;
    });
}

void SqliteStore::hidePupil(const std::string& name)
{
    write([&] {
        Stmt(db_, "UPDATE pupils SET hidden = 1 WHERE name = ?1", path_).bind(1, name).run();
        return std::int64_t{0};
    });
}

std::optional<std::string> SqliteStore::pupilTopic(const std::string& pupil)
{
    return read([&]() -> std::optional<std::string> {
        Stmt chosen(db_, "SELECT id, topic FROM pupils WHERE name = ?1", path_);
        chosen.bind(1, pupil);
        if (!chosen.step())
            return std::nullopt;
        if (!chosen.null(1))
            return chosen.text(1);
        // The topic of one of the latest sheets (the usual rule's is empty;
        // a sheet of the mistakes book has no topic of the list, and is passed over).
        Stmt latest(db_,
                    "SELECT COALESCE(topic, '') FROM sessions WHERE pupil = ?1 AND game = 0 AND correction = 0"
                    " ORDER BY at_ms DESC LIMIT 20",
                    path_);
        latest.bind(1, chosen.integer(0));
        while (latest.step())
            if (const auto topic = topicOfDeal(latest.text(0)))
                return topicKey(*topic);
        return std::nullopt;
    });
}

void SqliteStore::setPupilTopic(const std::string& pupil, const std::string& topicKey)
{
    write([&] {
        Stmt(db_, "UPDATE pupils SET topic = ?2 WHERE name = ?1", path_).bind(1, pupil).bind(2, topicKey).run();
        return std::int64_t{0};
    });
}

std::int64_t SqliteStore::record(const std::string& pupil, const WorksheetRecord& sheet)
{
    return write([&] {
        int right = 0;
        for (const auto& row : sheet.rows)
            right += row.right;
        Stmt session(db_,
                     "INSERT INTO sessions(pupil, game, at_ms, day, local, duration_ms, topic, right, wrong, uid,"
                     " correction) VALUES (?1, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                     path_);
        session.bind(1, pupilId(pupil)).bind(2, sheet.at.epochMs).bind(3, sheet.at.day).bind(4, sheet.at.local);
        session.bind(5, sheet.dealToGradeMs).bind(6, sheet.topic).bind(7, right);
        session.bind(8, static_cast<std::int64_t>(sheet.rows.size()) - right).bind(9, newUid());
        session.bind(10, sheet.correction).run();
        const std::int64_t id = sqlite3_last_insert_rowid(db_);
        Stmt answer(db_,
                    "INSERT INTO answers(session, seq, problem, typed, right, fact) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                    path_);
        for (std::size_t i = 0; i < sheet.rows.size(); ++i) {
            const auto& row = sheet.rows[i];
            answer.bind(1, id).bind(2, static_cast<std::int64_t>(i)).bind(3, row.problem).bind(4, row.typed);
            answer.bind(5, row.right);
            if (const auto fact = parseFact(row.problem))
                answer.bind(6, fact->code());
            answer.run();
            answer.reset();
        }
        return id;
    });
}

std::int64_t SqliteStore::record(const std::string& pupil, const GameRecord& game)
{
    return write([&] {
        Stmt session(db_,
                     "INSERT INTO sessions(pupil, game, at_ms, day, local, speed, count, seconds, right, wrong, score, uid)"
                     " VALUES (?1, 1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                     path_);
        int knockedOut = 0;
        for (const auto& problem : game.problems)
            knockedOut += problem.knockedOut;
        session.bind(1, pupilId(pupil)).bind(2, game.at.epochMs).bind(3, game.at.day).bind(4, game.at.local);
        session.bind(5, game.speed).bind(6, game.count).bind(7, game.seconds).bind(8, knockedOut);
        session.bind(9, static_cast<std::int64_t>(game.unmatched.size())).bind(10, game.score).bind(11, newUid()).run();
        const std::int64_t id = sqlite3_last_insert_rowid(db_);
        Stmt answer(db_,
                    "INSERT INTO answers(session, seq, problem, typed, right, ms, fact)"
                    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                    path_);
        std::int64_t seq = 0;
        for (const auto& problem : game.problems) {
            answer.bind(1, id).bind(2, seq++).bind(3, problem.problem).bind(4, std::string()).bind(5, problem.knockedOut);
            if (problem.knockedOut)
                answer.bind(6, problem.ms);
            if (const auto fact = parseFact(problem.problem))
                answer.bind(7, fact->code());
            answer.run();
            answer.reset();
        }
        // A typed answer that matched nothing belongs to no problem.
        for (const auto& typed : game.unmatched) {
            answer.bind(1, id).bind(2, seq++).bind(3, std::string()).bind(4, typed).bind(5, 0).run();
            answer.reset();
        }
        return id;
    });
}

std::vector<FactAnswer> SqliteStore::factAnswers(const std::string& pupil)
{
    return read([&]() -> std::vector<FactAnswer> {
        std::vector<FactAnswer> answers;
        const auto id = findPupil(pupil);
        if (!id)
            return answers;
        Stmt select(db_,
                    "SELECT a.fact, s.day, s.game, a.right, a.ms, a.typed FROM sessions s JOIN answers a"
                    " ON a.session = s.id WHERE s.pupil = ?1 AND a.fact IS NOT NULL AND s.correction = 0"
                    " ORDER BY s.at_ms, s.id, a.seq",
                    path_);
        select.bind(1, *id);
        while (select.step()) {
            const bool game = select.integer(2) != 0;
            answers.push_back({static_cast<int>(select.integer(0)), static_cast<int>(select.integer(1)), game,
                               select.integer(3) != 0, select.integer(4), !game && isBlankAnswer(select.text(5))});
        }
        return answers;
    });
}

std::vector<DayTotals> SqliteStore::dayTotals(const std::string& pupil, int firstDay, int lastDay)
{
    return read([&]() -> std::vector<DayTotals> {
        std::vector<DayTotals> totals;
        const auto id = findPupil(pupil);
        if (!id)
            return totals;
        Stmt select(db_,
                    "SELECT day, total(game = 0), max(CASE WHEN game = 0 THEN right END),"
                    " total(CASE WHEN game = 0 THEN right END), total(game), max(score),"
                    " total(CASE WHEN game = 0 AND duration_ms > 0 THEN duration_ms END),"
                    " total(CASE WHEN game = 0 AND duration_ms > 0 THEN right END)"
                    " FROM sessions WHERE pupil = ?1 AND day BETWEEN ?2 AND ?3 AND correction = 0"
                    " GROUP BY day ORDER BY day",
                    path_);
        select.bind(1, *id).bind(2, firstDay).bind(3, lastDay);
        while (select.step())
            totals.push_back({static_cast<int>(select.integer(0)), static_cast<int>(select.integer(1)),
                              static_cast<int>(select.integer(2)), static_cast<int>(select.integer(3)),
                              static_cast<int>(select.integer(4)), static_cast<int>(select.integer(5)),
                              select.integer(6), static_cast<int>(select.integer(7))});
        return totals;
    });
}

std::vector<ExportRow> SqliteStore::exportRows(const std::optional<std::string>& pupil)
{
    return read([&]() -> std::vector<ExportRow> {
        Stmt select(db_,
                    "SELECT s.id, p.name, s.local, s.game, s.right, s.wrong, s.score, s.duration_ms, s.topic, s.correction,"
                    " (SELECT group_concat(rtrim(problem, '='), ' ') FROM (SELECT a.problem FROM answers a"
                    "   WHERE a.session = s.id AND s.game = 0 AND a.right = 0 AND a.fact IS NOT NULL"
                    "   AND trim(a.typed) <> '' ORDER BY a.seq))"
                    " FROM sessions s JOIN pupils p ON p.id = s.pupil WHERE ?1 IS NULL OR p.name = ?1"
                    " ORDER BY p.name, s.at_ms, s.id",
                    path_);
        if (pupil)
            select.bind(1, *pupil);
        else
            select.bindNull(1);
        std::vector<ExportRow> rows;
        while (select.step()) {
            ExportRow row{select.integer(0), select.text(1), select.text(2), select.integer(3) != 0,
                          static_cast<int>(select.integer(4)), static_cast<int>(select.integer(5)),
                          static_cast<int>(select.integer(6))};
            row.durationMs = select.maybeInteger(7);
            row.topic = select.text(8);
            row.correction = select.integer(9) != 0;
            row.wrongFacts = select.text(10);
            rows.push_back(std::move(row));
        }
        return rows;
    });
}

void SqliteStore::addRosterPupil(const std::string& name, std::int64_t rosterId)
{
    write([&] {
        Stmt rename(db_, "UPDATE pupils SET name = ?1 WHERE roster_id = ?2", path_);
        rename.bind(1, name).bind(2, rosterId).run();
        if (sqlite3_changes(db_) == 0) {
            Stmt(db_, "INSERT OR IGNORE INTO pupils(name) VALUES (?1)", path_).bind(1, name).run();
            Stmt take(db_, "UPDATE pupils SET roster_id = ?1 WHERE name = ?2 AND roster_id IS NULL", path_);
            take.bind(1, rosterId).bind(2, name).run();
            if (sqlite3_changes(db_) == 0)
                throw StoreError(Kind::Other, path_ + ": the name " + name + " belongs to another roster pupil");
        }
        return rosterId;
    });
}

std::vector<OutgoingSession> SqliteStore::unsent(int limit)
{
    return read([&]() -> std::vector<OutgoingSession> {
        std::vector<OutgoingSession> sessions;
        std::vector<std::int64_t> ids;
        Stmt select(db_,
                    "SELECT s.id, s.uid, p.roster_id, s.game, s.at_ms, s.day, s.local, s.duration_ms, s.topic, s.speed,"
                    " s.count, s.seconds, s.right, s.wrong, s.score, s.correction FROM sessions s"
                    " JOIN pupils p ON p.id = s.pupil"
                    " WHERE s.sent = 0 AND p.roster_id IS NOT NULL ORDER BY s.id LIMIT ?1",
                    path_);
        select.bind(1, limit);
        while (select.step()) {
            ids.push_back(select.integer(0));
            OutgoingSession session;
            session.uid = select.text(1);
            session.rosterId = select.integer(2);
            session.game = select.integer(3) != 0;
            session.at = {select.integer(4), static_cast<int>(select.integer(5)), select.text(6)};
            session.durationMs = select.maybeInteger(7);
            session.topic = select.maybeText(8);
            session.speed = select.maybeText(9);
            session.count = select.maybeText(10);
            session.seconds = select.maybeText(11);
            session.right = static_cast<int>(select.integer(12));
            session.wrong = static_cast<int>(select.integer(13));
            if (const auto score = select.maybeInteger(14))
                session.score = static_cast<int>(*score);
            session.correction = select.integer(15) != 0;
            sessions.push_back(std::move(session));
        }
        Stmt answers(db_, "SELECT seq, fact, problem, typed, right, ms FROM answers WHERE session = ?1 ORDER BY seq", path_);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            answers.bind(1, ids[i]);
            while (answers.step()) {
                OutgoingAnswer answer;
                answer.seq = static_cast<int>(answers.integer(0));
                if (const auto fact = answers.maybeInteger(1))
                    answer.fact = static_cast<int>(*fact);
                answer.problem = answers.text(2);
                answer.typed = answers.text(3);
                answer.right = answers.integer(4) != 0;
                answer.ms = answers.maybeInteger(5);
                sessions[i].answers.push_back(std::move(answer));
            }
            answers.reset();
        }
        return sessions;
    });
}

void SqliteStore::markSent(const std::vector<std::string>& uids)
{
    write([&] {
        Stmt mark(db_, "UPDATE sessions SET sent = 1 WHERE uid = ?1", path_);
        for (const auto& uid : uids) {
            mark.bind(1, uid).run();
            mark.reset();
        }
        return std::int64_t{0};
    });
}

int SqliteStore::unsentCount()
{
    return read([&]() -> int {
        Stmt count(db_,
                   "SELECT count(*) FROM sessions s JOIN pupils p ON p.id = s.pupil"
                   " WHERE s.sent = 0 AND p.roster_id IS NOT NULL",
                   path_);
        count.step();
        return static_cast<int>(count.integer(0));
    });
}

void SqliteStore::mergePulled(std::int64_t rosterId, const std::vector<OutgoingSession>& sessions)
{
    write([&] {
        Stmt find(db_, "SELECT id FROM pupils WHERE roster_id = ?1", path_);
        find.bind(1, rosterId);
        if (!find.step())
            throw StoreError(Kind::Other, path_ + ": no pupil has roster id " + std::to_string(rosterId));
        const std::int64_t pupil = find.integer(0);
        Stmt session(db_,
                     "INSERT OR IGNORE INTO sessions(uid, sent, pupil, game, at_ms, day, local, duration_ms, topic,"
                     " speed, count, seconds, right, wrong, score, correction) VALUES (?1, 1, ?2, ?3, ?4, ?5, ?6, ?7,"
                     " ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
                     path_);
        Stmt answer(db_,
                    "INSERT INTO answers(session, seq, fact, problem, typed, right, ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                    path_);
        for (const auto& s : sessions) {
            session.bind(1, s.uid).bind(2, pupil).bind(3, s.game).bind(4, s.at.epochMs).bind(5, s.at.day);
            session.bind(6, s.at.local).bind(7, s.durationMs).bind(8, s.topic).bind(9, s.speed).bind(10, s.count);
            session.bind(11, s.seconds).bind(12, s.right).bind(13, s.wrong).bind(14, s.score);
            session.bind(15, s.correction).run();
            session.reset();
            if (sqlite3_changes(db_) == 0)
                continue; // already here
            const std::int64_t id = sqlite3_last_insert_rowid(db_);
            for (const auto& a : s.answers) {
                answer.bind(1, id).bind(2, a.seq).bind(3, a.fact).bind(4, a.problem).bind(5, a.typed);
                answer.bind(6, a.right).bind(7, a.ms).run();
                answer.reset();
            }
        }
        return pupil;
    });
}

} // namespace kousuan::records
