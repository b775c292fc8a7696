// The teacher's view against a school server of the test's own: PostgreSQL
// set up by kousuan-server with TLS, a class of three, a teacher's login,
// and two pupil computers of one room. One pupil is quick, one makes
// mistakes, one never practises; the teacher's window shows each of them,
// and its paper and CSV say the same.
#include "core/problem.h"
#include "core/worksheet.h"
#include "records/fact.h"
#include "school/server.h"
#include "service/roomfile.h"
#include "tests/server/pgcluster.h"
#include "tests/window/events.h"
#include "tests/window/recorder.h"
#include "ui/classwindow.h"
#include "ui/program.h"
#include "ui/recordscommands.h"
#include "ui/recordswindow.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

namespace {

using namespace kousuan;
using kousuan::test_support::waitFor;

constexpr int kServerWaitMs = 30000;
const QString kClass = QStringLiteral("一年级1班");
const QString kQuick = QStringLiteral("王小明");
const QString kMissing = QStringLiteral("李小红");
const QString kAbsent = QStringLiteral("赵小刚");
const std::string kTeacher = "王老师";
const std::string kTeacherPassword = "chalk-and-blackboard";
constexpr std::int64_t kMinuteMs = 60'000;

pgtest::RunResult server(const pgtest::PgCluster& cluster, std::vector<std::string> args, std::string input = {})
{
    args.insert(args.begin(), KOUSUAN_SERVER_COMMAND);
    return pgtest::runProgram(args, cluster.superuserEnv(), input, true);
}

QString pdfText(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral(KOUSUAN_PDFTOTEXT), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!process.waitForFinished(60'000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

/// One pupil computer of the room, with a clock the test moves: a sheet's
/// time from the deal to the grading is what the test says it was.
class Computer {
public:
    Computer(const QString& roomFile, test_support::BoxRecorder& boxes, const QString& saveAs)
    {
        auto clock = test_support::BoxRecorder::systemTimed(99);
        const records::Moment start = platform::SystemClock().wall();
        clock->wallAt = [this, start] { return records::Moment{start.epochMs + elapsedMs, start.day, start.local}; };
        ProgramServices services = boxes.services(clock);
        services.askSaveFile = [&saveAs](QWidget*, const QString&) { return saveAs; };
        services.records.file = data.filePath(QStringLiteral("records.sqlite"));
        services.records.roomFiles = {roomFile};
        program = std::make_unique<Program>(std::move(services));
        program->recordsCommands->start();
    }

    RecordsService& records() { return program->records; }
    template <typename T>
    T* control(const QString& name)
    {
        return program->form1.findChild<T*>(name, Qt::FindDirectChildrenOnly);
    }
    /// Picks a pupil of the roster once it has come.
    void choose(const QString& name)
    {
        ASSERT_TRUE(waitFor([&] { return !records().roster().empty(); }, kServerWaitMs))
            << roomStatusLine(records().roomStatus()).toStdString();
        for (const auto& group : records().roster())
            for (const auto& pupil : group.pupils)
                if (group.name == kClass && pupil.name == name) {
                    records().chooseRosterPupil({pupil.id, group.name, pupil.name});
                    return;
                }
        FAIL() << "no " << name.toStdString() << " in the roster";
    }
    /// Deals, answers every row right but those in `wrong`, and grades
    /// `minutes` later; returns the problems missed.
    std::vector<std::string> dealAndGrade(const std::set<int>& wrong, int minutes)
    {
        control<QPushButton>(QStringLiteral("Button1"))->click();
        std::vector<std::string> missed;
        for (int row = 1; row <= kWorksheetRows; ++row) {
            const std::string text = control<QLabel>(QStringLiteral("Label%1").arg(row))->text().toStdString();
            const std::string right = answerOf(text);
            if (wrong.count(row))
                missed.push_back(text);
            control<QLineEdit>(QStringLiteral("Edit%1").arg(row))
                ->setText(QString::fromStdString(wrong.count(row) ? right + "0" : right));
        }
        elapsedMs += minutes * kMinuteMs;
        control<QPushButton>(QStringLiteral("Button2"))->click();
        return missed;
    }

    QTemporaryDir data;
    std::int64_t elapsedMs = 0;
    std::unique_ptr<Program> program;
};

class ClassServerTest : public ::testing::Test {
protected:
    pgtest::PgCluster cluster;
    QTemporaryDir dir;
    QString roomFile = dir.filePath(QStringLiteral("room.conf"));
    test_support::BoxRecorder boxes;
    QString saveAs;

    void SetUp() override
    {
        const auto setup = server(cluster, {"setup", "--name", cluster.host()});
        ASSERT_EQ(0, setup.exitCode) << setup.out << setup.err;
        const std::string roster = cluster.scratchDir() + "/roster.csv";
        std::ofstream(roster) << "姓名\n" << kQuick.toStdString() << "\n" << kMissing.toStdString() << "\n"
                              << kAbsent.toStdString() << "\n";
        const auto added = server(cluster, {"class", kClass.toStdString(), "--roster", roster});
        ASSERT_EQ(0, added.exitCode) << added.out << added.err;
        const auto teacher = server(cluster, {"teacher", kTeacher}, kTeacherPassword + "\n");
        ASSERT_EQ(0, teacher.exitCode) << teacher.out << teacher.err;
        const auto room = server(cluster, {"room-file", "--name", cluster.host()});
        ASSERT_EQ(0, room.exitCode) << room.err;
        QFile file(roomFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(room.out.data(), static_cast<qint64>(room.out.size()));
    }

    int sessionsOnServer()
    {
        pgtest::PgSession session(cluster.superuserParams("kousuan"));
        return std::stoi(session.exec("SELECT count(*) FROM kousuan.sessions").value());
    }

    /// Opens 班级记录 on `computer` and logs in; returns the login's message.
    static QString logIn(Computer& computer, const std::string& user, const std::string& password)
    {
        RecordsCommands& commands = *computer.program->recordsCommands;
        commands.showClassWindow();
        ClassWindow* window = commands.classWindow();
        if (!window || !window->login())
            return QStringLiteral("no login");
        TeacherLogin& login = *window->login();
        login.name().setText(QString::fromStdString(user));
        login.password().setText(QString::fromStdString(password));
        login.loginButton().click();
        waitFor([&] { return login.loginButton().isEnabled() || window->isVisible(); }, kServerWaitMs);
        return login.message().text();
    }
};

int rowOf(QTableWidget& table, const QString& name)
{
    for (int row = 0; row < table.rowCount(); ++row)
        if (table.item(row, ClassWindow::Name)->text() == name)
            return row;
    return -1;
}

TEST_F(ClassServerTest, TheTeacherSeesEachPupilOfTheRoomAndThePaperAndCsvSayTheSame)
{
    Computer first(roomFile, boxes, saveAs);
    Computer second(roomFile, boxes, saveAs);
    first.choose(kQuick);
    second.choose(kMissing);
    // Thirty right in two minutes: fifteen a minute. Twenty-seven right in
    // ten minutes, three facts missed.
    first.dealAndGrade({}, 2);
    const std::vector<std::string> missed = second.dealAndGrade({1, 2, 3}, 10);
    ASSERT_TRUE(waitFor([&] { return sessionsOnServer() == 2; }, kServerWaitMs)) << cluster.log();

    // The room's login and a wrong password are refused, each in its own words.
    const RoomFileRead room = readRoomFile(roomFile);
    ASSERT_TRUE(room.config);
    const QString notTeacher = logIn(first, room.config->user.toStdString(), room.config->password.toStdString());
    const QString wrong = logIn(first, kTeacher, "not-the-password");
    EXPECT_TRUE(notTeacher.contains(QString::fromStdString(cluster.host()))) << notTeacher.toStdString();
    EXPECT_TRUE(wrong.contains(QString::fromStdString(cluster.host()))) << wrong.toStdString();
    EXPECT_NE(notTeacher, wrong);
    ASSERT_NE(nullptr, first.program->recordsCommands->classWindow());
    EXPECT_TRUE(first.program->recordsCommands->classWindow()->login()->password().text().isEmpty());

    logIn(first, kTeacher, kTeacherPassword);
    ClassWindow* window = first.program->recordsCommands->classWindow();
    ASSERT_TRUE(waitFor([&] { return window->isVisible() && window->loaded(); }, kServerWaitMs))
        << window->status().text().toStdString() << window->login()->message().text().toStdString();
    EXPECT_TRUE(window->login()->password().text().isEmpty());

    QTableWidget& table = window->table();
    ASSERT_EQ(3, table.rowCount());
    const int quick = rowOf(table, kQuick), missing = rowOf(table, kMissing), absent = rowOf(table, kAbsent);
    ASSERT_GE(quick, 0);
    ASSERT_GE(missing, 0);
    ASSERT_GE(absent, 0);
    EXPECT_EQ(QStringLiteral("1"), table.item(quick, ClassWindow::Worksheets)->text());
    EXPECT_EQ(QStringLiteral("15.0"), table.item(quick, ClassWindow::RightPerMinute)->text());
    EXPECT_EQ(QStringLiteral("达到"), table.item(quick, ClassWindow::Goal)->text());
    EXPECT_EQ(QStringLiteral("2.7"), table.item(missing, ClassWindow::RightPerMinute)->text());
    EXPECT_EQ(QStringLiteral("未达到"), table.item(missing, ClassWindow::Goal)->text());
    EXPECT_EQ(QStringLiteral("27"), table.item(missing, ClassWindow::BestRight)->text());
    EXPECT_EQ(QStringLiteral("未练习"), table.item(absent, ClassWindow::LastPractice)->text());
    EXPECT_TRUE(table.item(absent, ClassWindow::Name)->font().bold());

    // Each fact missed counts one pupil.
    std::set<int> facts;
    for (const auto& problem : missed) {
        const auto fact = records::parseFact(problem);
        ASSERT_TRUE(fact) << problem;
        facts.insert(fact->code());
        const QString name = window->factTable(fact->op).item(fact->a, fact->b)->data(Qt::AccessibleTextRole).toString();
        EXPECT_EQ(factCountName(*fact, 1), name);
    }
    EXPECT_EQ(QString::number(facts.size()), table.item(missing, ClassWindow::BookFacts)->text());
    EXPECT_EQ(QStringLiteral("0"), table.item(quick, ClassWindow::BookFacts)->text());

    // The goal the teacher sets is the server's, and the room reads it.
    window->goal().setValue(20);
    ASSERT_TRUE(waitFor([&] {
        pgtest::PgSession session(cluster.superuserParams("kousuan"));
        return session.exec("SELECT speed_goal FROM kousuan.classes").value() == "20";
    }, kServerWaitMs));
    // Saved on the server is not yet answered to the window, which takes no
    // command until it is.
    ASSERT_TRUE(waitFor([&] { return window->loaded(); }, kServerWaitMs));
    EXPECT_EQ(QStringLiteral("未达到"), table.item(quick, ClassWindow::Goal)->text());

    // The class report: every pupil and the facts missed in words.
    saveAs = dir.filePath(QStringLiteral("report.pdf"));
    window->saveReportPdf();
    const QString report = pdfText(saveAs);
    ASSERT_FALSE(report.isEmpty()) << boxes.messages.join(u'|').toStdString();
    for (const QString& name : {kQuick, kMissing, kAbsent})
        EXPECT_TRUE(report.contains(name)) << name.toStdString();
    for (int code : facts) {
        const records::Fact fact = records::Fact::fromCode(code);
        const QString words = QStringLiteral("%1%2%3").arg(fact.a).arg(fact.op == '+' ? QStringLiteral("加") : QStringLiteral("减")).arg(fact.b);
        EXPECT_TRUE(report.contains(words)) << words.toStdString() << "\n" << report.toStdString();
    }

    // The whole class's sheets: each pupil's name, the missed facts on that
    // pupil's sheet, and every answer of the keys right.
    saveAs = dir.filePath(QStringLiteral("sheets.pdf"));
    window->saveReviewPdf();
    const QString sheets = pdfText(saveAs);
    ASSERT_FALSE(sheets.isEmpty()) << boxes.messages.join(u'|').toStdString();
    const QStringList pages = sheets.split(QChar('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(6, pages.size()); // a sheet and its key a pupil
    for (const QString& name : {kQuick, kMissing, kAbsent})
        EXPECT_EQ(2, pages.filter(name).size()) << name.toStdString() << " heads one sheet and its key";
    int missingSheet = -1;
    for (int page = 0; page < pages.size(); page += 2)
        if (pages[page].contains(kMissing))
            missingSheet = page;
    ASSERT_GE(missingSheet, 0);
    for (const auto& problem : missed)
        EXPECT_TRUE(pages[missingSheet].contains(QString::fromStdString(problem))) << problem;
    const QRegularExpression keyed(QStringLiteral("(\\d+[+-]\\d+=)\\s*(-?\\d+)(?![\\d+=-])"));
    int answers = 0;
    for (int page = 1; page < pages.size(); page += 2)
        for (auto it = keyed.globalMatch(pages[page]); it.hasNext(); ++answers) {
            const auto match = it.next();
            EXPECT_EQ(answerOf(match.captured(1).toStdString()), match.captured(2).toStdString()) << match.captured(0).toStdString();
        }
    EXPECT_EQ(3 * kWorksheetRows, answers);

    // The CSV parses back to the table.
    saveAs = dir.filePath(QStringLiteral("class.csv"));
    window->exportCsv();
    QFile csv(saveAs);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(4, lines.size());
    lines.removeFirst();
    for (int row = 0; row < 3; ++row) {
        const QStringList fields = lines[row].split(u',');
        ASSERT_GE(fields.size(), 11);
        EXPECT_EQ(table.item(row, ClassWindow::Name)->text(), fields[0]);
        EXPECT_EQ(table.item(row, ClassWindow::DaysPractised)->text(), fields[1]);
        EXPECT_EQ(table.item(row, ClassWindow::Worksheets)->text(), fields[2]);
        const QString perMinute = table.item(row, ClassWindow::RightPerMinute)->text();
        EXPECT_EQ(perMinute == QStringLiteral("—") ? QString() : perMinute, fields[5]);
        EXPECT_EQ(table.item(row, ClassWindow::BookFacts)->text(), fields[9]);
    }

    // A room computer started now has the class's new goal with its roster,
    // shows it in the pupil's record and keeps it for when the server is away.
    Computer third(roomFile, boxes, saveAs);
    third.choose(kQuick);
    ASSERT_TRUE(waitFor([&] { return third.records().classSpeedGoal() == 20; }, kServerWaitMs));
    RecordsWindow record(third.records(), nullptr);
    record.refresh();
    // The pupil's own pace of the thirty days against it (its records from
    // the server may or may not have come by now).
    const QString speed = record.speedLine().text();
    EXPECT_TRUE(speed.startsWith(QStringLiteral("最近30天")) && speed.contains(QStringLiteral("目标")) &&
                speed.contains(QStringLiteral("20 题")))
        << speed.toStdString();
    QFile cached(third.data.filePath(QStringLiteral("roster.json")));
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_TRUE(cached.readAll().contains("\"speedGoal\":20"));
}

} // namespace
