// The SQLite store against real files: recording and reopening, every
// migration, and each fault a classroom computer can throw at it.
#include "core/topic.h"
#include "records/book.h"
#include "records/privatefiles.h"
#include "records/sqlitestore.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace kousuan::records;
using kousuan::kDefaultTopic;
using kousuan::Topic;
using kousuan::topicKey;
using kousuan::topicName;
namespace fs = std::filesystem;

// Reads the bytes unchanged, so two results can be compared byte for byte. A path that cannot be
// opened gives an empty string, not an error.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Raw SQL on a file, for files made by hand as older or newer programs would.
void rawSql(const std::string& path, const std::string& sql)
{
    // sqlite3_exec runs the statements in order and stops at the first that fails. The message is
    // copied and the connection closed before the last check, because a failing ASSERT returns
    // from the function at once. That return ends this helper and not the test that called it.
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(SQLITE_OK, rc) << text;
}

// Asks SQLite directly, so that the version is checked without the store's own code. The value
// must be taken before sqlite3_finalize, which ends the statement's row.
int rawVersion(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
    sqlite3_step(stmt);
    const int version = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return version;
}

// Builds a sheet dated at the first millisecond of `day`, counted from the epoch: day 100 gives
// 8,640,000,000. The widening comes before the multiplication because an int would already
// overflow at day 25 (2,160,000,000). The local time is the same text for every day, and "x" or
// "y" is no real answer: right or wrong is what the caller says.
WorksheetRecord worksheet(int day, std::vector<std::pair<std::string, bool>> rows)
{
    WorksheetRecord record{{std::int64_t{day} * 86'400'000, day, "2026-12-15 08:00:00"}, 90'000, "", {}};
    for (auto& [problem, right] : rows)
        record.rows.push_back({problem, right ? "x" : "y", right});
    return record;
}

// The store's writer in a process of its own, read line by line.
class Child {
public:
    // Takes the arguments by value because execv wants writable char pointers; they point into
    // these strings, which live until the exec replaces the process.
    explicit Child(std::vector<std::string> args)
    {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe");
        // From here two processes run the same code. The child sees 0 and leaves through execv or
        // _exit, so it never goes on into the tests.
        pid_ = fork();
        if (pid_ == 0) {
            // Standard output becomes the pipe's write end. The two original descriptors are then
            // closed, so that standard output is the child's one hold on the pipe and the reader
            // sees the end when the child ends.
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv{const_cast<char*>(RECORDS_WRITER)};
            for (auto& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(RECORDS_WRITER, argv.data());
            // Reached if the exec failed. _exit skips the exit handlers and the stdio buffers
            // copied from the test process, which would otherwise be run and written a second
            // time.
            _exit(127);
        }
        // The parent must give up its own write end, or the pipe would stay open after the child's
        // death and line() would wait for ever instead of reporting the end.
        close(fds[1]);
        out_ = fdopen(fds[0], "r");
    }
    ~Child()
    {
        // A child already waited for has pid_ at -1 and is passed over; kill with -1 would go to
        // every process this account may signal. Any other child is killed and reaped, so a test
        // that returns early on a failed ASSERT leaves no process behind.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait();
        }
        fclose(out_);
    }
    /// The next line without its end, or nothing at the end of its output.
    std::optional<std::string> line()
    {
        // fgets takes at most 511 characters, so a longer line would come back in pieces. A last
        // line without a newline is returned whole.
        char buffer[512];
        if (!fgets(buffer, sizeof buffer, out_))
            return std::nullopt;
        std::string text(buffer);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    // To be called before wait(), which resets pid_. The process still has to be waited for
    // afterwards.
    void killNow() { kill(pid_, SIGKILL); }
    /// Waits for the end and returns the wait status.
    int wait()
    {
        // The status is the raw one of waitpid: exit code 3 reads as 3 << 8, that is 768, and a
        // death by signal is told with WIFSIGNALED. Clearing pid_ tells the destructor that
        // nothing is left to kill. Lines still in the pipe can be read after this.
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
};

// Collects the ids of all pupils' sessions, since nullopt names no pupil. The ordered set can be
// compared with the ids a writer printed and meets the sorted order std::includes needs.
std::set<std::int64_t> idsIn(SqliteStore& store)
{
    std::set<std::int64_t> ids;
    for (const auto& row : store.exportRows(std::nullopt))
        ids.insert(row.id);
    return ids;
}

// Gives each test a new folder, and in `path` the name of a records file that does not exist until
// the test makes it. Journals, files kept aside and copies land in the same folder and go with it.
class StoreFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An array and not a pointer to a literal, because mkdtemp writes the name it chose over
        // the Xs.
        char name[] = "/tmp/kousuan-records-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(name));
        dir = name;
        path = dir + "/records.sqlite";
    }
    void TearDown() override
    {
        // Some tests take the write permission off the folder, and without it the files inside
        // could not be removed.
        chmod(dir.c_str(), 0700);
        fs::remove_all(dir);
    }
    std::string dir;
    std::string path;
};

TEST_F(StoreFile, KeepsEveryRecordAndThePupilAcrossReopening)
{
    {
        // This store is closed at the end of the block, so everything checked below has to come
        // from the file and not from the memory of the object that recorded it.
        SqliteStore store(path);
        EXPECT_EQ(std::nullopt, store.currentPupil());
        store.setCurrentPupil("王小明");
        store.addPupil("李雷");
        store.addPupil("李雷");
        store.record("王小明", worksheet(100, {{"7+8=", false}, {"3-4=", true}, {"题目", false}}));
        GameRecord game{{100 * 86'400'000LL + 5, 100, "2026-12-15 08:05:00"}, "300", "3", "60", 2, {}, {"99"}};
        game.problems = {{"7+8=", true, 9000}, {"1+1=", true, 800}, {"2+2=", false, 0}};
        store.record("王小明", game);
        store.record("李雷", worksheet(101, {{"1+1=", true}}));
    }
    SqliteStore store(path);
    EXPECT_EQ("王小明", store.currentPupil());
    EXPECT_EQ((std::vector<std::string>{"李雷", "王小明"}), store.pupils()) << "by name, once each";

    const auto answers = store.factAnswers("王小明");
    // Two of the sheet's three rows and the game's three problems make five. They come in the
    // order of the sessions, so answers[2] is the game's first problem, 7+8 in 9000 ms.
    ASSERT_EQ(5u, answers.size()) << "the placeholder is no fact";
    EXPECT_EQ(Fact(7, '+', 8).code(), answers[0].fact);
    EXPECT_FALSE(answers[0].right);
    EXPECT_TRUE(answers[2].game);
    EXPECT_EQ(9000, answers[2].ms);
    // 7+8 was wrong on the sheet and stays in the book although the game then has it right. The
    // game's 2+2, not right, does not enter it.
    EXPECT_EQ(std::vector<Fact>{Fact(7, '+', 8)}, bookFacts(store, "王小明"));

    // Both ends of the range count, so 71 to 100 are thirty days and day 100 is found. Days
    // without records give no entry.
    const auto days = store.dayTotals("王小明", 71, 100);
    ASSERT_EQ(1u, days.size());
    EXPECT_EQ(100, days[0].day);
    EXPECT_EQ(1, days[0].worksheets);
    EXPECT_EQ(1, days[0].bestRight);
    EXPECT_EQ(1, days[0].games);
    EXPECT_EQ(2, days[0].bestScore);

    const auto rows = store.exportRows("王小明");
    ASSERT_EQ(2u, rows.size());
    // The placeholder row is no fact but still counts as a row of the sheet: one right (3-4) and
    // two wrong (7+8 and the placeholder).
    EXPECT_EQ((std::tuple{false, 1, 2}), std::tuple(rows[0].game, rows[0].right, rows[0].wrong));
    EXPECT_EQ((std::tuple{true, 2, 1, 2}), std::tuple(rows[1].game, rows[1].right, rows[1].wrong, rows[1].score));
    EXPECT_EQ(3u, store.exportRows(std::nullopt).size());
    EXPECT_TRUE(store.factAnswers("nobody").empty());
}

TEST_F(StoreFile, ANameIsAValueNeverPartOfTheStatement)
{
    // Pasted into a statement, the quote would end the text and the rest would run as SQL. The
    // name must come back whole after reopening, with the sessions table still there to be read.
    const std::string name = "Robert'); DROP TABLE sessions;--";
    {
        SqliteStore store(path);
        store.setCurrentPupil(name);
        store.record(name, worksheet(1, {{"1+1=", true}}));
    }
    SqliteStore store(path);
    EXPECT_EQ(name, store.currentPupil());
    ASSERT_EQ(1u, store.exportRows(name).size());
    EXPECT_EQ(name, store.exportRows(name)[0].pupil);
}

// Version 1 as it was released: no fact column, no settings.
const std::string kVersion1Rows =
    "CREATE TABLE pupils(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
    "CREATE TABLE sessions(id INTEGER PRIMARY KEY, pupil INTEGER NOT NULL REFERENCES pupils(id),"
    " game INTEGER NOT NULL, at_ms INTEGER NOT NULL, day INTEGER NOT NULL, local TEXT NOT NULL,"
    " duration_ms INTEGER, topic TEXT, speed TEXT, count TEXT, seconds TEXT,"
    " right INTEGER NOT NULL, wrong INTEGER NOT NULL, score INTEGER);"
    "CREATE INDEX sessions_by_pupil_day ON sessions(pupil, day);"
    "CREATE TABLE answers(session INTEGER NOT NULL REFERENCES sessions(id), seq INTEGER NOT NULL,"
    " problem TEXT NOT NULL, typed TEXT NOT NULL, right INTEGER NOT NULL, ms INTEGER,"
    " PRIMARY KEY(session, seq)) WITHOUT ROWID;"
    "INSERT INTO pupils VALUES (1, '小红');"
    "INSERT INTO sessions VALUES (1, 1, 0, 1000, 5, '1970-01-06 08:00:00', 60000, '', NULL, NULL, NULL, 1, 2, NULL);"
    "INSERT INTO answers VALUES (1, 0, '12-5=', '6', 0, NULL), (1, 1, '题目', '', 0, NULL), (1, 2, '0+0=', '0', 1, NULL);";
// The rows stand apart from the version number because version 2 is built on the same rows. Each
// later text appends its changes to the one before and sets user_version again, the last setting
// winning. The strings are initialised from top to bottom, so a version has to stay below the one
// it extends.
const std::string kVersion1 = kVersion1Rows + "PRAGMA user_version = 1;";
// Version 2: each answer's fact as a number, and the settings.
const std::string kVersion2 = kVersion1Rows +
    "ALTER TABLE answers ADD COLUMN fact INTEGER;"
    "UPDATE answers SET fact = 645 WHERE problem = '12-5=';"
    "UPDATE answers SET fact = 0 WHERE problem = '0+0=';"
    "CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "INSERT INTO settings VALUES ('pupil', '李雷');"
    "PRAGMA user_version = 2;";

// Version 3: sessions read in time order from an index.
const std::string kVersion3 = kVersion2 +
    "CREATE INDEX sessions_by_pupil_time ON sessions(pupil, at_ms);"
    "PRAGMA user_version = 3;";

// Version 4: the outbox, as the release before files were marked left it.
const std::string kVersion4 = kVersion3 +
    "ALTER TABLE sessions ADD COLUMN uid TEXT;"
    "ALTER TABLE sessions ADD COLUMN sent INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE pupils ADD COLUMN roster_id INTEGER;"
    "CREATE UNIQUE INDEX pupils_by_roster ON pupils(roster_id) WHERE roster_id IS NOT NULL;"
    "UPDATE sessions SET uid = '0f6a3c1e-2b4d-4e5f-8a7b-9c0d1e2f3a4b';"
    "CREATE UNIQUE INDEX sessions_by_uid ON sessions(uid);"
    "CREATE INDEX sessions_unsent ON sessions(id) WHERE sent = 0;"
    "PRAGMA journal_mode = WAL;"
    "PRAGMA user_version = 4;";

std::int64_t rawInteger(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    sqlite3_step(stmt);
    const std::int64_t value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

TEST_F(StoreFile, BringsEveryEarlierVersionUpToDate)
{
    // `made` is SQL to run, with two special values: an empty text leaves no file at all, and "-"
    // makes a file of no bytes. `answers` is how many answers with a fact the file holds for 小红:
    // version 1 has three answers, but the placeholder is none, which leaves 2.
    struct Row {
        const char* name;
        std::string made; // the file as an earlier program left it
        std::size_t answers;
    } rows[] = {
        {"no file", "", 0},
        {"empty file", "-", 0},
        {"version 1", kVersion1, 2},
        {"version 2", kVersion2, 2},
        {"version 3", kVersion3, 2},
        {"version 4", kVersion4, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(path);
        if (row.made == "-")
            std::ofstream(path).close();
        else if (!row.made.empty())
            rawSql(path, row.made);
        {
            // Opening is what migrates, so the old answers are counted before anything is
            // recorded. Then the migrated file has to take a setting and a record like a new one.
            SqliteStore store(path);
            EXPECT_EQ(row.answers, store.factAnswers("小红").size());
            store.setCurrentPupil("小红");
            store.record("小红", worksheet(6, {{"12-5=", true}}));
            EXPECT_EQ("ok", store.integrityCheck());
        }
        EXPECT_EQ(SqliteStore::kVersion, rawVersion(path));
        EXPECT_EQ(SqliteStore::kApplicationId, rawInteger(path, "PRAGMA application_id")) << "marked as ours";
        SqliteStore store(path);
        EXPECT_EQ("小红", store.currentPupil());
        const auto answers = store.factAnswers("小红");
        ASSERT_EQ(row.answers + 1, answers.size());
        // Holds for both kinds of row: in an old file the first answer is the migrated 12-5, and
        // in a new one it is the 12-5 recorded a moment ago.
        EXPECT_EQ(Fact(12, '-', 5).code(), answers.front().fact);
        // Left out for new files, where 12-5 was answered once and right, so the book has no
        // mistake to show.
        if (row.answers) {
            EXPECT_EQ(std::vector<Fact>{Fact(12, '-', 5)}, bookFacts(store, "小红")) << "migrated answers count";
        }
    }
}

// Version 5 as released: marked as ours, a fact of 20 not yet counted.
const std::string kVersion5 = kVersion4 +
    "INSERT INTO answers(session, seq, problem, typed, right) VALUES (1, 3, '20-7=', '12', 0);"
    "PRAGMA application_id = 1802466675;"
    "PRAGMA user_version = 5;";

TEST_F(StoreFile, AFileOfTheLastVersionGetsItsFactsOfTwentyAndItsSheetsStayFirstGradings)
{
    // The 20-7 row was inserted without a fact, so it reaches the book only if opening the file
    // works the fact out. The session has no mark for corrections either, and has to read as a
    // first grading.
    rawSql(path, kVersion5);
    SqliteStore store(path);
    EXPECT_EQ((std::vector<Fact>{Fact(12, '-', 5), Fact(20, '-', 7)}), bookFacts(store, "小红"));
    const auto rows = store.exportRows("小红");
    ASSERT_EQ(1u, rows.size());
    EXPECT_FALSE(rows[0].correction);
    EXPECT_EQ(SqliteStore::kVersion, rawVersion(path));
}

// A sheet graded again is kept, but as a correction: it is no second
// worksheet of the day, its best is not the day's, and its answers are no
// answers for the book; it travels to the school server and back as one.
TEST_F(StoreFile, ACorrectionIsKeptButCountsForNothing)
{
    SqliteStore store(path);
    // The first grading has one right and 12-5 wrong; the second has both right. If the second
    // counted, the day would show two worksheets and a best of 2, and factAnswers would give four
    // answers.
    store.record("小红", worksheet(6, {{"12-5=", false}, {"3+4=", true}}));
    auto again = worksheet(6, {{"12-5=", true}, {"3+4=", true}});
    again.correction = true;
    store.record("小红", again);
    const auto days = store.dayTotals("小红", 6, 6);
    ASSERT_EQ(1u, days.size());
    EXPECT_EQ(1, days[0].worksheets);
    EXPECT_EQ(1, days[0].bestRight);
    EXPECT_EQ(2u, store.factAnswers("小红").size()) << "the first grading's two answers only";
    EXPECT_EQ(std::vector<Fact>{Fact(12, '-', 5)}, bookFacts(store, "小红"));
    const auto rows = store.exportRows("小红");
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ((std::vector<bool>{false, true}), (std::vector<bool>{rows[0].correction, rows[1].correction}));

    // The sheets were recorded under a typed name. Giving that pupil a roster id is what makes
    // them ready to send, so both turn up in unsent().
    store.addRosterPupil("小红", 42);
    const auto out = store.unsent(10);
    ASSERT_EQ(2u, out.size());
    EXPECT_TRUE(out[1].correction);
    // A second store plays another computer. It learns the pupil first, because mergePulled finds
    // the pupil by the roster id, and its count of one worksheet shows that the mark survived the
    // journey.
    SqliteStore other(path + ".other");
    other.addRosterPupil("小红", 42);
    other.mergePulled(42, out);
    EXPECT_EQ(1, other.dayTotals("小红", 6, 6).at(0).worksheets);
}

// Gives the first column of every row as text, with SQL NULL as the word "NULL". Each value is
// copied at once, since SQLite may free the text at the next step.
std::vector<std::string> rawColumn(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    std::vector<std::string> values;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        values.push_back(text ? text : "NULL");
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return values;
}

bool looksLikeUuid(const std::string& uid)
{
    // The length is checked first, so the fixed positions below are within the string.
    if (uid.size() != 36)
        return false;
    // Hyphens stand at 8, 13, 18 and 23 and hexadecimal digits elsewhere. The cast is needed
    // because isxdigit is undefined for negative values, which a plain char can hold.
    for (std::size_t i = 0; i < uid.size(); ++i)
        if ((i == 8 || i == 13 || i == 18 || i == 23) ? uid[i] != '-' : !std::isxdigit(static_cast<unsigned char>(uid[i])))
            return false;
    // Position 14 is the first digit of the third group and gives the UUID's version, 4 for random
    // ones, as in 0f6a3c1e-2b4d-4e5f-8a7b-9c0d1e2f3a4b.
    return uid[14] == '4';
}

// Rows of an older file get ids as new ones do, distinct and unsent; they
// travel once their pupil is on the school's roster.
TEST_F(StoreFile, MigratedSessionsGetDistinctIdsAndWaitForARosterPupil)
{
    // Version 3 has no uid column. Its sessions 1 and 2 belong to 小红 and session 3 to 李雷, and all
    // three must get an id from the migration.
    rawSql(path, kVersion3 +
                     "INSERT INTO sessions VALUES (2, 1, 1, 2000, 5, '1970-01-06 08:01:00', NULL, NULL, '300', '3', '60',"
                     " 4, 1, 40);"
                     "INSERT INTO pupils VALUES (2, '李雷');"
                     "INSERT INTO sessions VALUES (3, 2, 0, 3000, 5, '1970-01-06 08:02:00', 1000, '', NULL, NULL, NULL,"
                     " 0, 0, NULL);");
    SqliteStore store(path);
    store.record("小红", worksheet(6, {{"1+1=", true}}));
    // Read over a second connection while the store is open. In the order of session ids, uids[0]
    // to uids[2] are the migrated rows and uids[3] is the sheet just recorded.
    const auto uids = rawColumn(path, "SELECT uid FROM sessions ORDER BY id");
    ASSERT_EQ(4u, uids.size());
    EXPECT_EQ(4u, std::set<std::string>(uids.begin(), uids.end()).size()) << "distinct";
    for (const auto& uid : uids)
        EXPECT_TRUE(looksLikeUuid(uid)) << uid;
    EXPECT_EQ(0, store.unsentCount()) << "typed pupils' records stay here";
    EXPECT_TRUE(store.unsent(10).empty());

    store.addRosterPupil("小红", 77);
    // Two migrated sessions and the new sheet are 小红's. 李雷 is still a typed pupil, so session 3 is
    // not among them, and the third to be sent is uids[3].
    EXPECT_EQ(3, store.unsentCount());
    const auto out = store.unsent(10);
    ASSERT_EQ(3u, out.size());
    EXPECT_EQ(uids[0], out[0].uid) << "oldest first";
    EXPECT_EQ(77, out[0].rosterId);
    EXPECT_EQ((std::tuple{false, 1000LL, 5, std::string("1970-01-06 08:00:00")}),
              std::tuple(out[0].game, static_cast<long long>(out[0].at.epochMs), out[0].at.day, out[0].at.local));
    EXPECT_EQ(std::optional<std::int64_t>(60000), out[0].durationMs);
    // An empty topic and no topic are different values and must stay so on the way out: the sheet
    // has '' for its topic, and NULL for the speed and score that belong to games.
    EXPECT_EQ(std::optional<std::string>(""), out[0].topic);
    EXPECT_EQ(std::nullopt, out[0].speed);
    EXPECT_EQ(std::nullopt, out[0].score);
    ASSERT_EQ(3u, out[0].answers.size());
    EXPECT_EQ(std::optional<int>(Fact(12, '-', 5).code()), out[0].answers[0].fact) << "facts made by the migration";
    EXPECT_EQ(std::nullopt, out[0].answers[1].fact) << "the placeholder";
    EXPECT_EQ((std::tuple{2, std::string("0+0="), std::string("0"), true}),
              std::tuple(out[0].answers[2].seq, out[0].answers[2].problem, out[0].answers[2].typed,
                         out[0].answers[2].right));
    EXPECT_TRUE(out[1].game);
    EXPECT_EQ((std::tuple{std::optional<std::string>("300"), std::optional<std::string>("3"),
                          std::optional<std::string>("60"), std::optional<int>(40), 4, 1}),
              std::tuple(out[1].speed, out[1].count, out[1].seconds, out[1].score, out[1].right, out[1].wrong));
    EXPECT_EQ(uids[3], out[2].uid);
    EXPECT_EQ(1u, store.unsent(1).size());
}

TEST_F(StoreFile, SentSessionsLeaveTheOutboxAndStay)
{
    // One pupil of the roster with sheets on days 1 to 3 and one typed pupil with a single sheet,
    // which must not appear in any count of the outbox.
    SqliteStore store(path);
    store.addRosterPupil("王小明", 5);
    store.addPupil("typed");
    for (int day = 1; day <= 3; ++day)
        store.record("王小明", worksheet(day, {{"1+1=", true}}));
    store.record("typed", worksheet(1, {{"1+1=", true}}));
    const auto first = store.unsent(2);
    ASSERT_EQ(2u, first.size());
    // The third id belongs to no session here. It must be passed over without an error and without
    // keeping the other two from being marked.
    store.markSent({first[0].uid, first[1].uid, "00000000-0000-4000-8000-000000000000"});
    EXPECT_EQ(1, store.unsentCount());
    const auto rest = store.unsent(500);
    ASSERT_EQ(1u, rest.size());
    EXPECT_EQ(3, rest[0].at.day);
    EXPECT_EQ(3u, store.exportRows("王小明").size()) << "sent records are still shown";
    store.markSent({rest[0].uid});
    EXPECT_EQ(0, store.unsentCount());
    // A second connection reads the mark from the file, which shows that it was written there and
    // not merely remembered by the first store.
    SqliteStore reopened(path);
    EXPECT_EQ(0, reopened.unsentCount());
}

TEST_F(StoreFile, ARosterPupilTakesATypedNameOrIsRenamed)
{
    SqliteStore store(path);
    // The order matters: the record exists before the pupil has a roster id, and must become
    // sendable when addRosterPupil finds the name already taken by a typed pupil.
    store.record("小红", worksheet(1, {{"1+1=", true}}));
    store.addRosterPupil("小红", 9);
    EXPECT_EQ(1, store.unsentCount()) << "the typed pupil of that name took the id";
    // The same id under a new name is a rename. The id tells who the pupil is, so the records have
    // to follow to the new name.
    store.addRosterPupil("小红（一班）", 9);
    EXPECT_EQ((std::vector<std::string>{"小红（一班）"}), store.pupils()) << "renamed, not added";
    EXPECT_EQ(1u, store.exportRows("小红（一班）").size());
    store.addRosterPupil("小明", 10);
    try {
        // 小明 already belongs to id 10. The call must throw and change nothing, as the list checked
        // below shows; two ids cannot share one name.
        store.addRosterPupil("小明", 11);
        FAIL() << "two roster pupils under one name";
    } catch (const StoreError& error) {
        EXPECT_EQ(StoreError::Kind::Other, error.kind);
    }
    EXPECT_EQ((std::vector<std::string>{"小明", "小红（一班）"}), store.pupils());
}

// A pupil renamed keeps every record, the topic and this computer's choice;
// a pupil hidden leaves the list but not the records, and comes back when
// the name is chosen again.
TEST_F(StoreFile, APupilRenamedOrHiddenKeepsTheRecords)
{
    SqliteStore store(path);
    store.setCurrentPupil("李小红");
    store.record("李小红", worksheet(1, {{"7+8=", false}}));
    store.setPupilTopic("李小红", topicKey(Topic::CarryAdd));
    store.addPupil("张三");
    store.record("张三", worksheet(1, {{"1+1=", true}}));

    store.renamePupil("李小红", "李晓红");
    // The expected order is that of the characters' code points: 张 is U+5F20 and comes before 李,
    // U+674E.
    EXPECT_EQ((std::vector<std::string>{"张三", "李晓红"}), store.pupils());
    EXPECT_EQ("李晓红", store.currentPupil());
    EXPECT_EQ(std::vector<Fact>{Fact(7, '+', 8)}, bookFacts(store, "李晓红"));
    EXPECT_EQ(topicKey(Topic::CarryAdd), store.pupilTopic("李晓红"));
    EXPECT_TRUE(store.factAnswers("李小红").empty());
    // Two renames that must be refused: one to a name another pupil has, and one of a pupil who
    // does not exist.
    for (const auto& [from, to] : {std::pair{"李晓红", "张三"}, std::pair{"nobody", "某某"}}) {
        try {
            store.renamePupil(from, to);
            ADD_FAILURE() << from << " -> " << to;
        } catch (const StoreError& error) {
            EXPECT_EQ(StoreError::Kind::Other, error.kind);
        }
    }

    store.hidePupil("张三");
    EXPECT_EQ(std::vector<std::string>{"李晓红"}, store.pupils());
    EXPECT_EQ(2u, store.exportRows(std::nullopt).size()) << "a hidden pupil's records are kept";
    try {
        store.renamePupil("李晓红", "张三");
        ADD_FAILURE() << "a hidden pupil's name is still taken";
    } catch (const StoreError&) {
    }
    // Adding the hidden name again brings the same pupil back and does not make a new one, which
    // is why the old record is found under it below.
    store.addPupil("张三");
    EXPECT_EQ((std::vector<std::string>{"张三", "李晓红"}), store.pupils()) << "back on the list";
    EXPECT_EQ(1u, store.exportRows("张三").size());
}

// The topic a pupil chose; else, for a pupil whose records came from
// elsewhere, that of the latest sheet dealt from a topic.
TEST_F(StoreFile, APupilsTopicIsTheChoiceElseTheLatestSheets)
{
    SqliteStore store(path);
    EXPECT_EQ(std::nullopt, store.pupilTopic("小红")) << "no such pupil";
    store.addPupil("小红");
    EXPECT_EQ(std::nullopt, store.pupilTopic("小红")) << "no sheet, no choice";
    auto sheet = worksheet(1, {{"12-5=", true}});
    // A sheet carries the topic's name, while pupilTopic answers with its key, so the store has to
    // translate the one into the other.
    sheet.topic = topicName(Topic::BorrowSub);
    store.record("小红", sheet);
    auto review = worksheet(2, {{"7+8=", true}});
    // This text is no topic's name. Day 2 is later than day 1, yet the search goes on to the older
    // sheet.
    review.topic = "错题练习";
    store.record("小红", review);
    EXPECT_EQ(topicKey(Topic::BorrowSub), store.pupilTopic("小红")) << "the mistakes book's sheet is passed over";
    // The sheet's topic is empty, which stands for the default topic. Unlike the unknown name
    // above, it ends the search.
    store.record("小红", worksheet(3, {{"3-4=", true}}));
    EXPECT_EQ(topicKey(kDefaultTopic), store.pupilTopic("小红")) << "the usual rule's sheet names no topic";
    store.setPupilTopic("小红", topicKey(Topic::Within10));
    store.record("小红", sheet);
    EXPECT_EQ(topicKey(Topic::Within10), store.pupilTopic("小红")) << "the choice, whatever was dealt since";
    // 小明 is not in the file. The choice is dropped without an error, and no pupil is made to hold
    // it.
    store.setPupilTopic("小明", topicKey(Topic::Within10));
    EXPECT_EQ(std::nullopt, store.pupilTopic("小明"));
    EXPECT_EQ(std::vector<std::string>{"小红"}, store.pupils()) << "a topic adds no pupil";
}

// An older file that cannot be brought up to date is read as it is, its
// sheets first gradings, its pupils shown and without a chosen topic, and
// left byte for byte.
TEST_F(StoreFile, AnOlderFileThatCannotBeWrittenIsReadAsItIs)
{
    const bool root = geteuid() == 0;
    rawSql(path, kVersion5);
    // Root is not bound by file modes, so the reader gives up root for the account 65534. The
    // folder and the file are handed to that account first, so that the reader owns what it opens,
    // as in a run without root.
    if (root) {
        ASSERT_EQ(0, chown(dir.c_str(), 65534, 65534));
        ASSERT_EQ(0, chown(path.c_str(), 65534, 65534));
    }
    ASSERT_EQ(0, chmod(path.c_str(), 0444));
    // With the folder closed to writing as well, no journal can be made beside the file.
    ASSERT_EQ(0, chmod(dir.c_str(), 0555));
    const std::string before = readAll(path);
    Child reader({"read", path, "小红"});
    // The file has four answers but two with a fact: the placeholder has none, and that of 20-7 is
    // filled in by the migration, which cannot be written here. The sheet's empty topic reads as
    // the default one.
    EXPECT_EQ("readonly=1 pupils=1 rows=1 corrections=0 answers=2 topic=" + topicKey(kDefaultTopic), reader.line());
    EXPECT_EQ(0, reader.wait());
    EXPECT_EQ(before, readAll(path));
}

// A room computer's disk is restored overnight: its history comes back from
// the server, and what it still holds is not doubled.
TEST_F(StoreFile, PulledSessionsAreMergedOnceAsSent)
{
    std::vector<OutgoingSession> pulled;
    {
        // A store on another path stands for the computer the records were made on. Its unsent
        // sessions are used as what the server would return, which gives them real ids and all
        // their fields.
        SqliteStore elsewhere(dir + "/elsewhere.sqlite");
        elsewhere.addRosterPupil("小红", 3);
        elsewhere.record("小红", worksheet(7, {{"7+8=", false}, {"题目", false}}));
        GameRecord game{{8 * 86'400'000LL, 8, "1970-01-09 08:00:00"}, "300", "3", "60", 1, {}, {"99"}};
        game.problems = {{"1+1=", true, 800}};
        elsewhere.record("小红", game);
        pulled = elsewhere.unsent(10);
    }
    ASSERT_EQ(2u, pulled.size());
    SqliteStore store(path);
    store.addRosterPupil("小红", 3);
    store.record("小红", worksheet(9, {{"2+2=", true}}));
    store.mergePulled(3, pulled);
    // The same sessions a second time must add nothing: two pulled and one of its own stay three.
    store.mergePulled(3, pulled);
    EXPECT_EQ(3u, store.exportRows("小红").size());
    EXPECT_EQ(1, store.unsentCount()) << "only this computer's own record is unsent";
    const auto answers = store.factAnswers("小红");
    // The sheet's 7+8, the game's 1+1 and this store's own 2+2. The own record was written first
    // but is of day 9, so finding day 7 in front shows that answers are ordered by the sessions'
    // time and not by when they came into the file.
    ASSERT_EQ(3u, answers.size());
    EXPECT_EQ((std::tuple{Fact(7, '+', 8).code(), 7, false}), std::tuple(answers[0].fact, answers[0].day, answers[0].game));
    EXPECT_EQ((std::tuple{true, 800LL}), std::tuple(answers[1].game, static_cast<long long>(answers[1].ms)));
    EXPECT_EQ(std::vector<Fact>{Fact(7, '+', 8)}, bookFacts(store, "小红"));
    try {
        // No pupil here has roster id 4. The sessions must be refused and not put under some other
        // pupil.
        store.mergePulled(4, pulled);
        FAIL() << "merged into nobody";
    } catch (const StoreError& error) {
        EXPECT_EQ(StoreError::Kind::Other, error.kind);
    }
}

TEST_F(StoreFile, ADamagedFileIsKeptAsideAndANewOneStarted)
{
    std::string garbage(8192, '\0');
    // A fixed seed, so every run tests the same bytes. They fill two pages, header included, and
    // the open itself finds that this is no database.
    std::mt19937 random(7);
    for (auto& c : garbage)
        c = static_cast<char>(random());
    // The same damage twice on one path. The second file needs a name of its own, since taking
    // ".damaged" again would destroy the first one kept.
    for (const char* aside : {".damaged", ".damaged-2"}) {
        { std::ofstream(path, std::ios::binary) << garbage; }
        SqliteStore store(path);
        EXPECT_EQ(path + aside, store.keptAside());
        EXPECT_EQ(garbage, readAll(path + aside)) << "kept byte for byte";
        store.record("小红", worksheet(1, {{"1+1=", true}}));
        EXPECT_EQ(1u, store.exportRows(std::nullopt).size());
    }
    // The new file of the last round is sound, so opening it sets nothing aside, which keptAside()
    // reports as an empty string.
    SqliteStore sound(path);
    EXPECT_EQ("", sound.keptAside());
}

TEST_F(StoreFile, AFileOfANewerVersionIsLeftAlone)
{
    { SqliteStore(path).record("小红", worksheet(1, {{"1+1=", true}})); }
    // One past the version this program writes, so the test still holds when kVersion is raised.
    rawSql(path, "PRAGMA user_version = " + std::to_string(SqliteStore::kVersion + 1));
    const std::string before = readAll(path);
    try {
        SqliteStore store(path);
        FAIL() << "opened";
    } catch (const StoreError& error) {
        EXPECT_EQ(StoreError::Kind::Newer, error.kind);
        // The message has to name the file, so that whoever reads it knows which one is meant.
        EXPECT_NE(std::string::npos, std::string(error.what()).find(path));
    }
    EXPECT_EQ(before, readAll(path));
    EXPECT_FALSE(fs::exists(path + ".damaged"));
}

// Permissions bind no root, so the probe becomes nobody first when run as root.
TEST_F(StoreFile, AReadOnlyFileIsReadAndAMissingFolderReported)
{
    { SqliteStore(path).record("小红", worksheet(1, {{"1+1=", true}})); }
    ASSERT_EQ(0, chmod(path.c_str(), 0444));
    ASSERT_EQ(0, chmod(dir.c_str(), 0555));
    const std::string before = readAll(path);
    {
        // The probe runs in its own process and is expected to print three lines here: how the
        // file opened and how many pupils it shows, what cannot be written, and how an attempt to
        // record ended.
        Child probe({"probe", path});
        EXPECT_EQ("opened readonly=1 pupils=1", probe.line());
        EXPECT_EQ("unwritable " + dir, probe.line());
        EXPECT_EQ("error readonly", probe.line());
        EXPECT_EQ(0, probe.wait());
    }
    {
        // The folder does not exist, so there is no file to read either: no "opened" line comes
        // first, just the error.
        Child probe({"probe", dir + "/missing/records.sqlite"});
        EXPECT_EQ("error readonly", probe.line());
    }
    EXPECT_EQ(before, readAll(path));
}

int modeOf(const std::string& path)
{
    // The mask keeps the permission bits and drops the file type: 0100600 for a regular file
    // becomes 0600. A missing file gives -1, which equals no mode.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The usual umask, whatever the test runner had.
class Umask {
public:
    // umask sets the new mask and returns the old one, which the destructor puts back. The mask
    // belongs to the whole process, so it also governs the files SQLite makes.
    explicit Umask(mode_t mask) : old_(umask(mask)) {}
    ~Umask() { umask(old_); }

private:
    mode_t old_;
};

// Another account on the computer must not read the pupils' names: SQLite
// gives the -wal and -shm the records file's mode, so the file is made
// private before they exist.
TEST_F(StoreFile, TheFileAndItsJournalsAreForThisAccountOnly)
{
    // With 022 a new file would by default be readable by everyone, so 0600 can be reached only if
    // the store sets it.
    const Umask usual(022);
    struct Row {
        const char* name;
        int before; // the file's mode before the open, or 0 for no file
        int after;
    } rows[] = {
        {"a new file", 0, 0600},
        {"a file made by an earlier release", 0644, 0600},
        {"a file open to everyone", 0666, 0600},
        {"a read-only file keeps its owner's read", 0444, 0400},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(path);
        // The file is made by a store and then given the mode to be tested, so its contents are
        // sound and the mode is the one thing that differs between the rows.
        if (row.before) {
            { SqliteStore(path).addPupil("小红"); }
            ASSERT_EQ(0, chmod(path.c_str(), row.before));
        }
        SqliteStore store(path);
        // Asks the store and not the row, because root may write a 0444 file all the same. The
        // journals are checked while this store is open, since SQLite removes them when the last
        // connection closes.
        if (!store.readOnly()) {
            store.record("小红", worksheet(1, {{"1+1=", true}}));
            ASSERT_TRUE(fs::exists(path + "-wal") && fs::exists(path + "-shm"));
        }
        EXPECT_EQ(row.after, modeOf(path));
        for (const char* suffix : {"-wal", "-shm"})
            if (fs::exists(path + suffix))
                EXPECT_EQ(row.after, modeOf(path + suffix)) << suffix;
    }
}

TEST_F(StoreFile, APrivateFolderIsMadeForThisAccountOnly)
{
    const Umask usual(022);
    const std::string existing = dir + "/existing";
    ASSERT_EQ(0, mkdir(existing.c_str(), 0755));
    // One call makes both missing levels. Each has to be 0700, although the umask of 022 would
    // leave a plain mkdir 0755.
    EXPECT_TRUE(makePrivateFolder(existing + "/kousuan/data"));
    for (const std::string folder : {existing + "/kousuan", existing + "/kousuan/data"})
        EXPECT_EQ(0700, modeOf(folder)) << folder;
    EXPECT_EQ(0755, modeOf(existing)) << "a parent that was there is not ours to change";
    EXPECT_FALSE(makePrivateFile(existing));
    EXPECT_EQ(0755, modeOf(existing)) << "a folder where a file should be is no file to change";
    EXPECT_TRUE(makePrivateFolder(existing));
    EXPECT_EQ(0700, modeOf(existing)) << "the data folder itself is tightened";
    { std::ofstream(path) << "x"; }
    EXPECT_FALSE(makePrivateFolder(path + "/under-a-file"));
    EXPECT_FALSE(makePrivateFolder(path));
}

// A run on a read-only records file leaves a -shm and a -wal with the file's
// mode (0444, or 0400 once the file is private); when the file was writable again, every later run opened them
// for reading only and recorded nothing. Both runs are nobody's when the
// test is root, so that the modes really bind.
TEST_F(StoreFile, AJournalLeftReadOnlyByAReadOnlyRunDoesNotStopTheNextRun)
{
    const bool root = geteuid() == 0;
    struct Row {
        const char* name;
        std::vector<const char*> stale; // what the read-only run leaves, the rest removed
        bool releaseBefore;             // the file as the release before left it, read as it is
    } rows[] = {
        {"-wal and -shm", {"-wal", "-shm"}, false},
        {"-wal and -shm of a file of the release before", {"-wal", "-shm"}, true},
        {"-shm only", {"-shm"}, false},
        {"-wal only", {"-wal"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(path);
        // The version 4 file has one session of 小红 and so has the file made by the store, so the
        // counts below hold for both.
        if (row.releaseBefore)
            rawSql(path, kVersion4);
        else
            SqliteStore(path).record("小红", worksheet(1, {{"1+1=", true}}));
        if (root)
            ASSERT_EQ(0, chown(dir.c_str(), 65534, 65534));
        ASSERT_EQ(0, root ? chown(path.c_str(), 65534, 65534) : 0);
        // The file is read-only but the folder stays writable, so that the reading run can make
        // the journals this test is about.
        ASSERT_EQ(0, chmod(path.c_str(), 0444));
        {
            // One line is read, and the end of the block kills and reaps the probe if it is still
            // running. Nothing has the file open when its journals are arranged below.
            Child reader({"probe", path});
            EXPECT_EQ("opened readonly=1 pupils=1", reader.line());
        }
        for (const char* suffix : {"-wal", "-shm"}) {
            // The suffix is made a std::string so that the texts are compared; two char pointers
            // would be compared by address.
            const bool stale = std::find(row.stale.begin(), row.stale.end(), std::string(suffix)) != row.stale.end();
            if (!stale) {
                fs::remove(path + suffix);
                continue;
            }
            // Also fails when the journal is missing: modeOf then gives -1, which has every bit
            // set, so the result is 0200 and not 0.
            ASSERT_EQ(0, modeOf(path + suffix) & 0200) << suffix << " as the read-only run left it";
            ASSERT_EQ(0, chmod((path + suffix).c_str(), 0444)) << "as the release before left it";
        }
        ASSERT_EQ(0, chmod(path.c_str(), 0644));
        Child writer({"probe", path});
        EXPECT_EQ("opened readonly=0 pupils=1", writer.line());
        EXPECT_EQ("recorded", writer.line());
        EXPECT_EQ(0, writer.wait());
        SqliteStore store(path);
        // The session from before and the one the second probe recorded. The mark checked next
        // shows that a version 4 file was also migrated once it could be written.
        EXPECT_EQ(2u, store.exportRows(std::nullopt).size());
        EXPECT_EQ(SqliteStore::kApplicationId, rawInteger(path, "PRAGMA application_id"));
    }
}

// A -shm of another account (a run as root) cannot be mended: the file says
// so, and blames the -shm, not the records file or its folder.
TEST_F(StoreFile, AJournalOfAnotherAccountIsNamedAsWhatCannotBeWritten)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to leave a -shm of another account";
    { SqliteStore(path).record("小红", worksheet(1, {{"1+1=", true}})); }
    // The folder and the records file go to the account the probe runs as. The -shm is made after
    // this and so stays root's, which that account can neither write nor change the mode of.
    ASSERT_EQ(0, chown(dir.c_str(), 65534, 65534));
    ASSERT_EQ(0, chown(path.c_str(), 65534, 65534));
    { std::ofstream(path + "-shm", std::ios::binary) << std::string(32768, '\0'); }
    ASSERT_EQ(0, chmod((path + "-shm").c_str(), 0444));
    Child probe({"probe", path});
    EXPECT_EQ("opened readonly=1 pupils=1", probe.line());
    EXPECT_EQ("unwritable " + path + "-shm", probe.line());
    EXPECT_EQ("error readonly", probe.line());
    EXPECT_EQ(0, probe.wait());
    EXPECT_EQ(0444, modeOf(path + "-shm")) << "not ours to change";
}

// Thirty rows a sheet, so 400 days give 12,000 answers, enough to spread the table over many
// pages. The remainders keep both operands below 20, and every third row is right, ten to a sheet.
WorksheetRecord bigWorksheet(int day)
{
    WorksheetRecord record = worksheet(day, {});
    for (int row = 0; row < 30; ++row)
        record.rows.push_back({std::to_string(row % 20) + "+" + std::to_string(day % 20) + "=", "1", row % 3 == 0});
    return record;
}

// The page size the tests below count with: a page's number, from 0, times this is its byte offset
// in the file.
constexpr int kPage = 4096;

// The pages of the file at `path` (besides the header's) that `call` writes
// whatever its random parts (a session's uid lands on a page of the uid
// index of its own): those written in each of two tries on copies.
std::set<std::int64_t> pagesAlwaysWritten(const std::string& path, const std::function<void(SqliteStore&)>& call)
{
    // The original is read but never written; each try works on a fresh copy, so both start from
    // the same state.
    const std::string before = readAll(path);
    std::set<std::int64_t> always;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string copy = path + ".try";
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
        {
            SqliteStore store(copy);
            call(store);
        } // the last connection's close writes the journal back into the file
        const std::string after = readAll(copy);
        std::set<std::int64_t> written;
        // Page 0 is left out because the header changes with any write. Pages added at the end are
        // left out too, since the loop stops at the old size: what is wanted are pages already
        // there, which can be damaged beforehand.
        for (std::size_t page = 1; page < before.size() / kPage; ++page)
            if (before.compare(page * kPage, kPage, after, page * kPage, kPage) != 0)
                written.insert(static_cast<std::int64_t>(page));
        // The first try gives the candidates and the second strikes out those it did not write.
        // What remains does not depend on where a random id happened to land.
        if (attempt == 0)
            always = written;
        else
            std::erase_if(always, [&](std::int64_t page) { return !written.count(page); });
        fs::remove(copy);
    }
    return always;
}

// The page (counted from 0) in the middle of the leaves of `table`, which a
// read of all its rows reads whatever else the file holds where.
std::int64_t middleLeafOf(const std::string& path, const std::string& table)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    // dbstat is there only if SQLite was built with it. Without it the prepare fails, no row is
    // read and the result is -1, which the callers' check for a page above 0 turns into a test
    // failure.
    sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = 'leaf' ORDER BY pageno", -1,
                       &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::int64_t> leaves;
    // dbstat counts pages from 1, while the offsets here count from 0.
    while (sqlite3_step(stmt) == SQLITE_ROW)
        leaves.push_back(sqlite3_column_int64(stmt, 0) - 1);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return leaves.empty() ? -1 : leaves[leaves.size() / 2];
}

// One page overwritten inside a sound file: the header and schema are whole,
// so the open cannot see it. The call that reads the page finds it; the file
// is then kept aside as at open, and what follows goes into a new file.
TEST_F(StoreFile, DamageFoundAfterTheOpenIsKeptAsideAndRecordsGoOn)
{
    // `writtenPage` chooses how the page to damage is found, so that the call is sure to come upon
    // it. `rowsInNewFile` is 0 after a read, and 1 after a record, which must be in the new file
    // even though the call throws.
    struct Row {
        const char* name;
        bool writtenPage; // a page the call writes, else a middle page of the answers
        std::function<void(SqliteStore&)> call;
        std::size_t rowsInNewFile;
    } rows[] = {
        {"a read of every answer", false, [](SqliteStore& s) { s.factAnswers("小红"); }, 0},
        {"a read of the outbox", false, [](SqliteStore& s) { s.unsent(1000); }, 0},
        {"a record on a page it is written to", true,
         [](SqliteStore& s) { s.record("小红", worksheet(500, {{"1+1=", true}})); }, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Leftovers of the row before would change the result: with its ".damaged" still there,
        // this row's file would be kept under another name.
        for (const auto& entry : fs::directory_iterator(dir))
            fs::remove(entry.path());
        {
            SqliteStore store(path);
            store.addRosterPupil("小红", 1);
            store.batch([&] {
                for (int day = 0; day < 400; ++day)
                    store.record("小红", bigWorksheet(day));
            });
        }
        const auto pages = static_cast<std::int64_t>(fs::file_size(path) / kPage);
        ASSERT_GT(pages, 50);
        // A leaf in the middle lies away from the header and the schema, and both reads go through
        // all the answers, so they must meet it.
        std::int64_t target = middleLeafOf(path, "answers");
        ASSERT_GT(target, 0);
        if (row.writtenPage) {
            // Found on copies before the damage is done. A page the record did not touch could
            // stay damaged without the call ever noticing.
            const auto written = pagesAlwaysWritten(path, row.call);
            ASSERT_FALSE(written.empty()) << "the call writes no page of the file but its header";
            target = *written.rbegin();
        }
        {
            // Opened for reading and writing both, because writing alone would empty the file
            // first. One page changes and the size stays the same.
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(target * kPage);
            std::mt19937 random(3);
            for (int i = 0; i < kPage; ++i)
                file.put(static_cast<char>(random()));
        }
        const std::string damaged = readAll(path);

        SqliteStore store(path);
        EXPECT_EQ("", store.keptAside()) << "the open cannot see it";
        // The call throws even when its record was saved in the new file, so the exception tells
        // of the file set aside and does not mean that the record is lost.
        try {
            row.call(store);
            FAIL() << "the damage was not found";
        } catch (const StoreError& error) {
            EXPECT_EQ(StoreError::Kind::KeptAside, error.kind) << error.what();
            EXPECT_EQ(path + ".damaged", error.keptAside);
        }
        EXPECT_EQ(path + ".damaged", store.keptAside());
        EXPECT_TRUE(damaged == readAll(path + ".damaged")) << "kept byte for byte";
        EXPECT_EQ(row.rowsInNewFile, store.exportRows(std::nullopt).size()) << "a record that found it is not lost";
        // The same store goes on without being opened again. The new file has one answer if the
        // damage was found by a record, and none after a read.
        EXPECT_TRUE(store.factAnswers("小红").size() <= 1) << "said once: the new file reads";
        store.record("小红", worksheet(501, {{"2+2=", true}}));
        SqliteStore reopened(path);
        EXPECT_EQ("", reopened.keptAside());
        // One more than before, for the sheet of day 501, read over a second connection while the
        // first is still open.
        EXPECT_EQ(row.rowsInNewFile + 1, reopened.exportRows(std::nullopt).size());
        EXPECT_EQ("ok", reopened.integrityCheck());
        EXPECT_EQ(0600, modeOf(path));
    }
}

// The sender has a connection of its own, as has a second copy: when one of
// them sets the damaged file aside, the other's records go into the new file.
TEST_F(StoreFile, AFileSetAsideByAnotherConnectionGetsNoMoreRecords)
{
    {
        SqliteStore store(path);
        store.batch([&] {
            for (int day = 0; day < 400; ++day)
                store.record("小红", bigWorksheet(day));
        });
    }
    // A page of the answers, which the first call reads.
    const std::int64_t page = middleLeafOf(path, "answers");
    ASSERT_GT(page, 0);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(page * kPage);
        file << std::string(kPage, '\x5A');
    }
    struct Row {
        const char* name;
        std::function<void(SqliteStore&)> then; // the other connection's next call
    } rows[] = {
        {"a record", [](SqliteStore& s) { s.record("小红", worksheet(1, {{"1+1=", true}})); }},
        {"a read that would find the damage too",
         [](SqliteStore& s) {
             EXPECT_TRUE(s.factAnswers("小红").empty()) << "read from the new file";
             s.record("小红", worksheet(1, {{"1+1=", true}}));
         }},
    };
    // Building the file is slow, so it is made and damaged once, and each row starts from these
    // bytes.
    const std::string damaged = readAll(path);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto& entry : fs::directory_iterator(dir))
            fs::remove(entry.path());
        { std::ofstream(path, std::ios::binary) << damaged; }
        // Both connections are open on the damaged file before either meets the bad page. When the
        // sender moves it aside, `window` still has the old file open under a path that now leads
        // to a new one.
        SqliteStore sender(path);
        SqliteStore window(path);
        try {
            sender.factAnswers("小红");
            FAIL() << "the damage was not found";
        } catch (const StoreError& error) {
            ASSERT_EQ(StoreError::Kind::KeptAside, error.kind) << error.what();
        }
        // `window` has to notice the change before it reads or writes. Otherwise its record would
        // go into the file set aside, or its own finding of the damage would set the sound new
        // file aside as ".damaged-2".
        row.then(window);
        EXPECT_TRUE(damaged == readAll(path + ".damaged")) << "kept byte for byte";
        EXPECT_FALSE(fs::exists(path + ".damaged-2")) << "the new file is not set aside";
        EXPECT_EQ(1u, SqliteStore(path).exportRows(std::nullopt).size());
        // The sender, too, goes on in the new file and sees the record the other connection made
        // there.
        EXPECT_EQ(1u, sender.exportRows(std::nullopt).size());
    }
}

// A records path that leads to another program's database: not a byte of it
// changes, no journal is left beside it, and nothing is kept aside.
TEST_F(StoreFile, AnotherProgramsDatabaseIsLeftByteForByte)
{
    const std::string kTheirs = "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"
                                "INSERT INTO notes(body) VALUES ('买牛奶');";
    // Each row differs from a file of ours in one respect: the tables, the application id, or the
    // two together with the version. The last has our tables but claims version 5, and files of
    // that version carry our application id, which this one lacks.
    struct Row {
        const char* name;
        std::string sql;
    } rows[] = {
        {"tables of its own", kTheirs},
        {"tables of its own in WAL mode", kTheirs + "PRAGMA journal_mode = WAL;"},
        {"its own application id", kTheirs + "PRAGMA application_id = 1196444487;"},
        {"our tables under its application id", kVersion3 + "PRAGMA application_id = 1196444487;"},
        {"a version number like ours with its own tables", kTheirs + "PRAGMA user_version = 3;"},
        {"our tables and more of its own", kVersion3 + kTheirs},
        {"a version of ours past the last unmarked one", kVersion4 + "PRAGMA user_version = 5;"},
    };
    const Umask usual(022);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto& entry : fs::directory_iterator(dir))
            fs::remove(entry.path());
        rawSql(path, row.sql);
        // A mode the store would tighten on a file of its own. It must still be 0644 afterwards,
        // which shows that the file is recognised before its permissions are touched.
        ASSERT_EQ(0, chmod(path.c_str(), 0644));
        const std::string before = readAll(path);
        try {
            SqliteStore store(path);
            FAIL() << "opened";
        } catch (const StoreError& error) {
            EXPECT_EQ(StoreError::Kind::Foreign, error.kind) << error.what();
        }
        // Compared inside EXPECT_TRUE so that a failure does not print the whole binary file.
        EXPECT_TRUE(before == readAll(path)) << "changed";
        EXPECT_EQ(0644, modeOf(path));
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(std::vector<std::string>{"records.sqlite"}, left);
    }
}

