// The teacher's client against a real PostgreSQL of the test's own, set up
// as a school's: a teacher's login made by kousuan-server, the refusals, a
// class's records as the room sent them, read back through the class view's
// rules, and the roster's changes under the teachers' row security.
#include "certs.h"
#include "records/book.h"
#include "records/classview.h"
#include "records/fact.h"
#include "school/pgserver.h"
#include "school/pgteacher.h"
#include "school/roommodule.h"
#include "schoolcluster.h"
#include "schooltest.h"
#include "silentport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace kousuan;
using namespace kousuan::school;
using records::Fact;
using Kind = ServerError::Kind;

constexpr char kTeacher[] = "王老师";
constexpr char kPassword[] = "王老师的 password 1";
// 4 January 2027 is a Monday, so kMonday + 6 is the Sunday of the same week and kMonday + 7 starts
// the next. The expected rows depend on this.
const int kMonday = records::dayOfDate({2027, 1, 4});

// A session as a pupil computer sends it: a worksheet of the given facts,
// the first `wrong` of them answered wrong, or a game of knock-outs.
OutgoingSession worksheet(std::int64_t pupil, int day, std::int64_t durationMs, std::vector<int> facts, int wrong)
{
    // Runs on across the whole test program, so no two sessions share a uid. Added to the start
    // time as milliseconds, it also makes a session built later on the same day start later.
    static int made = 0;
    OutgoingSession s;
    char uid[40];
    std::snprintf(uid, sizeof uid, "00000000-0000-4000-8000-%012d", ++made);
    s.uid = uid;
    s.rosterId = pupil;
    // The day number and the milliseconds follow `day`; the written-out time is the same text for
    // any day, so no test can rely on it.
    s.at = {static_cast<std::int64_t>(day) * 86'400'000 + made, day, "2027-01-04 09:00:00"};
    s.durationMs = durationMs;
    s.topic = "";
    for (std::size_t i = 0; i < facts.size(); ++i) {
        const Fact fact = Fact::fromCode(facts[i]);
        // The wrong answers come first: with 30 facts and `wrong` 10, indexes 0 to 9 are wrong and
        // 10 to 29 right. `wrong` equal to the number of facts makes them all wrong.
        const bool right = static_cast<int>(i) >= wrong;
        s.answers.push_back({static_cast<int>(i), fact.code(), fact.text(), right ? "1" : "0", right, std::nullopt});
        (right ? s.right : s.wrong)++;
    }
    return s;
}

// Starts from an empty worksheet, which supplies the uid, pupil and start time, then clears the
// duration and topic and fills in the game's fields. The answers are numbered in one run: the
// knock-outs, the facts that fell away (codes 0, 1 and on), and last the unmatched answer. Nine
// knock-outs and one fallen fact thus give seq 0 to 10, eleven answers.
OutgoingSession game(std::int64_t pupil, int day, int score, std::vector<int> knockedOut, int fellAway)
{
    OutgoingSession s = worksheet(pupil, day, 0, {}, 0);
    s.game = true;
    s.durationMs.reset();
    s.topic.reset();
    s.speed = "300";
    s.count = "3";
    s.seconds = "60";
    s.score = score;
    int seq = 0;
    for (const int code : knockedOut)
        s.answers.push_back({seq++, code, Fact::fromCode(code).text(), "", true, 1500});
    for (int n = 0; n < fellAway; ++n)
        s.answers.push_back({seq++, n, Fact::fromCode(n).text(), "", false, std::nullopt});
    s.answers.push_back({seq++, std::nullopt, "", "99", false, std::nullopt}); // an answer that matched nothing
    // The totals are set by hand, since the empty worksheet left both at zero. `wrong` is 1
    // however many facts fell away.
    s.right = static_cast<int>(knockedOut.size());
    s.wrong = 1;
    return s;
}

