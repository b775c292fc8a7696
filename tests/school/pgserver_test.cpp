// The pupil computer against a real PostgreSQL of the test's own, set up as
// a school's: TLS verified against the school's CA, the room login and its
// row security, refusals, a server killed under a running sender, and a
// pupil computer killed while it sends.
#include "records/fact.h"
#include "records/sqlitestore.h"
#include "certs.h"
#include "school/pgserver.h"
#include "school/roommodule.h"
#include "school/sender.h"
#include "schoolcluster.h"
#include "schooltest.h"
#include "silentport.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <dlfcn.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <set>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace kousuan;
using namespace kousuan::school;
using records::SqliteStore;
using Link = SyncState::Link;
using Kind = ServerError::Kind;

// Reads the uids with a SQLite connection of its own, so the check does not lean on the store
// being tested. The tests compare this sorted list as a whole with the server's ids, so a record
// that is missing, extra or stored twice makes the two unequal.
std::vector<std::string> localUids(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT uid FROM sessions ORDER BY uid", -1, &stmt, nullptr);
    std::vector<std::string> uids;
    // SQLite's text pointer is good only until the next step, so each uid is copied into its own
    // string here.
    while (sqlite3_step(stmt) == SQLITE_ROW)
        uids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    // The statement goes before the connection: sqlite3_close refuses to close while a statement
    // is still open on it.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return uids;
}

// Each test gets a school server and a records file of its own. The recorders of states and
// rosters are members, while senders are locals of the test bodies, so a sender is gone before the
// objects its callbacks write to.
class SchoolServerTest : public test::RecordsDir {
protected:
    // Takes the records file from path at the moment of the call, so a test that switches to
    // another file must change path first.
    std::unique_ptr<Sender> start(PgConfig config, SenderTiming timing = fast())
    {
        return std::make_unique<Sender>(path, std::make_unique<PgServer>(std::move(config)), states.callback(),
                                        rosters.callback(), timing);
    }
    static SenderTiming fast()
    {
        return {std::chrono::milliseconds(20), std::chrono::milliseconds(200), std::chrono::hours(1), 500};
    }

    SchoolCluster school;
    test::States states;
    test::Answers rosters;
};