TEST_F(StoreFile, AFullDiskLosesOnlyTheRecordBeingWritten)
{
    { SqliteStore(path).addPupil("小红"); }
    // A count of 0 lets the writer go on without end, as in the kill test. The further argument,
    // 384 * 1024 = 393,216, is what makes this run end by itself with an error of a full disk.
    Child writer({"write", path, "小红", "0", std::to_string(384 * 1024)});
    std::set<std::int64_t> committed;
    std::string last;
    while (auto line = writer.line()) {
        last = *line;
        // rfind from position 0 asks whether the line begins with the text. Any line that is not
        // an error is the id of a record the writer reports as committed.
        if (last.rfind("error", 0) != 0)
            committed.insert(std::stoll(last));
    }
    // The wait status of exit code 3, that is 768. The last line is printed with it if the writer
    // ended in another way.
    EXPECT_EQ(3 << 8, writer.wait()) << last;
    EXPECT_EQ(0u, last.rfind("error full", 0)) << last;
    EXPECT_GT(committed.size(), 10u);
    SqliteStore store(path);
    EXPECT_EQ("ok", store.integrityCheck());
    // Equal and not merely included: the record that failed must have left no session behind, and
    // none reported may be missing.
    EXPECT_EQ(committed, idsIn(store));
    store.record("小红", worksheet(1, {{"1+1=", true}}));
}