std::vector<int> range(int first, int count)
{
    std::vector<int> codes(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        codes[static_cast<std::size_t>(i)] = first + i;
    return codes;
}

// Lets any exception but a ServerError through to the caller. A call that throws nothing fails the
// test here and leaves `what` as it was, so a string reused over several calls may still hold the
// message before.
Kind kindOf(const std::function<void()>& call, std::string* what = nullptr)
{
    try {
        call();
    } catch (const ServerError& error) {
        if (what)
            *what = error.what();
        return error.kind;
    }
    ADD_FAILURE() << "no error";
    return Kind::Other;
}

class TeacherTest : public test::RecordsDir {
protected:
    void SetUp() override
    {
        test::RecordsDir::SetUp();
        teacherConfig = school.teacher(kTeacher, kPassword);
    }
    // The reference points into `rows`, so a caller that passes a temporary must use or copy the
    // row within the same statement. A missing name throws, which ends the test instead of
    // comparing against some other pupil's row.
    const records::ClassPupilRow& rowOf(const std::vector<records::ClassPupilRow>& rows, const std::string& name)
    {
        const auto found =
            std::find_if(rows.begin(), rows.end(), [&](const records::ClassPupilRow& row) { return row.name == name; });
        if (found == rows.end())
            throw std::runtime_error("no row for " + name);
        return *found;
    }
    std::int64_t classId(const std::string& name)
    {
        return std::stoll(school.sql("SELECT id FROM kousuan.classes WHERE name = $1", {name}).value());
    }
    // Parameters for a plain SQL session under a given login, going round the client classes so
    // that a test sees the database's own SQLSTATE. verify-full checks both the certificate's
    // chain to the school's CA and the host name.
    pgtest::ConnParams tls(const std::string& user, const std::string& password)
    {
        return school.cluster().loginParams(user, password, "kousuan",
                                            {{"sslmode", "verify-full"}, {"sslrootcert", school.caFile()}});
    }

    // Declared in the fixture, so it outlives the clients a test body creates: their connections
    // close before the cluster is destroyed.
    SchoolCluster school;
    TeacherConfig teacherConfig;
};

TEST_F(TeacherTest, OnlyATeachersLoginGetsInAndTheOthersAreToldWhy)
{
    school.addPupil("一年级1班", "小红");
    const PgConfig room = school.room();
    // Held to the end of the test: the bound socket keeps the port number from being given to
    // another program, while a connection to it is refused because nothing listens.
    const test::SilentPort closed(false);
    const struct {
        const char* name;
        std::function<void(TeacherConfig&)> change;
        Kind kind;
    } rows[] = {
        {"a wrong password", [](TeacherConfig& c) { c.password += "x"; }, Kind::Login},
        {"an unknown login", [](TeacherConfig& c) { c.user = "李老师"; }, Kind::Login},
        {"the room's login", [&](TeacherConfig& c) { c.user = room.user; c.password = room.password; },
         Kind::NotTeacher},
        {"another school's CA", [&](TeacherConfig& c) { c.caFile = school.otherCaFile(); }, Kind::Certificate},
        {"a newer schema",
         [&](TeacherConfig&) {
             school.sql("UPDATE kousuan.schema_version SET version = $1", {std::to_string(PgServer::kSchemaVersion + 1)});
         },
         Kind::Newer},
        // Refused at once: an hour's timeout is never waited for.
        {"nothing listening",
         [&](TeacherConfig& c) {
             c.port = closed.port();
             c.connectTimeout = std::chrono::hours(1);
         },
         Kind::Unreachable},
    };
    // A row's change goes to a fresh copy of the configuration, so the rows don't add up. The
    // schema row is the exception: it changes the database itself.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TeacherConfig config = teacherConfig;
        row.change(config);
        std::string what;
        EXPECT_EQ(row.kind, kindOf([&] { makePgTeacher(config)->connect(); }, &what));
        // rfind from position 0 can match only at the start, so this asks that the message begin
        // with the server's name.
        EXPECT_EQ(0u, what.rfind("学校服务器 127.0.0.1：", 0)) << what;
        // Puts the version back before the next row, which would otherwise meet the newer schema.
        // The checks above are EXPECTs, so a failed one still gets here.
        school.sql("UPDATE kousuan.schema_version SET version = $1", {std::to_string(PgServer::kSchemaVersion)});
    }
    std::string what;
    TeacherConfig asRoom = teacherConfig;
    asRoom.user = room.user;
    asRoom.password = room.password;
    // No connect() first: classes() makes its own connection and meets the same refusal of a login
    // that is not a teacher's.
    kindOf([&] { makePgTeacher(asRoom)->classes(); }, &what);
    EXPECT_EQ("学校服务器 127.0.0.1：这个登录不是老师的。", what);

    school.addPupil("一年级1班", "小明");
    school.addPupil("一年级1班", "小刚");
    // This client is kept through the stop and the restart below. Calling both classes() and
    // classRecords() beforehand means that the later calls start from connections that have
    // already worked.
    const auto teacher = makePgTeacher(teacherConfig);
    teacher->connect();
    EXPECT_EQ(1u, teacher->classes().size());
    const auto classOne = classId("一年级1班");
    EXPECT_EQ(3u, teacher->classRecords(classOne, {kMonday, kMonday}).pupils.size()) << "its three connections made";
    // A server gone away: a stopped cluster's port refuses at once.
    school.cluster().stop();
    // With an hour's timeout, a client that waited instead of taking the refusal would hang the
    // test rather than pass it late.
    TeacherConfig patient = teacherConfig;
    patient.connectTimeout = std::chrono::hours(1);
    EXPECT_EQ(Kind::Unreachable, kindOf([&] { makePgTeacher(patient)->connect(); }));
    EXPECT_EQ(Kind::Unreachable, kindOf([&] { teacher->classes(); }));
    EXPECT_EQ(Kind::Unreachable, kindOf([&] { teacher->classRecords(classOne, {kMonday, kMonday}); }));
    // Back on the same port: the next call gets in again, on fresh connections.
    school.startAgain();
    EXPECT_EQ(3u, teacher->classRecords(classOne, {kMonday, kMonday}).pupils.size());
}