// Two sessions are written before any sender exists, sent, checked column by column on the server,
// and then pulled into an empty second file that must come out equal to the first.
TEST_F(SchoolServerTest, SendsAndPullsThroughVerifiedTls)
{
    // The id the server gives the pupil is what ties the local name to the server's row; the local
    // store gets it through addRosterPupil.
    const auto pupil = school.addPupil("一年级1班", "小红");
    school.addPupil("一年级1班", "李雷");
    school.addPupil("一年级2班", "王小明");
    {
        // The store is closed again before the sender starts, so the sender has to find the
        // waiting records in the file by itself: nothing pokes it here.
        SqliteStore store(path);
        store.addRosterPupil("小红", pupil);
        store.record("小红", test::worksheet(1, 3));
        // One problem answered right, one wrong, and an answer 99 that fits no problem: the server
        // must show right 1 and wrong 1, yet hold three answer rows for this game.
        records::GameRecord game{{1'700'000'100'000, 20001, "2024-10-05 09:00:00"}, "300", "3", "60", 2, {}, {"99"}};
        game.problems = {{"7+8=", true, 900}, {"1+1=", false, 0}};
        store.record("小红", game);
    }
    {
        // "localhost" is ::1 first, where nothing listens, then 127.0.0.1.
        auto sender = start(school.room("localhost"));
        ASSERT_TRUE(states.waitFor({Link::Online, 0, ""})) << school.cluster().log();
        sender->fetchRoster();
        const auto roster = rosters.next();
        ASSERT_TRUE(roster && roster->ok);
        ASSERT_EQ(2u, roster->classes.size());
        EXPECT_EQ("一年级1班", roster->classes[0].name);
        ASSERT_EQ(2u, roster->classes[0].pupils.size());
        const auto& pupils = roster->classes[0].pupils;
        // Looked up by name, so that the check does not depend on the order of pupils within a
        // class.
        const auto red = std::find_if(pupils.begin(), pupils.end(), [](const RosterPupil& p) { return p.name == "小红"; });
        ASSERT_NE(pupils.end(), red);
        EXPECT_EQ(pupil, red->id);
        ASSERT_EQ(1u, roster->classes[1].pupils.size());
        EXPECT_EQ("王小明", roster->classes[1].pupils[0].name);
    }
    EXPECT_EQ(localUids(path), school.sessionIds());
    EXPECT_EQ(6, school.answerCount()) << "3 rows, 2 problems and an unmatched answer";
    const auto game = school.sql("SELECT computer, game, speed, count, seconds, score, \"right\", wrong, duration_ms"
                                 " FROM kousuan.sessions WHERE game");
    ASSERT_EQ(1u, game.rows.size());
    // A boolean column fetched by itself arrives as t, and the game has no duration, which must
    // reach the server as NULL and not as 0.
    EXPECT_EQ((std::vector<std::string>{"机房-07", "t", "300", "3", "60", "2", "1", "1", "NULL"}),
              (std::vector<std::string>{game.value(0, 0), game.value(0, 1), game.value(0, 2), game.value(0, 3),
                                        game.value(0, 4), game.value(0, 5), game.value(0, 6), game.value(0, 7),
                                        game.value(0, 8)}));
    // Joined to text with ||, a boolean reads true and not t. The fact number must be the one the
    // local code gives 7+8, since both sides store facts by that code.
    EXPECT_EQ("7+8=|true|900|" + std::to_string(records::Fact(7, '+', 8).code()),
              school.sql("SELECT problem || '|' || a.\"right\" || '|' || ms || '|' || fact FROM kousuan.answers a"
                         " JOIN kousuan.sessions s ON s.id = a.session WHERE s.game AND a.seq = 0")
                  .value());

    // The disk restored overnight: the pupil's history comes back.
    const std::string before = path;
    // The answers to compare with are read from the first file now, before path is pointed at the
    // empty one.
    std::vector<records::FactAnswer> answers = SqliteStore(before).factAnswers("小红");
    path = dir + "/restored.sqlite";
    SqliteStore restored(path);
    // The new file needs the pupil under the same server id before the pull, so that the sessions
    // that come back have someone to belong to.
    restored.addRosterPupil("小红", pupil);
    auto sender = start(school.room());
    sender->pull(pupil);
    // The pull runs on the sender's side, so the test polls the file. The worksheet and the game
    // give one export row each, hence 2.
    ASSERT_TRUE(test::eventually([&] { return restored.exportRows("小红").size() == 2; }));
    // Pulled sessions keep their uids; with new ones, the same work would count as different
    // records.
    EXPECT_EQ(localUids(before), localUids(path));
    const auto pulled = restored.factAnswers("小红");
    ASSERT_EQ(answers.size(), pulled.size());
    for (std::size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(std::tuple(answers[i].fact, answers[i].day, answers[i].game, answers[i].right, answers[i].ms),
                  std::tuple(pulled[i].fact, pulled[i].day, pulled[i].game, pulled[i].right, pulled[i].ms));
    // What came from the server must count as sent already, or the restored computer would send
    // its whole history back.
    EXPECT_EQ(0, restored.unsentCount());
}

// As the program starts it: the module loaded, its one entry point given
// the room file's values, the CA as the room file keeps it.
TEST_F(SchoolServerTest, TheRoomModuleStartsASenderFromTheRoomFilesValues)
{
    const auto pupil = school.addPupil("一年级1班", "小红");
    {
        SqliteStore store(path);
        store.addRosterPupil("小红", pupil);
        store.record("小红", test::worksheet(1, 3));
    }
    std::ifstream caIn(school.caFile());
    const std::string ca{std::istreambuf_iterator<char>(caIn), {}};
    // RTLD_NOW resolves every symbol at once, so a module lacking one fails here with a message
    // instead of in the middle of a call. RTLD_LOCAL keeps its symbols from being offered to
    // libraries loaded later.
    void* module = ::dlopen(KOUSUAN_ROOM_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, module) << ::dlerror();
    const auto open = reinterpret_cast<OpenRoomFunction>(::dlsym(module, kOpenRoomFunction));
    ASSERT_NE(nullptr, open);
    const PgConfig pg = school.room();
    // The CA goes in as its bare base64 body, with a path where the module is to write it as a
    // file; the end of the test compares that file with the original PEM.
    RoomConfig config{pg.host, pg.port, pg.database, pg.user, pg.password, pemBody(ca), dir + "/school-ca.crt",
                      path, "机房-12", states.callback(), rosters.callback()};
    {
        // The inner block ends the sync before the file and the server are compared, so nothing is
        // still being sent during the checks.
        std::unique_ptr<Sync> sync;
        open(config, sync);
        ASSERT_TRUE(sync);
        ASSERT_TRUE(states.waitFor({Link::Online, 0, ""})) << school.cluster().log();
    }
    EXPECT_EQ(localUids(path), school.sessionIds());
    EXPECT_EQ("机房-12", school.sql("SELECT computer FROM kousuan.sessions").value());
    std::ifstream written(dir + "/school-ca.crt");
    EXPECT_EQ(ca, std::string(std::istreambuf_iterator<char>(written), {}));
    // Kept loaded: a module is never unloaded while the program runs.
}

// The answer to a committed send lost on the way back: the session comes
// again and the server keeps the first, answers and all.
TEST_F(SchoolServerTest, ASessionSentTwiceIsStoredOnceWithItsAnswersOnce)
{
    const auto pupil = school.addPupil("一年级1班", "小红");
    SqliteStore store(path);
    store.addRosterPupil("小红", pupil);
    store.record("小红", test::worksheet(1, 4));
    store.record("小红", test::worksheet(2, 4));
    // No sender runs in this test, so both sessions stay unsent and the batch can be sent by hand
    // as often as needed.
    auto batch = store.unsent(500);
    PgServer server(school.room());
    server.connect();
    server.send({batch[0]});
    // The second copy is made to differ: three answers instead of four, and a right count of 99.
    // An overwrite would show 99, and answers added again would give 4 + 3 + 4 = 11 rows instead
    // of 8.
    batch[0].answers.pop_back();
    batch[0].right = 99;
    server.send(batch);
    EXPECT_EQ(2u, school.sessionIds().size());
    EXPECT_EQ(8, school.answerCount());
    EXPECT_EQ("2", school.sql("SELECT \"right\" FROM kousuan.sessions WHERE id = $1", {batch[0].uid}).value())
        << "the first copy kept";
}

// Each row spoils one thing and is tried twice: by a direct connect, which shows the kind of
// error, and through a sender, which shows the state the pupil would see. The record must stay in
// the local file both times.
TEST_F(SchoolServerTest, ARefusedOrUnreachableServerGetsNothingAndTheRecordsStay)
{
    const auto pupil = school.addPupil("一年级1班", "小红");
    {
        SqliteStore store(path);
        store.addRosterPupil("小红", pupil);
        store.record("小红", test::worksheet(1, 3));
    }
    const test::SilentPort closed(false);
    const struct {
        const char* name;
        std::function<void(PgConfig&)> change;
        Kind kind;
        Link link;
    } rows[] = {
        {"another school's CA", [&](PgConfig& c) { c.caFile = school.otherCaFile(); }, Kind::Certificate,
         Link::Refused},
        {"no CA file", [&](PgConfig& c) { c.caFile = dir + "/missing.crt"; }, Kind::Certificate, Link::Refused},
        {"a wrong password", [](PgConfig& c) { c.password = "wrong" + c.password; }, Kind::Login, Link::Refused},
        {"an unknown login", [](PgConfig& c) { c.user = "kousuan_room_9"; }, Kind::Login, Link::Refused},
        {"a newer schema",
         [&](PgConfig&) {
             // This row changes the server and not the config, which is why the loop puts the
             // version back at the end of each round.
             school.sql("UPDATE kousuan.schema_version SET version = $1", {std::to_string(PgServer::kSchemaVersion + 1)});
         },
         Kind::Newer, Link::Refused},
        {"nothing listening", [&](PgConfig& c) { c.port = closed.port(); }, Kind::Unreachable, Link::Offline},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PgConfig config = school.room();
        row.change(config);
        try {
            PgServer(config).connect();
            ADD_FAILURE() << "connected";
        } catch (const ServerError& error) {
            EXPECT_EQ(row.kind, error.kind) << error.detail();
            EXPECT_NE(std::string::npos, std::string(error.what()).find("学校服务器 127.0.0.1：")) << error.what();
        }
        // Forgets the states of the row before; several rows expect the same link, and an old
        // state would end the wait at once.
        states.clear();
        auto sender = start(config);
        ASSERT_TRUE(states.waitForAny([&](const SyncState& s) { return s.link == row.link; }));
        // The expected text is built with an empty detail, so the state may carry only the message
        // for the kind and the host, not the detail. The 1 is the record still waiting.
        EXPECT_EQ((SyncState{row.link, 1, ServerError(row.kind, "127.0.0.1", "").what()}), states.seen().back());
        sender->stop();
        EXPECT_TRUE(school.sessionIds().empty());
        EXPECT_EQ(1, SqliteStore(path).unsentCount());
        school.sql("UPDATE kousuan.schema_version SET version = $1", {std::to_string(PgServer::kSchemaVersion)});
    }
}

// A server that takes the connection and never answers: the connect ends at
// its timeout, and a stop ends it at once (the timeout here is an hour).
TEST_F(SchoolServerTest, AConnectThatGetsNoAnswerEndsAtItsTimeoutOrAtStop)
{
    const test::SilentPort silent(true);
    PgConfig config = school.room();
    config.port = silent.port();
    config.connectTimeout = std::chrono::milliseconds(200);
    try {
        PgServer(config).connect();
        ADD_FAILURE() << "connected";
    } catch (const ServerError& error) {
        EXPECT_EQ(Kind::Unreachable, error.kind) << error.detail();
    }
    // A fresh port, so that a knock on it can only come from the sender and not from the direct
    // connect above.
    const test::SilentPort another(true);
    config.port = another.port();
    config.connectTimeout = std::chrono::hours(1);
    auto sender = start(config);
    // Stopping before the connection has arrived would not test a stop in the middle of a connect.
    ASSERT_TRUE(test::eventually([&] { return another.knockedOn(); }));
    sender->stop();
    // A stop is not a failure: no Offline and no problem text may follow Connecting.
    EXPECT_EQ((std::vector<SyncState>{{Link::Connecting, 0, ""}}), states.seen());
}

TEST_F(SchoolServerTest, EveryRecordArrivesOnceThoughTheServerIsKilledUnderTheSender)
{
    constexpr int kRecords = 300;
    const auto pupil = school.addPupil("一年级1班", "小红");
    SqliteStore store(path);
    store.addRosterPupil("小红", pupil);
    auto sender = start(school.room());
    ASSERT_TRUE(states.waitFor({Link::Online, 0, ""}));
    for (int n = 0; n < kRecords; ++n) {
        // With 300 records the server is killed at record 100 and started again at 200, so a third
        // is written before, a third during and a third after the outage.
        if (n == kRecords / 3) {
            school.kill();
            // A record while it is down, before the sender has noticed.
            store.record("小红", test::worksheet(n, 5));
            sender->poke();
            ASSERT_TRUE(states.waitForAny([](const SyncState& s) { return s.link == Link::Offline; }));
            // Record 100 was written and poked just above; going on to the common lines would
            // write it a second time.
            continue;
        }
        if (n == 2 * kRecords / 3)
            school.startAgain();
        store.record("小红", test::worksheet(n, 5));
        sender->poke();
    }
    // The link may read "online, nothing waiting" from before the last
    // records were written; done is when the store has nothing unsent too.
    ASSERT_TRUE(test::eventually([&] {
        const auto seen = states.seen();
        return !seen.empty() && seen.back() == SyncState{Link::Online, 0, ""} && SqliteStore(path).unsentCount() == 0;
    })) << school.cluster().log();
    EXPECT_EQ(localUids(path), school.sessionIds());
    EXPECT_EQ(5 * kRecords, school.answerCount());
}

// A pupil the server does not have (its database made anew): the server's
// row check refuses that pupil's session, and the others still arrive.
TEST_F(SchoolServerTest, ASessionOfAPupilTheServerLacksIsKeptBackAndTheRestArrive)
{
    const auto pupil = school.addPupil("一年级1班", "小红");
    SqliteStore store(path);
    store.addRosterPupil("小红", pupil);
    store.addRosterPupil("从前的小明", pupil + 1000);
    store.record("小红", test::worksheet(1, 3));
    // The refused session lies between two good ones, so the test also fails if a refusal holds up
    // what comes after it.
    store.record("从前的小明", test::worksheet(2, 3));
    store.record("小红", test::worksheet(3, 3));
    auto sender = start(school.room());
    ASSERT_TRUE(states.waitFor({Link::Online, 1, ServerError(Kind::Rejected, "127.0.0.1", "").what()}))
        << (states.seen().empty() ? "" : states.seen().back().problem);
    EXPECT_EQ(2u, school.sessionIds().size());
    EXPECT_EQ(6, school.answerCount());
    // What is left must be the unknown pupil's session, not merely some one session.
    EXPECT_EQ(pupil + 1000, store.unsent(10).at(0).rosterId);
}

// A server restarted between two records: the dropped connection is made
// again at once, and the pupil never sees the link down.
TEST_F(SchoolServerTest, AServerRestartedBetweenRecordsIsReachedAgainAtOnce)
{
    const auto pupil = school.addPupil("一年级1班", "小红");
    SqliteStore store(path);
    store.addRosterPupil("小红", pupil);
    // With every wait an hour long, no timer can bring the link back within the test: only the
    // poke after the new record can.
    auto sender = start(school.room(), {std::chrono::hours(1), std::chrono::hours(1), std::chrono::hours(1), 500});
    ASSERT_TRUE(states.waitFor({Link::Online, 0, ""}));
    school.cluster().stop();
    school.startAgain();
    store.record("小红", test::worksheet(1, 3));
    sender->poke();
    ASSERT_TRUE(states.waitFor({Link::Online, 0, ""}, 3));
    // The whole list is compared, so an Offline or a second Connecting between the records would
    // fail, even if it lasted only a moment.
    EXPECT_EQ((std::vector<SyncState>{{Link::Connecting, 0, ""}, {Link::Online, 0, ""}, {Link::Online, 1, ""},
                                      {Link::Online, 0, ""}}),
              states.seen());
    EXPECT_EQ(localUids(path), school.sessionIds());
}

// The pupil computer's program killed at any moment while it records and
// sends: at its next start it sends what was not marked, and the server
// holds every record once.
TEST_F(SchoolServerTest, AComputerKilledWhileSendingSendsTheRestAtItsNextStart)
{
    constexpr int kRounds = 8;
    const auto pupil = school.addPupil("一年级1班", "小红");
    const PgConfig room = school.room();
    const std::string config = dir + "/room.conf";
    {
        std::ofstream out(config);
        out << room.host << "\n" << room.port << "\n" << room.user << "\n" << room.password << "\n" << room.caFile << "\n";
    }
    ::chmod(config.c_str(), 0600);
    // A fixed seed gives the same number of lines to wait for in each run, though the exact moment
    // of the kill still varies.
    std::mt19937 random(4);
    std::set<long long> printed;
    for (int round = 0; round < kRounds; ++round) {
        int out[2];
        ASSERT_EQ(0, ::pipe(out));
        const std::string id = std::to_string(pupil);
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(SENDER_CHILD, SENDER_CHILD, "write", config.c_str(), path.c_str(), id.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        FILE* lines = ::fdopen(out[0], "r");
        // Between 20 and 219 lines are read before the kill, so the rounds end at different points
        // of the child's work.
        const int wanted = 20 + static_cast<int>(random() % 200);
        char line[64];
        for (int n = 0; n < wanted && std::fgets(line, sizeof line, lines); ++n)
            printed.insert(std::stoll(line));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Ending by a signal shows the child was still at work when killed; one that finished
        // early, or could not be started and exited with 127, fails here.
        EXPECT_TRUE(WIFSIGNALED(status)) << "round " << round;
        // Lines written before the kill may still be in the pipe, and they count too. The loop
        // ends because the parent closed its own writing end and the child's died with it.
        while (std::fgets(line, sizeof line, lines))
            printed.insert(std::stoll(line));
        std::fclose(lines);
    }
    const auto server = school.sessionIds().size();
    // Guards the test itself: had every record already arrived, the last start would have nothing
    // to prove.
    EXPECT_LT(server, localUids(path).size()) << "some were left unsent by the kills";

    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(SENDER_CHILD, SENDER_CHILD, "finish", config.c_str(), path.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    SqliteStore store(path);
    // At least as many, not exactly: a kill can fall between storing a record and printing its id.
    EXPECT_GE(store.exportRows("小红").size(), printed.size());
    EXPECT_EQ(0, store.unsentCount());
    EXPECT_EQ(localUids(path), school.sessionIds());
    // Ten answers are expected for each session, so a session that arrived without some of its
    // answers, or with some twice, shows in the total.
    EXPECT_EQ(10 * static_cast<std::int64_t>(localUids(path).size()), school.answerCount());
}

} // namespace
