// Two pupil computers of one computer room and the school's own server: a
// PostgreSQL of the test's, set up by kousuan-server with TLS, one room file
// for both, and each computer its own data folder, as a room's are.
#include "core/problem.h"
#include "records/book.h"
#include "records/fact.h"
#include "tests/server/pgcluster.h"
#include "tests/window/events.h"
#include "tests/window/recorder.h"
#include "ui/program.h"
#include "ui/recordswindow.h"
#include "ui/worksheetmenu.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace {

using namespace kousuan;
using kousuan::test_support::waitFor;

constexpr int kServerWaitMs = 30000; // the sender's retries after a restart
const QString kClass = QStringLiteral("一年级2班");
const QString kPupil = QStringLiteral("王小明");

// The argument list is taken by value, so the program's path can be put in front of it here.
// Callers pass just the subcommand and its options, and check exitCode themselves.
pgtest::RunResult server(const pgtest::PgCluster& cluster, std::vector<std::string> args)
{
    args.insert(args.begin(), KOUSUAN_SERVER_COMMAND);
    return pgtest::runProgram(args, cluster.superuserEnv(), {}, true);
}

/// One pupil computer: the program with a data folder of its own.
class Computer {
public:
    // Both computers of a test may share the room file and the box recorder, but the records
    // database lies in this object's own folder. What one computer knows of another's worksheets
    // can therefore only have come through the server.
    Computer(const QString& roomFile, test_support::BoxRecorder& boxes)
    {
        ProgramServices services = boxes.services(1234);
        services.records.file = data.filePath(QStringLiteral("records.sqlite"));
        services.records.roomFiles = {roomFile};
        program = std::make_unique<Program>(std::move(services));
        program->recordsCommands->start();
    }

    RecordsService& records() { return program->records; }
    // T must be the widget's real class, as findChild matches both type and object name. Only
    // direct children of the form are searched.
    template <typename T>
    T* control(const QString& name)
    {
        return program->form1.findChild<T*>(name, Qt::FindDirectChildrenOnly);
    }
    // An entry is found by its shown text or by its object name. The status entry needs the
    // latter, because its text changes with the link and the number of unsent records. Submenus
    // are not searched, and nullptr means no entry matched.
    QAction* command(const QString& text)
    {
        for (QAction* action : program->form1.menu().menu().actions())
            if (action->text() == text || action->objectName() == text)
                return action;
        return nullptr;
    }
    QString problem(int row) { return control<QLabel>(QStringLiteral("Label%1").arg(row))->text(); }
    /// Deals, answers every row right but those in `wrong`, and grades.
    std::vector<std::string> dealAndGrade(const std::set<int>& wrong)
    {
        control<QPushButton>(QStringLiteral("Button1"))->click();
        std::vector<std::string> missed;
        for (int row = 1; row <= kWorksheetRows; ++row) {
            const std::string text = problem(row).toStdString();
            const std::string right = answerOf(text);
            if (wrong.count(row))
                missed.push_back(text);
            // A wrong answer is the right one with a digit added, so 7 is entered as 70. It stays
            // a number rather than a blank or stray text.
            control<QLineEdit>(QStringLiteral("Edit%1").arg(row))
                ->setText(QString::fromStdString(wrong.count(row) ? right + "0" : right));
        }
        control<QPushButton>(QStringLiteral("Button2"))->click();
        return missed;
    }
    // Reads the roster as it stands, so wait until it is non-empty before calling. A missing pupil
    // fails the test without stopping it, and an empty choice is returned.
    RosterChoice pupil()
    {
        for (const auto& group : records().roster())
            if (group.name == kClass)
                for (const auto& pupil : group.pupils)
                    if (pupil.name == kPupil)
                        return {pupil.id, group.name, pupil.name};
        ADD_FAILURE() << "no " << kPupil.toStdString() << " in the roster";
        return {};
    }

    // Declared before the program so that it is destroyed after it: the folder is removed only
    // once the program using the database in it is gone.
    QTemporaryDir data;
    std::unique_ptr<Program> program;
};

class RoomTest : public ::testing::Test {
protected:
    pgtest::PgCluster cluster;
    QTemporaryDir dir;
    // Built from dir, which must stay declared above it.
    QString roomFile = dir.filePath(QStringLiteral("room.conf"));
    test_support::BoxRecorder boxes;