// A server that takes the connection and never answers: the teacher's
// connect waits (its timeout an hour) until another thread interrupts it.
TEST_F(TeacherTest, AConnectThatGetsNoAnswerEndsWhenInterrupted)
{
    // The kernel completes the TCP connection from the backlog without an accept, so the client
    // gets past connecting and then waits for a reply to its first message.
    const test::SilentPort silent(true);
    TeacherConfig config = teacherConfig;
    config.port = silent.port();
    config.connectTimeout = std::chrono::hours(1);
    const auto teacher = makePgTeacher(config);
    // Written by the connecting thread and read after join(), which orders the two; no lock is
    // needed. It stays empty if the call never finished with a kind.
    std::optional<Kind> kind;
    std::thread connecting([&] { kind = kindOf([&] { teacher->connect(); }); });
    // Waits until the connection has arrived, so that the interrupt meets a connect under way and
    // not one yet to begin. Nobody accepts, so the port goes on reporting the knock.
    const bool knocked = test::eventually([&] { return silent.knockedOn(); });
    // Interrupt and join come before the ASSERT, even when no knock was seen. ASSERT returns from
    // the test, and destroying a thread that has not been joined would terminate the whole
    // program.
    teacher->interrupt();
    connecting.join();
    ASSERT_TRUE(knocked);
    EXPECT_EQ(std::optional(Kind::Unreachable), kind);
    EXPECT_EQ(Kind::Unreachable, kindOf([&] { teacher->classes(); })) << "it stays interrupted";
}