TEST_F(StoreFile, AKillAtAnyMomentLosesAtMostTheRecordBeingWritten)
{
    { SqliteStore(path).addPupil("小红"); }
    std::mt19937 random(20);
    std::set<std::int64_t> committed;
    for (int round = 0; round < 100; ++round) {
        Child writer({"write", path, "小红", "0"});
        // One to four lines, so that the kill comes at different points of the writer's run. The
        // seed is fixed, but the exact moment still varies with the timing.
        const int lines = 1 + static_cast<int>(random() % 4);
        for (int n = 0; n < lines; ++n) {
            const auto line = writer.line();
            ASSERT_TRUE(line) << "round " << round;
            committed.insert(std::stoll(*line));
        }
        writer.killNow(); // while it writes the next one
        // Waiting first makes sure the writer is dead. What it had printed stays in the pipe, so
        // the loop below reads the rest and then comes to an end.
        EXPECT_TRUE(WIFSIGNALED(writer.wait()));
        // It may have run ahead of what was read: every line it printed counts.
        while (const auto line = writer.line())
            committed.insert(std::stoll(*line));
        SqliteStore store(path);
        const auto ids = idsIn(store);
        // Every id ever printed, in this round or an earlier one, must be in the file. The next
        // line sets the other bound.
        ASSERT_TRUE(std::includes(ids.begin(), ids.end(), committed.begin(), committed.end())) << "round " << round;
        // A kill can fall between the commit and the printing of its id, leaving one session in
        // the file that is not in `committed`. These add up over the rounds: one at most after
        // round 0, and 100 after round 99.
        ASSERT_LE(ids.size(), committed.size() + round + 1) << "a record per kill at most committed unprinted";
    }
    SqliteStore store(path);
    EXPECT_EQ("ok", store.integrityCheck());
}