    void SetUp() override
    {
        // The order matters: the server is set up first, then the class is added, then the room
        // file is requested. A failed ASSERT here keeps the test body from running.
        const auto setup = server(cluster, {"setup", "--name", cluster.host()});
        ASSERT_EQ(0, setup.exitCode) << setup.out << setup.err;
        const std::string roster = cluster.scratchDir() + "/roster.csv";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the server command reads it.
        std::ofstream(roster) << "姓名\n王小明\n李小红\n";
        const auto added = server(cluster, {"class", kClass.toStdString(), "--roster", roster});
        ASSERT_EQ(0, added.exitCode) << added.out << added.err;
        const auto room = server(cluster, {"room-file", "--name", cluster.host()});
        ASSERT_EQ(0, room.exitCode) << room.err;
        // The command's standard output is the room file, stored unchanged. The QFile closes when
        // SetUp returns, before any Computer reads it.
        QFile file(roomFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(room.out.data(), static_cast<qint64>(room.out.size()));
    }

    // Counts in the database itself, independently of what the program reports. Each call opens a
    // new connection, so the cluster must be running.
    int sessionsOnServer()
    {
        pgtest::PgSession session(cluster.superuserParams("kousuan"));
        return std::stoi(session.exec("SELECT count(*) FROM kousuan.sessions").value());
    }
};

TEST_F(RoomTest, AWorksheetGradedOnOneComputerIsInTheRecordAndTheBookOnTheOther)
{
    std::vector<std::string> missed;
    {
        // This computer lives only in this block, so it is gone before the second one starts.
        Computer first(roomFile, boxes);
        ASSERT_TRUE(first.records().inRoom());
        ASSERT_TRUE(waitFor([&] { return !first.records().roster().empty(); }, kServerWaitMs))
            << "no roster: " << roomStatusLine(first.records().roomStatus()).toStdString();
        first.records().chooseRosterPupil(first.pupil());
        missed = first.dealAndGrade({1, 2});
        ASSERT_TRUE(waitFor([&] { return sessionsOnServer() == 1; }, kServerWaitMs))
            << roomStatusLine(first.records().roomStatus()).toStdString() << "\n" << cluster.log();
        // The row can be visible in the database before the sender has noted its success, so the
        // status is awaited separately before the menu text is checked.
        ASSERT_TRUE(waitFor([&] { return first.records().roomStatus().link == RoomStatus::Link::Online
                                         && first.records().roomStatus().unsent == 0; }));
        ASSERT_NE(nullptr, first.command(QStringLiteral("roomStatus")));
        EXPECT_EQ(QStringLiteral("学校服务器：记录都已上传"), first.command(QStringLiteral("roomStatus"))->text());
    }

    Computer second(roomFile, boxes);
    ASSERT_TRUE(waitFor([&] { return !second.records().roster().empty(); }, kServerWaitMs));
    second.records().chooseRosterPupil(second.pupil());
    const auto inBook = [&](const std::string& problem) {
        return second.records().factStates().state[records::parseFact(problem)->code()]
               == records::FactState::InBook;
    };
    ASSERT_TRUE(waitFor([&] { return inBook(missed[0]) && inBook(missed[1]); }, kServerWaitMs))
        << "the other computer's answers never came";
    EXPECT_EQ(QStringLiteral("%1 %2").arg(kClass, kPupil), second.records().pupil());

    // 错题练习 on this computer deals the facts missed on the other.
    second.command(QStringLiteral("错题练习"))->trigger();
    std::set<std::string> dealt;
    for (int row = 1; row <= kWorksheetRows; ++row)
        dealt.insert(second.problem(row).toStdString());
    for (const auto& problem : missed)
        EXPECT_TRUE(dealt.count(problem)) << problem << " is not on the mistakes book's sheet";
    EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join(u'|').toStdString();
}

TEST_F(RoomTest, WithTheServerStoppedTheSheetIsGradedAndWaitsThenArrivesOnce)
{
    Computer computer(roomFile, boxes);
    ASSERT_TRUE(waitFor([&] { return !computer.records().roster().empty(); }, kServerWaitMs));
    computer.records().chooseRosterPupil(computer.pupil());
    // A first sheet is delivered while the server is up, giving a known count of 1 before the
    // outage.
    computer.dealAndGrade({});
    ASSERT_TRUE(waitFor([&] { return sessionsOnServer() == 1; }, kServerWaitMs));

    cluster.stop();
    computer.dealAndGrade({3});
    ASSERT_TRUE(waitFor([&] { return computer.records().roomStatus().link == RoomStatus::Link::Offline; },
                        kServerWaitMs));
    EXPECT_EQ(1, computer.records().roomStatus().unsent);
    EXPECT_EQ(QStringLiteral("离线：1 条记录待上传"), computer.command(QStringLiteral("roomStatus"))->text());
    EXPECT_TRUE(boxes.messages.isEmpty()) << "a box for a server away: " << boxes.messages.join(u'|').toStdString();

    cluster.start();
    // Allows twice the usual wait, 60 seconds, for the sender to retry after the restart.
    ASSERT_TRUE(waitFor([&] { return computer.records().roomStatus().unsent == 0; }, 2 * kServerWaitMs));
    // One sheet from before the stop and one from during it make 2; a sheet stored twice would
    // make 3.
    EXPECT_EQ(2, sessionsOnServer());
}

} // namespace

namespace {

// A room file whose password the server no longer takes: said once, whatever
// is graded after, and every record kept on the computer, none sent.
TEST_F(RoomTest, AServerThatRefusesIsToldOnceAndTheRecordsWait)
{
    QFile file(roomFile);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QString text = QString::fromUtf8(file.readAll());
    // The dot does not match a line break, so only the rest of the password line is replaced and
    // the other settings stay valid.
    text.replace(QRegularExpression(QStringLiteral("password=.*")), QStringLiteral("password=notthepassword"));
    // Emptied first, since a shorter new text would otherwise leave the old ending behind it.
    file.resize(0);
    file.write(text.toUtf8());
    file.close();

    Computer computer(roomFile, boxes);
    ASSERT_TRUE(waitFor([&] { return computer.records().roomStatus().link == RoomStatus::Link::Refused; },
                        kServerWaitMs));
    // The pupil is given by name here, not picked from a roster, because the server refuses this
    // computer.
    computer.records().choosePupil(QStringLiteral("小明"));
    computer.dealAndGrade({});
    computer.dealAndGrade({1});
    ASSERT_TRUE(waitFor([&] { return !boxes.messages.isEmpty(); }));
    EXPECT_EQ(1, boxes.messages.size()) << boxes.messages.join(u'|').toStdString();
    EXPECT_TRUE(boxes.messages.value(0).contains(QString::fromStdString(cluster.host())))
        << "the message names the server: " << boxes.messages.value(0).toStdString();
    // Two graded sheets give two rows in the local store, while the server's count stays at 0.
    EXPECT_EQ(2, computer.records().store()->exportRows(std::nullopt).size());
    EXPECT_EQ(0, sessionsOnServer());
}

} // namespace