// Three pupils of a class over the week of 4 January, sent by the room:
// one who never practised, one with mistakes (one of them from before the
// week), one fast; and a pupil of another class, whose records stay out.
TEST_F(TeacherTest, AClassRecordsGiveEachPupilsRowAndTheClasssFacts)
{
    const auto never = school.addPupil("一年级1班", "安安");
    const auto mistakes = school.addPupil("一年级1班", "贝贝");
    const auto fast = school.addPupil("一年级1班", "丁丁");
    const auto other = school.addPupil("一年级2班", "王小明");
    PgServer room(school.room());
    room.connect();
    // 贝贝 has one old mistake, then 20 right of 30 in five minutes. 丁丁 has two faultless sheets of
    // a minute each, on Monday and Tuesday, and a game in which nine facts are knocked out and
    // fact 0 falls away. 王小明 misses facts 0 to 29, which would show up in the first class's counts
    // if the classes were mixed.
    room.send({worksheet(mistakes, kMonday - 40, 240'000, {189}, 1),
               worksheet(mistakes, kMonday, 300'000, range(0, 30), 10),
               worksheet(fast, kMonday, 60'000, range(100, 30), 0),
               worksheet(fast, kMonday + 1, 60'000, range(130, 30), 0),
               game(fast, kMonday + 1, 25, range(200, 9), 1),
               worksheet(other, kMonday, 60'000, range(0, 30), 30)});

    const auto teacher = makePgTeacher(teacherConfig);
    teacher->connect();
    const auto classOne = classId("一年级1班");
    // Asked on the Wednesday, so the week has to reach back to Monday's sessions.
    const records::DayRange week = records::periodDays(records::Period::ThisWeek, kMonday + 2);
    const records::ClassRecords records = teacher->classRecords(classOne, week);
    EXPECT_EQ("一年级1班", records.className);
    EXPECT_EQ(records::kDefaultSpeedGoal, records.speedGoal);
    EXPECT_EQ(3u, records.pupils.size());
    // One of 贝贝's and three of 丁丁's. The sheet from 40 days before is outside the week, yet its
    // answer still counts in the history below: the period limits the sessions, not the answers.
    EXPECT_EQ(4u, records.sessions.size()) << "the week's, of this class";
    EXPECT_FALSE(records.answers.count(never));
    ASSERT_EQ(31u, records.answers.at(mistakes).size()) << "the whole history";
    EXPECT_EQ(kMonday - 40, records.answers.at(mistakes).front().day);
    const auto& fastAnswers = records.answers.at(fast);
    // 30 + 30 + 9 + 1 = 70. The sheets fill indexes 0 to 59, so 60 is the game's first knock-out
    // and 69 the fact that fell away, whose absent time comes back as 0.
    ASSERT_EQ(70u, fastAnswers.size()) << "two worksheets and the game's ten, not its unmatched answer";
    EXPECT_EQ(std::tuple(200, true, true, std::int64_t{1500}),
              std::tuple(fastAnswers[60].fact, fastAnswers[60].game, fastAnswers[60].right, fastAnswers[60].ms));
    EXPECT_EQ(std::tuple(0, true, false, std::int64_t{0}),
              std::tuple(fastAnswers[69].fact, fastAnswers[69].game, fastAnswers[69].right, fastAnswers[69].ms));

    const auto rows = records::classRows(records, week);
    ASSERT_EQ(3u, rows.size());
    EXPECT_FALSE(rowOf(rows, "安安").practised());
    EXPECT_EQ(std::nullopt, rowOf(rows, "安安").rightPerMinute);
    const auto& slow = rowOf(rows, "贝贝");
    EXPECT_EQ(mistakes, slow.pupil);
    EXPECT_EQ(1, slow.worksheets);
    // 30 facts less 10 wrong is 20 right, and 20 over five minutes gives the 4.0 a minute below.
    EXPECT_DOUBLE_EQ(20.0, slow.averageRight);
    EXPECT_EQ(std::optional<double>(4.0), slow.rightPerMinute);
    EXPECT_EQ(11, slow.bookFacts) << "ten this week and 9+9 from before";
    EXPECT_EQ(std::optional<int>(kMonday), slow.lastDay);
    const auto& quick = rowOf(rows, "丁丁");
    EXPECT_EQ(2, quick.daysPractised);
    EXPECT_EQ(2, quick.worksheets);
    // 60 right answers over the two sheets' two minutes. The game has no duration and adds nothing
    // to the rate or to the number of worksheets.
    EXPECT_EQ(std::optional<double>(30.0), quick.rightPerMinute);
    EXPECT_TRUE(quick.reachedGoal(records.speedGoal));
    EXPECT_EQ(1, quick.games);
    EXPECT_EQ(25, quick.bestScore);
    // Fact 0 fell away in the game, but a miss in a game does not enter the book.
    EXPECT_EQ(0, quick.bookFacts);

    const records::ClassFacts facts = records::classFacts(records);
    // The one pupil is 贝贝; 丁丁's fallen 0+0 is not counted either.
    EXPECT_EQ(1, facts.pupilsWithFact[0]) << "王小明's 0+0 is another class's";
    EXPECT_EQ(1, facts.pupilsWithFact[189]);
    // Eleven facts are tied at one pupil, 0 to 9 and 189, but ten are named: ties go by code and
    // 9+9 is left off.
    EXPECT_EQ((std::vector<std::string>{"0加0：1人", "0加1：1人", "0加2：1人", "0加3：1人", "0加4：1人", "0加5：1人",
                                        "0加6：1人", "0加7：1人", "0加8：1人", "0加9：1人"}),
              records::mostMissedInWords(facts));

    // A period with nothing in it still has the class and its books.
    const auto empty = teacher->classRecords(classOne, {kMonday + 7, kMonday + 13});
    EXPECT_TRUE(empty.sessions.empty());
    EXPECT_EQ(11, rowOf(records::classRows(empty, {kMonday + 7, kMonday + 13}), "贝贝").bookFacts);
    EXPECT_EQ(Kind::Rejected, kindOf([&] { teacher->classRecords(classOne + 1000, week); }));
}

// The book's order is the order of the answers: within a session, by seq,
// however the rows were sent; a long knock-out keeps its time; a row left
// blank is not sent.
TEST_F(TeacherTest, ASessionsAnswersComeBackInTheirOrder)
{
    const auto pupil = school.addPupil("一年级1班", "小红");
    // The first two facts are wrong and 7 is right, with seq 0, 1 and 2. Reversing the rows next
    // changes the order they are sent in but not their seq.
    auto sheet = worksheet(pupil, kMonday, 60'000, {Fact{3, '+', 4}.code(), Fact{5, '+', 6}.code(), 7}, 2);
    std::reverse(sheet.answers.begin(), sheet.answers.end());
    auto blank = worksheet(pupil, kMonday, 60'000, {Fact{8, '+', 8}.code()}, 1);
    blank.answers[0].typed = ""; // left blank: no answer to its fact
    // Only this row of the blank sheet is used; the sheet itself is not sent. Were the row kept,
    // there would be five answers below and 8+8 would be in the book.
    sheet.answers.push_back(blank.answers[0]);
    sheet.answers.back().seq = 9;
    auto slow = game(pupil, kMonday + 1, 3, {Fact{9, '+', 9}.code()}, 0);
    // Above 2,147,483,647, so a 32-bit column or variable anywhere on the way would lose the
    // value.
    slow.answers[0].ms = 3'000'000'000; // fifty minutes: more than 31 bits
    PgServer room(school.room());
    room.connect();
    room.send({sheet, slow});
    const auto records = makePgTeacher(teacherConfig)->classRecords(classId("一年级1班"), {kMonday, kMonday + 6});
    const auto& answers = records.answers.at(pupil);
    // Three from the sheet and the game's knock-out; the blank row and the game's unmatched answer
    // are missing.
    ASSERT_EQ(4u, answers.size());
    EXPECT_EQ((std::vector<int>{Fact{3, '+', 4}.code(), Fact{5, '+', 6}.code(), 7, Fact{9, '+', 9}.code()}),
              (std::vector<int>{answers[0].fact, answers[1].fact, answers[2].fact, answers[3].fact}));
    EXPECT_EQ((std::vector<bool>{false, false, true, true}),
              (std::vector<bool>{answers[0].right, answers[1].right, answers[2].right, answers[3].right}));
    EXPECT_EQ(3'000'000'000, answers[3].ms);
    // The game's knock-out keeps its time for speed and stays out of the book.
    EXPECT_EQ((std::vector<Fact>{{3, '+', 4}, {5, '+', 6}}), records::deriveStates(answers).book);
}

// A sheet graded again reaches the server marked as a correction: the class
// view counts the sheet once, and the pupil's other computer gets the mark.
TEST_F(TeacherTest, ACorrectionIsNoSecondWorksheetInTheClassView)
{
    const auto pupil = school.addPupil("一年级1班", "小红");
    const auto first = worksheet(pupil, kMonday, 60'000, {Fact{3, '+', 4}.code(), Fact{5, '+', 6}.code()}, 2);
    // The same pupil, day and facts, now all right, under a uid of its own. The correction flag is
    // what tells it from a second worksheet.
    auto again = worksheet(pupil, kMonday, 90'000, {Fact{3, '+', 4}.code(), Fact{5, '+', 6}.code()}, 0);
    again.correction = true;
    PgServer room(school.room());
    room.connect();
    room.send({first, again});
    const auto records = makePgTeacher(teacherConfig)->classRecords(classId("一年级1班"), {kMonday, kMonday + 6});
    // Copies the row, because the vector that classRows returns is gone at the end of this
    // statement.
    const auto row = rowOf(records::classRows(records, {kMonday, kMonday + 6}), "小红");
    EXPECT_EQ(1, row.worksheets);
    EXPECT_EQ(0, row.bestRight) << "the correction's right answers are not the sheet's";
    // Both facts stay in the book: right answers in a correction don't take them out.
    EXPECT_EQ(2, row.bookFacts);
    const auto pulled = room.pull(pupil);
    ASSERT_EQ(2u, pulled.size());
    EXPECT_EQ((std::vector<bool>{false, true}), (std::vector<bool>{pulled[0].correction, pulled[1].correction}));
}

TEST_F(TeacherTest, SpeedGoalsAreTheTeachersToSetAndTheRoomReadsThem)
{
    school.addPupil("一年级1班", "小红");
    school.addPupil("一年级2班", "小明");
    const auto teacher = makePgTeacher(teacherConfig);
    teacher->connect();
    // Only the second class is changed, so the first shows the default of 10 beside it.
    teacher->setSpeedGoal(classId("一年级2班"), 25);
    // Just outside what is accepted at either end. The refusal must leave the 25 in place, which
    // classes() then confirms.
    for (const int goal : {0, 61})
        EXPECT_EQ(Kind::Rejected, kindOf([&] { teacher->setSpeedGoal(classId("一年级2班"), goal); })) << goal;
    EXPECT_EQ(Kind::Rejected, kindOf([&] { teacher->setSpeedGoal(classId("一年级2班") + 1000, 20); }));
    const auto classes = teacher->classes();
    ASSERT_EQ(2u, classes.size());
    EXPECT_EQ(std::tuple(std::string("一年级1班"), 10, std::size_t{1}),
              std::tuple(classes[0].name, classes[0].speedGoal, classes[0].pupils.size()));
    EXPECT_EQ(std::tuple(std::string("一年级2班"), 25, std::string("小明")),
              std::tuple(classes[1].name, classes[1].speedGoal, classes[1].pupils.at(0).name));

    PgServer room(school.room());
    room.connect();
    const auto roster = room.roster();
    ASSERT_EQ(2u, roster.size());
    EXPECT_EQ(10, roster[0].speedGoal);
    EXPECT_EQ(25, roster[1].speedGoal);
    // The room's login may not set one, nor a teacher a goal the schema does not take.
    const PgConfig roomConfig = school.room();
    // Straight SQL, to show that the database itself refuses, whatever the client checks first.
    // 42501 is a missing privilege. The teacher's 23514 is a failed check constraint: that login
    // may update the column, but not to 61.
    pgtest::PgSession asRoom(tls(roomConfig.user, roomConfig.password));
    ASSERT_TRUE(asRoom.connected()) << asRoom.error();
    EXPECT_EQ("42501", asRoom.exec("UPDATE kousuan.classes SET speed_goal = 30").sqlstate);
    pgtest::PgSession asTeacher(tls(kTeacher, kPassword));
    EXPECT_EQ("23514", asTeacher.exec("UPDATE kousuan.classes SET speed_goal = 61").sqlstate);
    // The maximum would be 30 or 61 if either direct update had gone through.
    EXPECT_EQ("25", school.sql("SELECT max(speed_goal) FROM kousuan.classes").value());
}

// The roster's changes keep a pupil's id, so the records follow the pupil;
// a name the class has is refused naming it, and nothing deletes records.
TEST_F(TeacherTest, RosterChangesKeepThePupilAndItsRecords)
{
    school.addPupil("一年级1班", "贝贝");
    school.addPupil("一年级2班", "小新新");
    const auto classOne = classId("一年级1班");
    const auto classTwo = classId("一年级2班");
    const auto teacher = makePgTeacher(teacherConfig);
    teacher->connect();
    // The id returned here is used for the rest of the test; the renames and the move must not
    // change it.
    const auto added = teacher->addPupil(classOne, "小新");
    PgServer room(school.room());
    room.connect();
    // The first three of the 30 are wrong, which gives the three book facts expected after the
    // move.
    room.send({worksheet(added, kMonday, 60'000, range(0, 30), 3)});

    std::string what;
    EXPECT_EQ(Kind::Rejected, kindOf([&] { teacher->addPupil(classOne, "贝贝"); }, &what));
    EXPECT_EQ("学校服务器 127.0.0.1：这个班已经有叫“贝贝”的学生了。", what);
    EXPECT_EQ(Kind::Rejected, kindOf([&] { teacher->renamePupil(added, "贝贝"); }, &what));
    EXPECT_NE(std::string::npos, what.find("贝贝")) << what;
    // Accepted although the second class has a 小新新: a name has to be unique within its class, not
    // in the school. The same name then stops the move.
    teacher->renamePupil(added, "小新新");
    EXPECT_EQ(Kind::Rejected, kindOf([&] { teacher->movePupil(added, classTwo); }, &what));
    EXPECT_EQ("学校服务器 127.0.0.1：这个班已经有叫“小新新”的学生了。", what);
    // Empty, spaces alone, and a line break inside a name: none of them is taken as a pupil's
    // name.
    for (const std::string blank : {"", "  ", "小\n新"})
        EXPECT_EQ(Kind::Rejected, kindOf([&] { teacher->addPupil(classOne, blank); }));

    // The new name is free in both classes, so the move that was refused now succeeds. The order
    // matters: moving first would meet the other 小新新 again.
    teacher->renamePupil(added, "小新新新");
    teacher->movePupil(added, classTwo);
    EXPECT_EQ(Kind::Rejected, kindOf([&] { teacher->movePupil(added, classTwo + 1000); }));
    const auto week = records::periodDays(records::Period::ThisWeek, kMonday);
    const auto two = teacher->classRecords(classTwo, week);
    const auto rows = records::classRows(two, week);
    // The same id under the new name and class, with the worksheet sent before either change. The
    // first class is left with 贝贝 alone.
    EXPECT_EQ(added, rowOf(rows, "小新新新").pupil);
    EXPECT_EQ(1, rowOf(rows, "小新新新").worksheets);
    EXPECT_EQ(3, rowOf(rows, "小新新新").bookFacts);
    EXPECT_EQ(1u, teacher->classRecords(classOne, week).pupils.size());

    pgtest::PgSession asTeacher(tls(kTeacher, kPassword));
    ASSERT_TRUE(asTeacher.connected()) << asTeacher.error();
    // The teacher's login lacks the privilege for these statements, so they fail whatever rows
    // exist. "right" is quoted because it is a reserved word in PostgreSQL.
    for (const char* sql : {"DELETE FROM kousuan.sessions", "DELETE FROM kousuan.answers", "DELETE FROM kousuan.pupils",
                            "DELETE FROM kousuan.classes", "UPDATE kousuan.sessions SET \"right\" = 30"})
        EXPECT_EQ("42501", asTeacher.exec(sql).sqlstate) << sql;
    // The one worksheet and its 30 answers, counted after the refused statements.
    EXPECT_EQ(1u, school.sessionIds().size());
    EXPECT_EQ(30, school.answerCount());
}

// As the program opens it: the module's second entry point, given the CA
// as the room file keeps it.
TEST_F(TeacherTest, TheRoomModuleOpensTheTeachersClient)
{
    school.addPupil("一年级1班", "小红");
    std::ifstream caIn(school.caFile());
    const std::string ca{std::istreambuf_iterator<char>(caIn), {}};
    // RTLD_NOW resolves the module's symbols at once, so an unresolved one fails here with
    // dlerror's text and not in some later call. The module is never closed: the teacher's code
    // lives in it and must still be loaded when the teacher is destroyed.
    void* module = ::dlopen(KOUSUAN_ROOM_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, module) << ::dlerror();
    const auto open = reinterpret_cast<OpenTeacherFunction>(::dlsym(module, kOpenTeacherFunction));
    ASSERT_NE(nullptr, open);
    TeacherConfig config = teacherConfig;
    // The certificate is handed over as text in the form pemBody gives, together with a path the
    // test has written nothing to. By the end that path must hold the school's original PEM, byte
    // for byte.
    config.ca = pemBody(ca);
    config.caFile = dir + "/school-ca.crt";
    std::unique_ptr<TeacherServer> teacher;
    open(config, teacher);
    ASSERT_TRUE(teacher);
    teacher->connect();
    EXPECT_EQ("小红", teacher->classes().at(0).pupils.at(0).name);
    std::ifstream written(config.caFile);
    EXPECT_EQ(ca, std::string(std::istreambuf_iterator<char>(written), {}));
}

} // namespace