// Turning a new file to WAL needs it whole. When two copies start on a new
// file at once, both read it and both ask; SQLite makes the second give way
// at once (waiting would be a deadlock), without its busy handler: that open
// failed with "database is locked".
TEST_F(StoreFile, TwoCopiesOpeningANewFileAtOnceBothOpenIt)
{
    // Each round takes a new file name, because the clash can happen only while a file is being
    // made.
    for (int round = 0; round < 100; ++round) {
        const std::string file = dir + "/new-" + std::to_string(round) + ".sqlite";
        std::atomic<int> ready{0};
        std::string errors[2];
        auto open = [&](int n) {
            // Each thread reports itself and spins until both have, so that the two opens begin as
            // nearly together as possible. Sleeping or starting one after the other would seldom
            // make them meet.
            ++ready;
            while (ready < 2) {
            }
            try {
                SqliteStore store(file);
                store.addPupil(n ? "小红" : "李雷");
            } catch (const StoreError& error) {
                // Each thread writes its own element and the test reads both after the joins, so
                // no lock is needed.
                errors[n] = error.what();
            }
        };
        std::thread first(open, 0), second(open, 1);
        first.join();
        second.join();
        ASSERT_EQ("", errors[0] + errors[1]) << "round " << round;
        SqliteStore store(file);
        EXPECT_EQ((std::vector<std::string>{"小红", "李雷"}), store.pupils()) << "round " << round;
    }
}

TEST_F(StoreFile, TwoCopiesWritingAtOnceLoseNothing)
{
    constexpr int kEach = 150;
    std::set<std::int64_t> committed;
    {
        // Both writers run from here on, and neither finds a file made beforehand. The first is
        // read to its end before the second, whose lines wait in its own pipe meanwhile.
        Child first({"write", path, "小红", std::to_string(kEach)});
        Child second({"write", path, "李雷", std::to_string(kEach)});
        for (Child* writer : {&first, &second}) {
            while (auto line = writer->line()) {
                ASSERT_NE(0u, line->rfind("error", 0)) << *line;
                committed.insert(std::stoll(*line));
            }
            EXPECT_EQ(0, writer->wait());
        }
    }
    // Two times 150 distinct ids. If both writers had been given the same id for a record, the set
    // would hold fewer than 300.
    EXPECT_EQ(2u * kEach, committed.size());
    SqliteStore store(path);
    EXPECT_EQ(committed, idsIn(store));
    EXPECT_EQ(static_cast<std::size_t>(kEach), store.exportRows("李雷").size());
    EXPECT_EQ("ok", store.integrityCheck());
}

} // namespace
