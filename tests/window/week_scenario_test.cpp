// A week of practice on one computer, as a first-grade class and a parent
// live it: two pupils share the program, Monday to Friday on a test clock,
// through the program's own windows and a real records file. Each day is a
// few steps of the fixture's; what the record window and the export say at
// the end is checked against what the week did.
#include "core/keys.h"
#include "core/problem.h"
#include "core/topic.h"
#include "records/book.h"
#include "records/sqlitestore.h"
#include "service/recordsservice.h"
#include "tests/fake_clock.h"
#include "tests/window/events.h"
#include "tests/window/recorder.h"
#include "ui/papermenu.h"
#include "ui/program.h"
#include "ui/worksheetmenu.h"
#include "ui/recordswindow.h"
#include "ui/topicmenu.h"

#include <QAction>
#include <QMenu>
#include <QApplication>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSysInfo>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <set>

// Failures read as text, not as bytes.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
namespace kousuan {
static void PrintTo(const Fact& fact, std::ostream* os)
{
    *os << fact.text();
}
} // namespace kousuan

namespace {

using namespace kousuan;
using records::Fact;
using test_support::waitFor;

const int kMonday = records::dayOfDate({2026, 12, 14});
constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr std::int64_t kMorning = 8 * 3'600'000; // each day's practice starts at 08:00
enum Weekday : int { Monday, Tuesday, Wednesday, Thursday, Friday };

const QString kHong = QStringLiteral("李小红");
const QString kMing = QStringLiteral("王小明");
const QString kMingMended = QStringLiteral("王晓明");

class WeekScenario : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("records.sqlite"));
    QString exported = dir.filePath(QStringLiteral("export.csv"));
    int today = kMonday;
    std::int64_t msOfDay = kMorning;
    std::int64_t steady = 0; // the monotonic milliseconds, which time a game's knock-outs
    std::shared_ptr<test_support::FakeClock> clock;
    test_support::BoxRecorder boxes;
    std::unique_ptr<Program> program;

    void SetUp() override
    {
        clock = std::make_shared<test_support::FakeClock>();
        clock->wallAt = [this] { return records::Moment{today * kMsPerDay + msOfDay, today, localTime().toStdString()}; };
        clock->msAt = [this] { return steady; };
        ProgramServices services = boxes.services(clock);
        services.records.file = file;
        services.askSaveFile = [this](QWidget*, const QString&) { return exported; };
        program = std::make_unique<Program>(std::move(services));
        // What start-up starts once the worksheet has been drawn.
        program->recordsCommands->start();
        program->topics->start();
        program->paper->start();
        program->topics->choose(kDefaultTopic); // the topic is kept between runs
        ASSERT_EQ(1, QDate(2026, 12, 14).dayOfWeek()) << "the week starts on a Monday";
    }
    void TearDown() override { EXPECT_TRUE(boxes.errors.isEmpty()) << boxes.errors.join(u'\n').toStdString(); }

    // -- the clock

    void morningOf(Weekday day)
    {
        today = kMonday + day;
        msOfDay = kMorning;
    }
    /// Time passes: the wall clock, the monotonic one, and what a reseed reads.
    void spend(int seconds)
    {
        msOfDay += seconds * 1000;
        tick(seconds * 1000);
    }
    /// Only the monotonic clock moves (a game's steps take no wall time
    /// worth recording); reseeds read both.
    void tick(std::int64_t ms)
    {
        steady += ms;
        clock->value = static_cast<std::uint32_t>(today * kMsPerDay + msOfDay + steady);
    }
    QString localTime() const
    {
        const auto date = records::dateOfDay(today);
        const std::int64_t s = msOfDay / 1000;
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", date.year, date.month, date.day,
                      static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
        return QString::fromLatin1(text);
    }

    // -- the worksheet, as a pupil works it

    template <typename T>
    T* control(const QString& name)
    {
        return program->form1.findChild<T*>(name, Qt::FindDirectChildrenOnly);
    }
    QAction* command(const QString& text)
    {
        for (QAction* action : program->form1.actions())
            if (action->text() == text)
                return action;
        ADD_FAILURE() << "no command " << text.toStdString();
        return nullptr;
    }
    void deal() { control<QPushButton>(QStringLiteral("Button1"))->click(); }
    void dealReview() { command(QStringLiteral("错题练习"))->trigger(); }
    /// 题型 › the topic.
    void chooseTopic(Topic topic)
    {
        const QString name = QString::fromStdString(topicName(topic));
        for (QAction* submenu : program->form1.menu().menu().actions())
            if (submenu->menu() && submenu->text() == QStringLiteral("题型"))
                for (QAction* action : submenu->menu()->actions())
                    if (action->text() == name)
                        return action->trigger();
        ADD_FAILURE() << "no topic " << name.toStdString();
    }
    void grade() { control<QPushButton>(QStringLiteral("Button2"))->click(); }
    std::string problem(int row)
    {
        return control<QLabel>(QStringLiteral("Label%1").arg(row))->text().toStdString();
    }
    Fact factAt(int row) { return parseFact(problem(row)).value(); }
    void type(int row, const std::string& answer)
    {
        control<QLineEdit>(QStringLiteral("Edit%1").arg(row))->setText(QString::fromStdString(answer));
    }
    /// Types every row's answer: wrong ones (one more than right) in `wrong`,
    /// nothing in `blank`, the right one elsewhere.
    void answerSheet(const std::set<int>& wrong = {}, const std::set<int>& blank = {})
    {
        for (int row = 1; row <= kWorksheetRows; ++row) {
            const std::string right = answerOf(problem(row));
            type(row, blank.count(row)   ? std::string()
                      : wrong.count(row) ? std::to_string(std::stoi(right) + 1)
                                         : right);
        }
    }
    /// The first rows whose fact is on the sheet once and is none of `besides`.
    std::vector<int> rowsOfSingleFacts(std::size_t count, const std::vector<Fact>& besides = {})
    {
        std::map<int, int> seen;
        for (int row = 1; row <= kWorksheetRows; ++row)
            ++seen[factAt(row).code()];
        std::vector<int> rows;
        for (int row = 1; row <= kWorksheetRows && rows.size() < count; ++row)
            if (seen[factAt(row).code()] == 1 && std::find(besides.begin(), besides.end(), factAt(row)) == besides.end())
                rows.push_back(row);
        EXPECT_EQ(count, rows.size()) << "the sheet has too few facts of its own";
        return rows;
    }

    // -- the pupils, chosen through 学生…

    /// Runs `act` once the modal dialog `T` is open, from its own loop.
    template <typename T>
    void whenOpen(std::function<void(T&)> act)
    {
        auto* poll = new QTimer(QApplication::instance()); // nothing outlives the test
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, poll, [act, poll] {
            if (auto* wanted = dynamic_cast<T*>(qobject_cast<QDialog*>(QApplication::activeModalWidget()))) {
                poll->stop();
                poll->deleteLater();
                act(*wanted);
            }
        });
        poll->start();
    }
    /// 学生…: picks `name` from the list, or types it when it is not there
    /// yet; returns the names the list showed.
    QStringList choosePupil(const QString& name)
    {
        QStringList listed;
        whenOpen<PupilDialog>([&](PupilDialog& dialog) {
            for (int row = 0; row < dialog.list().count(); ++row)
                listed << dialog.list().item(row)->text();
            const auto found = dialog.list().findItems(name, Qt::MatchExactly);
            if (found.isEmpty())
                dialog.newName().setText(name);
            else
                dialog.list().setCurrentItem(found.first());
            dialog.accept();
        });
        command(QStringLiteral("学生…"))->trigger();
        EXPECT_EQ(name, program->records.pupil());
        return listed;
    }

    // -- the game

    /// Starts a game of `seconds` with three problems falling, knocks out
    /// `knockOuts` of them as they come into view, types one answer that
    /// matches none, and lets the time run out. Returns the facts knocked out.
    std::vector<Fact> playGame(int knockOuts, int seconds)
    {
        control<QLineEdit>(QStringLiteral("Edit32"))->setText(QStringLiteral("3"));
        control<QLineEdit>(QStringLiteral("Edit33"))->setText(QString::number(seconds));
        control<QPushButton>(QStringLiteral("Button4"))->click();
        TForm2& window = *program->form2;
        const Game& game = window.game();
        EXPECT_TRUE(game.running());
        std::vector<Fact> knocked;
        for (int step = 0; step < 200 && static_cast<int>(knocked.size()) < knockOuts; ++step) {
            tick(300);
            window.Timer1Timer();
            for (int i = 0; i < 3 && static_cast<int>(knocked.size()) < knockOuts; ++i) {
                const auto& label = game.labels[i];
                const auto sameAnswer = std::count(game.answers.begin(), game.answers.begin() + 3, game.answers[i]);
                if (label.knockedOut || label.top < 0 || sameAnswer != 1)
                    continue;
                const int before = game.correctCount;
                const std::string caption = label.caption;
                typeKeys(game.answers[i]);
                EXPECT_EQ(before + 1, game.correctCount) << caption;
                knocked.push_back(parseFact(caption).value());
            }
        }
        EXPECT_EQ(knockOuts, static_cast<int>(knocked.size())) << "too few problems came into view";
        typeKeys("999");
        for (int second = 0; second <= seconds && game.running(); ++second) {
            tick(1000);
            window.Timer3Timer();
        }
        EXPECT_FALSE(game.running());
        return knocked;
    }
    void typeKeys(const std::string& answer)
    {
        for (char c : answer)
            program->form2->AppMessage(c == '-' ? vk::OemMinus : vk::Digit0 + (c - '0'));
        program->form2->AppMessage(vk::Return);
    }

    // -- what the records say

    std::vector<records::ExportRow> rowsOf(const QString& pupil)
    {
        return records::SqliteStore(file.toStdString()).exportRows(pupil.toStdString());
    }
    std::vector<Fact> book() { return program->records.factStates().book; }
    /// 练习记录, as a parent opens it in the evening.
    RecordsWindow& openRecords()
    {
        command(QStringLiteral("练习记录"))->trigger();
        auto* window = program->form1.findChild<RecordsWindow*>();
        EXPECT_NE(nullptr, window);
        EXPECT_TRUE(window->isVisible());
        return *window;
    }
    static QStringList bookLines(RecordsWindow& window)
    {
        QStringList lines;
        for (int row = 0; row < window.bookList().count(); ++row)
            lines << window.bookList().item(row)->text();
        return lines;
    }
    static QString bookLine(const Fact& fact, int days)
    {
        return QStringLiteral("%1　%2/3 天").arg(QString::fromStdString(fact.text())).arg(days);
    }
    static QString stateShown(RecordsWindow& window, const Fact& fact)
    {
        return window.factTable(fact.op).item(fact.a, fact.b)->text();
    }
    /// The day table's row for `day`, newest first, as its cells read.
    static QStringList dayRow(RecordsWindow& window, Weekday day, Weekday today)
    {
        QStringList cells;
        for (int column = 0; column < window.dayTable().columnCount(); ++column)
            cells << window.dayTable().item(today - day, column)->text();
        return cells;
    }
    /// 导出记录 › 全部学生…: the file's lines, without its byte order mark.
    QStringList exportEveryone()
    {
        command(QStringLiteral("全部学生…"))->trigger();
        QFile csv(exported);
        EXPECT_TRUE(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        return QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
};

// The export's text of facts answered wrong: "9+5 8+7".
QString wrongText(const std::vector<Fact>& facts)
{
    QStringList texts;
    for (const auto& fact : facts)
        texts << QString::fromStdString(fact.text()).chopped(1);
    return texts.join(u' ');
}

const QString kToldOnce = QStringLiteral("这张练习卷是给李小红出的，成绩记在李小红名下。");

// The week's steps, in the order the test takes them; each checks what it
// did, and leaves behind what later steps and the week's end check.
class WeekOfTwoPupils : public WeekScenario {
protected:
    const QString usual = QString::fromStdString(topicName(kDefaultTopic));
    const QString review = QString::fromUtf8(RecordsService::kReviewTopic);
    const QString computer = QSysInfo::machineHostName();
    Fact a, b;                    // her two mistakes on Monday
    Fact c;                       // her mistake on Friday
    std::vector<Fact> firstSheet; // the facts she answered on her first sheet
    std::vector<Fact> knocked;    // her game's knock-outs
    QStringList hongRows, mingRows; // the export's lines as the week makes them, after the name

    /// The export's line for what was just graded or played, after the name.
    QString exportLine(const QString& kind, const QString& rest) const
    {
        return QStringLiteral("%1,%2,%3").arg(localTime(), kind, rest);
    }

    // Monday. 李小红 sits down and a sheet is dealt for her; while she
    // answers, 王小明 is chosen for the next turn, before 阅卷 (pressed
    // twice, as children do).
    void aSheetGradedAfterTheChangeOfPupil()
    {
        choosePupil(kHong);
        deal();
        for (int row = 1; row <= 20; ++row)
            firstSheet.push_back(factAt(row));
        spend(120);
        answerSheet({}, {21, 22, 23, 24, 25, 26, 27, 28, 29, 30});
        EXPECT_EQ(QStringList{kHong}, choosePupil(kMing)) << "the account's own name is not a pupil once one is chosen";
        grade();
        grade();
        const auto hers = rowsOf(kHong);
        ASSERT_EQ(2u, hers.size()) << "her sheet is hers";
        EXPECT_EQ(20, hers[0].right);
        EXPECT_FALSE(hers[0].correction);
        EXPECT_TRUE(hers[1].correction);
        EXPECT_TRUE(rowsOf(kMing).empty());
        EXPECT_EQ(QStringList{kToldOnce}, boxes.messages);
        hongRows << exportLine(QStringLiteral("练习卷"), QStringLiteral("20,10,,120,%1,,%2").arg(usual, computer))
                 << exportLine(QStringLiteral("订正"), QStringLiteral("20,10,,120,%1,,%2").arg(usual, computer));
    }

    // His turn: 阅卷 straight after 出题 records nothing and tells nothing.
    void aBlankGrading()
    {
        spend(30);
        deal();
        grade();
        EXPECT_TRUE(rowsOf(kMing).empty()) << "a sheet graded before a single answer";
        EXPECT_EQ(2u, rowsOf(kHong).size());
        EXPECT_TRUE(book().empty());
        EXPECT_EQ(QStringList{kToldOnce}, boxes.messages);
    }

    // Back to her: a sheet with two wrong answers and three left blank.
    void mistakesAndBlanks()
    {
        spend(60);
        EXPECT_EQ((QStringList{kHong, kMing}), choosePupil(kHong));
        deal();
        const std::vector<int> wrongRows = rowsOfSingleFacts(2);
        ASSERT_EQ(2u, wrongRows.size());
        a = factAt(wrongRows[0]);
        b = factAt(wrongRows[1]);
        std::set<int> blanks;
        for (int row = kWorksheetRows; blanks.size() < 3; --row)
            if (row != wrongRows[0] && row != wrongRows[1])
                blanks.insert(row);
        spend(180);
        answerSheet({wrongRows[0], wrongRows[1]}, blanks);
        grade();
        const auto hers = rowsOf(kHong);
        ASSERT_EQ(3u, hers.size());
        EXPECT_EQ(25, hers[2].right);
        EXPECT_EQ((std::vector<Fact>{a, b}), book()) << "the wrong answers, in the order of the rows";
        for (int row : blanks)
            EXPECT_NE(records::FactState::InBook, program->records.factStates().state[factAt(row).code()])
                << "a blank row is no mistake: " << problem(row);
        hongRows << exportLine(QStringLiteral("练习卷"),
                               QStringLiteral("25,5,,180,%1,%2,%3").arg(usual, wrongText({a, b}), computer));
    }

    // She mends the sheet and grades it again.
    void aCorrection()
    {
        spend(60);
        answerSheet();
        grade();
        const auto hers = rowsOf(kHong);
        ASSERT_EQ(4u, hers.size());
        EXPECT_TRUE(hers[3].correction);
        EXPECT_EQ(30, hers[3].right);
        EXPECT_EQ((std::vector<Fact>{a, b}), book()) << "a correction's right answers do not count for the book";
        hongRows << exportLine(QStringLiteral("订正"), QStringLiteral("30,0,,240,%1,,%2").arg(usual, computer));
    }

    // A game with two knock-outs: the problems that fell away and the
    // answer that matched nothing put nothing into the book.
    void aGame()
    {
        spend(60);
        knocked = playGame(2, 60);
        ASSERT_TRUE(waitFor([&] { return rowsOf(kHong).size() == 5; }));
        const auto game = rowsOf(kHong)[4];
        EXPECT_TRUE(game.game);
        EXPECT_EQ(2, game.score);
        EXPECT_EQ(2, game.right);
        EXPECT_EQ(1, game.wrong) << "the answer that matched nothing";
        EXPECT_TRUE(waitFor([&] { return boxes.messages.contains(QStringLiteral("答对问题2")); }));
        EXPECT_EQ((std::vector<Fact>{a, b}), book());
        hongRows << exportLine(QStringLiteral("游戏"), QStringLiteral("2,1,2,,,,%1").arg(computer));
    }

    // Monday evening, her parent opens 练习记录.
    void mondaysRecord()
    {
        RecordsWindow& evening = openRecords();
        EXPECT_EQ((QStringList{bookLine(a, 0), bookLine(b, 0)}), bookLines(evening));
        EXPECT_EQ(QStringLiteral("错题"), stateShown(evening, a));
        for (const Fact& fact : knocked) {
            if (fact != a && fact != b) {
                EXPECT_EQ(QStringLiteral("练过"), stateShown(evening, fact)) << "knocked out, not a mistake: " << fact.text();
            }
        }
        evening.close();
    }

    // Tuesday morning, 王小明 has a sheet of his own.
    // His teacher's class is on 进位加法: his topic is chosen under 题型,
    // and hers stays the usual rule.
    void hisOwnSheet()
    {
        choosePupil(kMing);
        EXPECT_EQ(kDefaultTopic, program->topics->topic());
        chooseTopic(Topic::CarryAdd);
        deal();
        for (int row = 1; row <= kWorksheetRows; ++row)
            EXPECT_TRUE(belongsTo(Topic::CarryAdd, problem(row))) << problem(row);
        spend(200);
        answerSheet();
        grade();
        EXPECT_EQ(1u, rowsOf(kMing).size());
        const QString carry = QString::fromStdString(topicName(Topic::CarryAdd));
        mingRows << exportLine(QStringLiteral("练习卷"), QStringLiteral("30,0,,200,%1,,%2").arg(carry, computer));
        spend(60);
        choosePupil(kHong);
        EXPECT_EQ(kDefaultTopic, program->topics->topic()) << "his topic is his";
    }

    // Friday evening his name is mended in 学生… (王小明 was a typing slip
    // for 王晓明); she stays the pupil practising, and his records and his
    // topic follow the new name.
    void hisNameMended()
    {
        whenOpen<PupilDialog>([&](PupilDialog& dialog) {
            const auto found = dialog.list().findItems(kMing, Qt::MatchExactly);
            ASSERT_EQ(1, found.size());
            dialog.list().setCurrentItem(found.first());
            dialog.newName().setText(kMingMended);
            dialog.findChild<QPushButton*>(QStringLiteral("renamePupil"))->click();
            EXPECT_TRUE(dialog.said().contains(kMingMended)) << dialog.said().toStdString();
            dialog.reject();
        });
        command(QStringLiteral("学生…"))->trigger();
        EXPECT_EQ(kHong, program->records.pupil());
        EXPECT_TRUE(rowsOf(kMing).empty());
        EXPECT_EQ(1u, rowsOf(kMingMended).size());
        choosePupil(kMingMended);
        EXPECT_EQ(Topic::CarryAdd, program->topics->topic());
        EXPECT_EQ(QStringLiteral("学生：") + kMingMended, program->form1.accessibleDescription());
    }

    // Each morning from Tuesday she practises her book, all right, in
    // `seconds`; in the evening the book has counted one more day, and
    // lets her facts go on the third.
    void theBookPractised(Weekday day, int seconds)
    {
        choosePupil(kHong);
        dealReview();
        EXPECT_EQ(a, factAt(1)) << "the book first";
        EXPECT_EQ(b, factAt(2));
        spend(seconds);
        answerSheet();
        grade();
        hongRows << exportLine(QStringLiteral("练习卷"), QStringLiteral("30,0,,%1,%2,,%3").arg(seconds).arg(review, computer));
        RecordsWindow& evening = openRecords();
        const int days = day - Monday;
        if (days < 3) {
            EXPECT_EQ((QStringList{bookLine(a, days), bookLine(b, days)}), bookLines(evening));
            EXPECT_EQ(QStringLiteral("错题"), stateShown(evening, a)) << "still in the book";
        } else {
            EXPECT_EQ(QStringList{QStringLiteral("错题本是空的")}, bookLines(evening));
            EXPECT_EQ(QStringLiteral("掌握"), stateShown(evening, a));
            EXPECT_EQ(QStringLiteral("掌握"), stateShown(evening, b));
        }
        evening.close();
    }

    // Friday: a usual sheet with one new mistake.
    void aNewMistake()
    {
        deal();
        const std::vector<int> miss = rowsOfSingleFacts(1, {a, b});
        ASSERT_EQ(1u, miss.size());
        c = factAt(miss[0]);
        spend(90);
        answerSheet({miss[0]});
        grade();
        hongRows << exportLine(QStringLiteral("练习卷"), QStringLiteral("29,1,,90,%1,%2,%3").arg(usual, wrongText({c}), computer));
    }

    // Friday evening: her record says what the week did.
    void theWeeksRecord()
    {
        RecordsWindow& record = openRecords();
        const auto row = [&](Weekday day) { return dayRow(record, day, Friday); };
        // 日期, 练习卷, 最好答对, 平均答对, 游戏最高分, 用时（分）, 每分钟答对:
        // corrections are no worksheets, and a day's pace is its right
        // answers over its sheets' time.
        EXPECT_EQ((QStringList{QStringLiteral("12月14日"), QStringLiteral("2"), QStringLiteral("25"),
                               QStringLiteral("22.5"), QStringLiteral("2"), QStringLiteral("5.0"), QStringLiteral("9.0")}),
                  row(Monday))
            << "45 right in 300 s";
        EXPECT_EQ((QStringList{QStringLiteral("12月15日"), QStringLiteral("1"), QStringLiteral("30"),
                               QStringLiteral("30.0"), QString(), QStringLiteral("2.5"), QStringLiteral("12.0")}),
                  row(Tuesday))
            << "his sheet is not hers";
        EXPECT_EQ((QStringList{QStringLiteral("12月16日"), QStringLiteral("1"), QStringLiteral("30"),
                               QStringLiteral("30.0"), QString(), QStringLiteral("1.7"), QStringLiteral("18.0")}),
                  row(Wednesday));
        EXPECT_EQ((QStringList{QStringLiteral("12月17日"), QStringLiteral("1"), QStringLiteral("30"),
                               QStringLiteral("30.0"), QString(), QStringLiteral("2.0"), QStringLiteral("15.0")}),
                  row(Thursday));
        EXPECT_EQ((QStringList{QStringLiteral("12月18日"), QStringLiteral("1"), QStringLiteral("29"),
                               QStringLiteral("29.0"), QString(), QStringLiteral("1.5"), QStringLiteral("19.3")}),
                  row(Friday));
        EXPECT_EQ((QStringList{QStringLiteral("12月13日"), QStringLiteral("0"), QString(), QString(), QString(), QString(),
                               QString()}),
                  dayRow(record, Weekday(-1), Friday))
            << "the Sunday before";
        EXPECT_EQ(QStringLiteral("共做练习卷6张，最好一张答对30题，游戏最高2分，用时共12.7分钟，最快一天每分钟答对19.3题"),
                  record.chart().accessibleDescription());
        EXPECT_EQ(QStringList{bookLine(c, 0)}, bookLines(record));
        EXPECT_EQ(QStringLiteral("错题"), stateShown(record, c));
        EXPECT_EQ(QStringLiteral("掌握"), stateShown(record, a));
        // A fact of her first sheet that she never met again: practised, not mastered.
        std::set<int> later;
        for (const auto& answer : records::SqliteStore(file.toStdString()).factAnswers(kHong.toStdString()))
            if (answer.day != kMonday)
                later.insert(answer.fact);
        const auto once = std::find_if(firstSheet.begin(), firstSheet.end(), [&](const Fact& fact) {
            return !later.count(fact.code()) && fact != a && fact != b;
        });
        ASSERT_NE(firstSheet.end(), once);
        EXPECT_EQ(QStringLiteral("练过"), stateShown(record, *once)) << once->text();
        record.close();
    }

    // The export of both pupils: hers first (by name), each in time order.
    void theExport()
    {
        const QStringList lines = exportEveryone();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(QStringLiteral("学生,时间,类型,答对,答错,得分,用时（秒）,题型,错题,电脑"), lines[0]);
        QStringList expected;
        for (const QString& rest : hongRows)
            expected << kHong + u',' + rest;
        for (const QString& rest : mingRows)
            expected << kMingMended + u',' + rest;
        EXPECT_EQ(expected, lines.mid(1));
    }
};

TEST_F(WeekOfTwoPupils, MondayToFriday)
{
    morningOf(Monday);
    ASSERT_NO_FATAL_FAILURE(aSheetGradedAfterTheChangeOfPupil());
    ASSERT_NO_FATAL_FAILURE(aBlankGrading());
    ASSERT_NO_FATAL_FAILURE(mistakesAndBlanks());
    ASSERT_NO_FATAL_FAILURE(aCorrection());
    ASSERT_NO_FATAL_FAILURE(aGame());
    ASSERT_NO_FATAL_FAILURE(mondaysRecord());

    morningOf(Tuesday);
    ASSERT_NO_FATAL_FAILURE(hisOwnSheet());
    ASSERT_NO_FATAL_FAILURE(theBookPractised(Tuesday, 150));
    morningOf(Wednesday);
    ASSERT_NO_FATAL_FAILURE(theBookPractised(Wednesday, 100));
    morningOf(Thursday);
    ASSERT_NO_FATAL_FAILURE(theBookPractised(Thursday, 120));

    morningOf(Friday);
    ASSERT_NO_FATAL_FAILURE(aNewMistake());
    ASSERT_NO_FATAL_FAILURE(theWeeksRecord());
    ASSERT_NO_FATAL_FAILURE(hisNameMended());
    ASSERT_NO_FATAL_FAILURE(theExport());
    EXPECT_EQ((QStringList{kToldOnce, QStringLiteral("答对问题2"),
                           QStringLiteral("已保存到：") + QDir::toNativeSeparators(exported)}),
              boxes.messages)
        << "nothing else was said all week";
}

} // namespace
