// A pupil's records through the program's own windows: the worksheet's menu,
// the pupil list, the record window, the mistakes book's deal and the export,
// against a real records file and a clock the test sets.
#include "core/keys.h"
#include "core/problem.h"
#include "core/topic.h"
#include "records/book.h"
#include "records/sqlitestore.h"
#include "tests/window/events.h"
#include "tests/window/recorder.h"
#include "ui/program.h"
#include "ui/recordswindow.h"

#include <QAccessible>
#include <QAction>
#include <QHeaderView>
#include <QApplication>
#include <QFocusEvent>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSysInfo>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <set>

namespace {

using namespace kousuan;
using kousuan::test_support::waitFor;

// Days counted from 1970-01-01: the clock below multiplies this by the 86,400,000 ms of a day.
// Several tests spell the same date out as 12月15日, 2026-12-15 or 2026-12-17, so a new value here
// means new texts there.
constexpr int kFirstDay = 20802; // 2026-12-15

// A table's cells as a screen reader reads them. Without one running (and
// on the offscreen platform none is), Qt tells a table's accessible
// interface nothing of rows and columns that come and go, so the cells it
// keeps from before would be those of the grid of an earlier topic: each
// look is a first one.
QAccessibleTableInterface* freshCells(QTableWidget& table)
{
    // Qt caches one accessible interface for an object. The query creates it if need be, uniqueId
    // finds its id, and deleting by that id empties the cache, so that the next query builds a new
    // interface from the table as it now is.
    if (QAccessible::Id id = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(&table)))
        QAccessible::deleteAccessibleInterface(id);
    // The cache owns the result, so the caller must not delete it. A second call for the same
    // table destroys the interface behind the first result, so take it anew after a change of grid
    // and drop the old pointer.
    return QAccessible::queryAccessibleInterface(&table)->tableInterface();
}

class RecordsWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Nothing in the fixture creates the data folder, so tests that find a store here also show
    // that the program makes the folder itself.
    QString file = dir.filePath(QStringLiteral("data/records.sqlite"));
    QString exported = dir.filePath(QStringLiteral("export.csv"));
    // Read anew at each wall clock call, so a test can go to another day without restarting the
    // program.
    int day = kFirstDay;
    // Counts the reads of the wall clock. Each read is one second later than the one before, which
    // gives successive records different times.
    std::int64_t tick = 0;
    // The monotonic clock in milliseconds. It stands still until a test adds to it, so an
    // answering time is exactly what the test says.
    std::int64_t steady = 0;
    test_support::BoxRecorder boxes;
    std::unique_ptr<Program> program;

    void SetUp() override { start(file); }

    // Builds a program over the given file and module folder. The new program is constructed
    // before the assignment destroys an old one, so a test that restarts calls program.reset()
    // first; otherwise two programs would exist at once.
    void start(const QString& recordsFile, const QString& modules = QStringLiteral(KOUSUAN_TEST_MODULES))
    {
        // The fixed seed makes the program's reseeds read the same value in each run.
        auto clock = std::make_shared<test_support::FakeClock>(1234);
        clock->wallAt = [this] {
            const auto date = records::dateOfDay(day);
            char local[32];
            std::snprintf(local, sizeof local, "%04d-%02d-%02d 08:00:%02d", date.year, date.month, date.day,
                          static_cast<int>(tick % 60));
            // The text is made before this step and the milliseconds after it: the first read of a
            // day gives 08:00:00 with 1000 ms past the day's start. The text's seconds wrap after
            // 60 reads, while the milliseconds go on rising.
            ++tick;
            return records::Moment{std::int64_t{day} * 86'400'000 + tick * 1000, day, local};
        };
        clock->msAt = [this] { return steady; };
        ProgramServices services = boxes.services(clock);
        services.modules = modules;
        services.records.file = recordsFile;
        // Answers the export's question for a file name at once, so no dialog blocks the test.
        services.askSaveFile = [this](QWidget*, const QString&) { return exported; };
        program = std::make_unique<Program>(std::move(services));
        program->recordsCommands->start();
    }

    TForm1& form() { return program->form1; }
    template <typename T>
    T* control(const QString& name)
    {
        // Both the name and the type must match, and the control must sit directly on the form.
        // The helpers below use the result without a null check.
        return form().findChild<T*>(name, Qt::FindDirectChildrenOnly);
    }
    QAction* command(const QString& text)
    {
        // Compares the whole visible text, so the "…" at the end of some commands is part of the
        // name to look up.
        for (QAction* action : form().actions())
            if (action->text() == text)
                return action;
        // The failure is recorded without ending the function, because gtest's fatal FAIL cannot
        // be used in a function that returns a value.
        ADD_FAILURE() << "no command " << text.toStdString();
        return nullptr;
    }
    // Rows count from 1, as in the names Label1 and Edit1, unlike the positions in a vector of
    // problems.
    QString problem(int row) { return control<QLabel>(QStringLiteral("Label%1").arg(row))->text(); }
    /// Answers every row right except those in `wrong`, then grades.
    void answerAndGrade(std::set<int> wrong = {})
    {
        // The right answer is worked out from the problem on the label, so this works for whatever
        // was dealt. A wrong row gets the right answer with a 0 after it, for example 80 in place
        // of 8.
        for (int row = 1; row <= kWorksheetRows; ++row) {
            const std::string right = answerOf(problem(row).toStdString());
            control<QLineEdit>(QStringLiteral("Edit%1").arg(row))
                ->setText(QString::fromStdString(wrong.count(row) ? right + "0" : right));
        }
        control<QPushButton>(QStringLiteral("Button2"))->click();
    }
    // Hands the key straight to the game's handler, so neither the key hook nor the keyboard focus
    // plays a part in these tests.
    void press(int key) { program->form2->AppMessage(key); }
    void typeAnswer(const std::string& answer)
    {
        // Takes digits and minus signs only, since another character would give a wrong key code.
        // "-9" becomes OemMinus, Digit0 + 9 and then Return, which submits it.
        for (char c : answer)
            press(c == '-' ? vk::OemMinus : vk::Digit0 + (c - '0'));
        press(vk::Return);
    }
    /// Runs `act` once the modal dialog `T` is open, from its own loop.
    template <typename T>
    void whenOpen(std::function<void(T&)> act)
    {
        // A timer of the application's, so nothing outlives the test.
        auto* poll = new QTimer(QApplication::instance());
        // A modal dialog holds up the code that opened it, so this has to be called before the
        // command is triggered. The dialog's own event loop then runs this timer, which looks
        // every 5 ms.
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, poll, [act, poll] {
            // With no modal widget, or with another kind of dialog, the casts give null and the
            // polling goes on. dynamic_cast works even for a T without Q_OBJECT.
            if (auto* wanted = dynamic_cast<T*>(qobject_cast<QDialog*>(QApplication::activeModalWidget()))) {
                // Stopped before acting, so that a loop run inside act cannot set it off a second
                // time.
                poll->stop();
                // Deleting the timer at once would destroy the lambda that is still running, and
                // act with it. deleteLater waits until control is back in the event loop.
                poll->deleteLater();
                act(*wanted);
            }
        });
        poll->start();
    }
    records::FactState state(const std::string& problem)
    {
        // The problem must be one that parseFact understands, such as "7+8=", because the optional
        // is dereferenced unchecked. The fact's code is its index in the state array.
        return program->records.factStates().state[records::parseFact(problem)->code()];
    }
};

// A pupil's first day: 小明 named in the pupil dialog, a worksheet with row 1
// wrong, and a one-second game with one problem knocked out after 1.5 s in
// view and one answer that matches nothing.
class RecordedDayTest : public RecordsWindowTest {
protected:
    std::string missed;    // the worksheet's wrong row
    std::string knocked;   // the game's knocked-out problem, another fact
    void SetUp() override
    {
        RecordsWindowTest::SetUp();
        // Set up before the command below, whose dialog would otherwise wait for a pupil to close
        // it.
        whenOpen<PupilDialog>([](PupilDialog& dialog) {
            dialog.newName().setText(QStringLiteral("小明"));
            dialog.accept();
        });
        command(QStringLiteral("学生…"))->trigger();
        // Without the store every check would be about nothing.
        ASSERT_NE(nullptr, program->records.store())
            << "no store from the modules in \"" KOUSUAN_TEST_MODULES "\": "
            << (boxes.messages + boxes.errors).join(u'|').toStdString();

        control<QPushButton>(QStringLiteral("Button1"))->click();
        // Read before the grading, while the label surely still shows the problem about to be
        // answered wrongly.
        missed = problem(1).toStdString();
        answerAndGrade({1});

        // The game's length in seconds. With 1, a single call of the seconds timer further down
        // ends the game.
        control<QLineEdit>(QStringLiteral("Edit33"))->setText(QStringLiteral("1"));
        control<QPushButton>(QStringLiteral("Button4"))->click();
        TForm2& game = *program->form2;
        // Looks for a falling problem that is another fact than the worksheet's mistake. Were they
        // the same, one cell would have to show both the mistake and the quick answer, and the
        // tests could not tell the two apart.
        const auto label = std::find_if(game.game().labels.begin(), game.game().labels.end(), [&](const auto& l) {
            return records::parseFact(l.caption) != records::parseFact(missed);
        });
        ASSERT_NE(game.game().labels.end(), label);
        // Labels and answers run in parallel, so the label's position also finds its answer.
        const auto slot = static_cast<std::size_t>(label - game.game().labels.begin());
        // A problem starts above the visible area with a negative top. The movement timer's
        // handler is called by hand until the label comes into view, at most 40 times so that a
        // label that never arrives fails the check below instead of hanging.
        for (int step = 0; step < 40 && label->top < 0; ++step)
            game.Timer1Timer();
        ASSERT_GE(label->top, 0) << "the chosen problem never came into view";
        // Copied before the answer is typed, because label points into the running game, whose
        // contents a hit may change.
        knocked = label->caption;
        // Moved after the label is in view and before the answer, so that the hit counts as 1.5
        // seconds.
        steady += 1500;
        typeAnswer(game.game().answers[slot]);
        // Far above the answer to a problem with operands up to 20, so it cannot knock anything
        // out. The game's record counts it as its one wrong answer.
        typeAnswer("999");
        game.Timer3Timer();
        ASSERT_FALSE(game.game().running());
        // Gives the store time to hold both the worksheet and the game. The test bodies read the
        // records at once and rely on finding the two.
        ASSERT_TRUE(waitFor([&] { return program->records.store()->exportRows(std::nullopt).size() == 2; }));
    }
    // Makes "no error box" a condition of each test on this fixture, without the tests having to
    // ask for it.
    void TearDown() override { EXPECT_TRUE(boxes.errors.isEmpty()) << boxes.errors.join(u'\n').toStdString(); }

    /// The export of the current pupil, a line each, without the byte order mark.
    QStringList exportedLines()
    {
        command(QStringLiteral("当前学生…"))->trigger();
        QFile csv(exported);
        EXPECT_TRUE(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        // The mark is three bytes long, which is why the text is decoded from byte 3. Left in, it
        // would stand before the first header and spoil its comparison.
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        return QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
};

TEST_F(RecordsWindowTest, TheFileIsOpenedOnlyWhenTheRecordsAreFirstNeeded)
{
    // Building the program and starting its commands must leave the file alone. The store appears
    // after the first graded worksheet, which then has to be in it as the single row.
    EXPECT_EQ(nullptr, program->records.store());
    EXPECT_FALSE(QFile::exists(file)) << "nothing asked for the records yet";
    control<QPushButton>(QStringLiteral("Button1"))->click();
    answerAndGrade();
    ASSERT_NE(nullptr, program->records.store());
    EXPECT_EQ(1u, program->records.store()->exportRows(std::nullopt).size());
    EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join(u'\n').toStdString();
}

TEST_F(RecordedDayTest, ANameGivenInThePupilDialogIsTheCurrentPupil)
{
    EXPECT_EQ(QStringLiteral("小明"), program->records.pupil());
    EXPECT_EQ(QStringList{QStringLiteral("小明")}, program->records.pupils()) << "the account's name is not kept";
}

TEST_F(RecordedDayTest, TheWorksheetAndTheGameAreEachOneRecord)
{
    const auto rows = program->records.store()->exportRows(std::nullopt);
    ASSERT_EQ(2u, rows.size());
    EXPECT_FALSE(rows[0].game);
    // Of the sheet's 30 rows, row 1 was answered wrongly, which leaves 29 right.
    EXPECT_EQ(29, rows[0].right);
    EXPECT_EQ(1, rows[0].wrong);
    EXPECT_TRUE(rows[1].game);
    EXPECT_EQ(1, rows[1].right);
    EXPECT_EQ(1, rows[1].wrong) << "the answer that matched nothing";
    EXPECT_EQ(1, rows[1].score);
    EXPECT_TRUE(boxes.messages.contains(QStringLiteral("答对问题1"))) << "the game's own end";
}

TEST_F(RecordedDayTest, TheRecordWindowShowsTodayFirstWithItsTotals)
{
    command(QStringLiteral("练习记录"))->trigger();
    auto* window = form().findChild<RecordsWindow*>();
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(window->isVisible());
    QTableWidget& days = window->dayTable();
    EXPECT_EQ(QStringLiteral("12月15日"), days.item(0, 0)->text()) << "today first";
    EXPECT_EQ(QStringLiteral("1"), days.item(0, 1)->text());
    // With a single worksheet that day, the 29 here and the 29.0 in the next column both come from
    // that one sheet.
    EXPECT_EQ(QStringLiteral("29"), days.item(0, 2)->text());
    EXPECT_EQ(QStringLiteral("29.0"), days.item(0, 3)->text());
    EXPECT_EQ(QStringLiteral("1"), days.item(0, 4)->text());
    // A day without practice still has its row, with 0 worksheets.
    EXPECT_EQ(QStringLiteral("0"), days.item(1, 1)->text());
    // The text is checked up to the total time, which is left open.
    EXPECT_TRUE(window->chart().accessibleDescription().startsWith(QStringLiteral("共做练习卷1张，最好一张答对29题，游戏最高1分，用时共")))
        << window->chart().accessibleDescription().toStdString();
    // Arrows move among the cells, Tab leaves a table.
    EXPECT_FALSE(days.tabKeyNavigation());
    EXPECT_FALSE(window->factTable('+').tabKeyNavigation());
    EXPECT_FALSE(window->factTable('-').tabKeyNavigation());
}

TEST_F(RecordedDayTest, TheRecordWindowMarksTheMissedFactAndTheKnockedOutOne)
{
    command(QStringLiteral("练习记录"))->trigger();
    auto* window = form().findChild<RecordsWindow*>();
    ASSERT_NE(nullptr, window);
    const auto fact = *records::parseFact(missed);
    // Operands serve directly as row and column here because the default topic's grid starts at 0
    // on both sides. Under a topic whose grid starts elsewhere, factCell has to find the cell.
    QTableWidgetItem* cell = window->factTable(fact.op).item(fact.a, fact.b);
    EXPECT_EQ(QStringLiteral("错题"), cell->text());
    EXPECT_EQ(QString::fromStdString(missed) + QStringLiteral(" 错题"), cell->data(Qt::AccessibleTextRole).toString());
    const auto quick = *records::parseFact(knocked);
    EXPECT_EQ(QStringLiteral("练过"), window->factTable(quick.op).item(quick.a, quick.b)->text()) << knocked;
}

TEST_F(RecordedDayTest, TheMistakesBookIsDealtFirstFromAGeneratorOfItsOwn)
{
    // The generator's state must be the same after the deal. If the mistakes book drew from the
    // program's generator, using it would change the ordinary worksheets that follow.
    const std::uint32_t before = program->random.state();
    command(QStringLiteral("错题练习"))->trigger();
    EXPECT_EQ(before, program->random.state());
    // The book holds this one fact, and the deal puts it in the first two rows.
    EXPECT_EQ(QString::fromStdString(missed), problem(1));
    EXPECT_EQ(QString::fromStdString(missed), problem(2));
}

TEST_F(RecordedDayTest, TheBooksPrintedSheetPutsTheBookFirstUnderThePupilsName)
{
    std::vector<std::string> printed;
    QString heading;
    // Takes the place of the real printing and keeps what would have gone on paper. The lambda
    // refers to locals of this test, so the command must not be used once they are gone.
    program->recordsCommands->setPrinter([&](const std::vector<std::string>& problems, const QString& title) {
        printed = problems;
        heading = title;
    });
    const std::uint32_t before = program->random.state();
    command(QStringLiteral("打印错题…"))->trigger();
    ASSERT_EQ(std::size_t{kWorksheetRows}, printed.size());
    EXPECT_EQ(missed, printed[0]);
    EXPECT_EQ(missed, printed[1]);
    EXPECT_EQ(QStringLiteral("错题练习（小明）"), heading);
    EXPECT_EQ(before, program->random.state());
}

TEST_F(RecordedDayTest, AFactRightOnThreeSeparateDaysLeavesTheBook)
{
    // Twice on the first day counts as one day.
    for (int d : {0, 0, 1, 2}) {
        // Checked before the round's practice, so it speaks of the rounds so far: 0, 1, 1 and 2
        // different days with the fact right. The last round adds the third day, and only the
        // check after the loop finds it mastered.
        EXPECT_EQ(records::FactState::InBook, state(missed)) << "day " << d;
        day = kFirstDay + d;
        // Deals the missed fact again, and the grading below then counts it as right on the day
        // just set.
        command(QStringLiteral("错题练习"))->trigger();
        answerAndGrade();
    }
    EXPECT_EQ(records::FactState::Mastered, state(missed));
    EXPECT_TRUE(program->records.factStates().book.empty());
}

TEST_F(RecordedDayTest, TheExportListsThePupilsSessionsInTimeOrder)
{
    day = kFirstDay + 2;
    control<QPushButton>(QStringLiteral("Button1"))->click();
    answerAndGrade();
    const QStringList lines = exportedLines();
    // The header, the two sessions of the first day and the worksheet just graded.
    ASSERT_EQ(4, lines.size()) << lines.join(u'|').toStdString();
    EXPECT_EQ(QStringLiteral("学生,时间,类型,答对,答错,得分,用时（秒）,题型,错题,电脑"), lines[0]);
    const QString computer = QSysInfo::machineHostName();
    // 08:00:01 is the text of the clock's second read, so one more read of the wall clock before
    // the grading would change it. The score is empty for a worksheet, and chopped(1) takes the
    // "=" off the missed problem.
    EXPECT_EQ((QStringList{QStringLiteral("小明"), QStringLiteral("2026-12-15 08:00:01"), QStringLiteral("练习卷"),
                           QStringLiteral("29"), QStringLiteral("1"), QString(), QStringLiteral("1"),
                           QString::fromStdString(topicName(kDefaultTopic)),
                           QString::fromStdString(missed).chopped(1), computer}),
              lines[1].split(u','));
    // Name and time are skipped with mid(2). A game fills in right, wrong and score, and leaves
    // duration, topic and mistakes empty.
    EXPECT_EQ((QStringList{QStringLiteral("游戏"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), QString(),
                           QString(), QString(), computer}),
              lines[2].split(u',').mid(2));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("小明,2026-12-17 "))) << lines[3].toStdString();
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(",练习卷,30,0,,1,") + QString::fromStdString(topicName(kDefaultTopic))
                                  + QStringLiteral(",,") + computer))
        << lines[3].toStdString();
}

// The focus coming into a table, as Tab brings it: the table puts its
// cursor on a fact then, not before.
void enter(QTableWidget& table)
{
    // Sent straight to the table, so it works even where the test's window never becomes the
    // active one.
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&table, &in);
}

// The fact tables of each topic, in one window told one topic after
// another, so that no cell of an earlier topic's grid is left behind.
TEST(RecordsWindowTopics, EachTopicsTablesSpanItsFactsAndLeaveTheOtherCellsBlank)
{
    // Declared before the window, whose callback reads it by reference, so it outlives the window.
    PupilRecord record{QStringLiteral("小红"), {}, {}, std::nullopt, {}};
    const auto mark = [&](const char* problem, records::FactState state) {
        record.states.state[records::parseFact(problem)->code()] = state;
    };
    mark("20-7=", records::FactState::Mastered);
    mark("0+20=", records::FactState::Practised);
    mark("7+8=", records::FactState::InBook);
    mark("13-5=", records::FactState::Practised);
    mark("3+4=", records::FactState::Mastered);
    // A state outside some topics on purpose: 5-14 is negative, so Grade1Within20 must leave its
    // cell blank although a state is recorded, while Mixed20 must show it.
    mark("5-14=", records::FactState::InBook);
    RecordsWindow window([&] { return record; }, nullptr);
    window.refresh();
    window.show();
    const QSize size = window.size();

    struct Case {
        Topic topic;
        char op;
        const char* firstRow;    // header of the first and the last row; empty: no table
        const char* lastRow;
        const char* firstColumn; // and of the first and the last column
        const char* lastColumn;
        const char* fact;        // a fact of the topic, as its cell reads
        const char* blank;       // a cell of the grid that is no fact of the topic
    };
    // Large and small grids follow each other, such as 21 by 21 (0 to 20) and then 8 by 8 (2 to
    // 9), so that cells left over from the topic before would be noticed.
    const Case cases[] = {
        {Topic::Grade1Within20, '-', "0-", "20-", "-0", "-20", "20-7= 掌握", "5-14="},
        {Topic::Grade1Within20, '+', "0+", "20+", "+0", "+20", "0+20= 练过", "1+20="},
        {Topic::CarryAdd, '+', "2+", "9+", "+2", "+9", "7+8= 错题", "3+4="},
        {Topic::CarryAdd, '-', "", "", "", "", nullptr, nullptr},
        {Topic::Within10, '+', "0+", "10+", "+0", "+10", "3+4= 掌握", "7+8="},
        {Topic::Within10, '-', "0-", "10-", "-0", "-10", "10-10= 未练", "3-4="},
        {Topic::BorrowSub, '-', "11-", "18-", "-2", "-9", "13-5= 练过", "13-3="},
        {Topic::BorrowSub, '+', "", "", "", "", nullptr, nullptr},
        {Topic::Mixed20, '-', "0-", "19-", "-0", "-19", "5-14= 错题", nullptr}, // every cell a fact
        {Topic::Mixed20, '+', "0+", "19+", "+0", "+19", "7+8= 错题", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(topicName(c.topic) + c.op);
        window.setTopic(c.topic);
        QTableWidget& table = window.factTable(c.op);
        QLabel& none = window.noFactsNote(c.op);
        if (!*c.firstRow) {
            // isHidden tells of the widget's own hiding. isVisible would also depend on the
            // widgets around it.
            EXPECT_TRUE(table.isHidden());
            EXPECT_FALSE(none.isHidden());
            EXPECT_EQ(QStringLiteral("题型“%1”没有%2题。")
                          .arg(QString::fromStdString(topicName(c.topic)),
                               c.op == '+' ? QStringLiteral("加法") : QStringLiteral("减法")),
                      none.text());
            EXPECT_EQ(none.text(), none.accessibleName());
            EXPECT_EQ(Qt::TabFocus, none.focusPolicy()) << "Tab reaches the note as it would the table";
            continue;
        }
        EXPECT_FALSE(table.isHidden());
        EXPECT_TRUE(none.isHidden());
        const int rows = table.rowCount();
        const int columns = table.columnCount();
        ASSERT_GT(rows, 0);
        ASSERT_GT(columns, 0);
        EXPECT_EQ(QString::fromUtf8(c.firstRow), table.verticalHeaderItem(0)->text());
        EXPECT_EQ(QString::fromUtf8(c.lastRow), table.verticalHeaderItem(rows - 1)->text());
        EXPECT_EQ(QString::fromUtf8(c.firstColumn), table.horizontalHeaderItem(0)->text());
        EXPECT_EQ(QString::fromUtf8(c.lastColumn), table.horizontalHeaderItem(columns - 1)->text());

        // The fact's cell, found by its row and column headers, as a pupil finds it.
        const QString named = QString::fromUtf8(c.fact);
        // The part before the space is the problem and the part after it the state: "20-7= 掌握"
        // gives the fact 20-7 and, further down, the cell text 掌握.
        const auto fact = *records::parseFact(named.section(u' ', 0, 0).toStdString());
        QTableWidgetItem* cell = window.factCell(fact);
        ASSERT_NE(nullptr, cell);
        EXPECT_EQ(QStringLiteral("%1%2").arg(fact.a).arg(QChar::fromLatin1(fact.op)),
                  table.verticalHeaderItem(cell->row())->text());
        EXPECT_EQ(QStringLiteral("%1%2").arg(QChar::fromLatin1(fact.op)).arg(fact.b),
                  table.horizontalHeaderItem(cell->column())->text());
        EXPECT_EQ(named.section(u' ', 1), cell->text());
        EXPECT_EQ(named, cell->data(Qt::AccessibleTextRole).toString());
        EXPECT_TRUE(cell->flags() & Qt::ItemIsSelectable);
        // Fetched after setTopic, for this grid alone; the next round has to fetch it again.
        QAccessibleTableInterface* cells = freshCells(table);
        ASSERT_NE(nullptr, cells);
        EXPECT_EQ(named, cells->cellAt(cell->row(), cell->column())->text(QAccessible::Name));

        // Every cell is a fact of the topic with its state, or blank.
        int blanks = 0;
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) {
                QTableWidgetItem* item = table.item(row, column);
                ASSERT_NE(nullptr, item);
                // Puts the problem together from the headers alone: "7+" and "+8" with its sign
                // cut off give "7+8=". So headers that do not fit their cells fail here too.
                const std::string problem = table.verticalHeaderItem(row)->text().toStdString()
                                            + table.horizontalHeaderItem(column)->text().mid(1).toStdString() + "=";
                // The topic's own rule decides which cells must be facts, and factCell has to lead
                // back to the very same cell.
                if (belongsTo(c.topic, problem)) {
                    EXPECT_EQ(item, window.factCell(*records::parseFact(problem))) << problem;
                    EXPECT_TRUE(item->data(Qt::AccessibleTextRole).toString().startsWith(QString::fromStdString(problem)))
                        << problem;
                    continue;
                }
                ++blanks;
                EXPECT_TRUE(item->text().isEmpty()) << problem;
                // A blank is neither selectable nor enabled. The check on entering the table,
                // below, tells a fact from a blank by the enabled flag.
                EXPECT_FALSE(item->flags() & (Qt::ItemIsSelectable | Qt::ItemIsEnabled)) << problem;
                EXPECT_TRUE(cells->cellAt(row, column)->text(QAccessible::Name).isEmpty()) << problem;
            }
        // A case without a blank example claims a full grid, so a single blank cell there fails,
        // as does a full grid where an example is named.
        EXPECT_EQ(c.blank != nullptr, blanks > 0);
        if (c.blank) {
            // factCell returns an item for a blank inside the grid and null only outside it, so a
            // non-null result does not yet mean a fact of the topic.
            QTableWidgetItem* blank = window.factCell(*records::parseFact(c.blank));
            ASSERT_NE(nullptr, blank) << "inside the grid";
            EXPECT_TRUE(blank->text().isEmpty());
            EXPECT_FALSE(blank->data(Qt::AccessibleTextRole).isValid());
        }
        // The table is entered on a fact, never on a blank.
        enter(table);
        const QModelIndex current = table.currentIndex();
        ASSERT_TRUE(current.isValid());
        EXPECT_TRUE(current.flags() & Qt::ItemIsEnabled);
        EXPECT_EQ(size, window.size()) << "the window keeps its size";
    }
    // The legend names the topic whose cells are blank, and only then.
    const QLabel* legend = window.findChild<QLabel*>(QStringLiteral("recordsLegend"));
    ASSERT_NE(nullptr, legend);
    // Relies on the last case above being Mixed20, whose grid has no blanks.
    EXPECT_FALSE(legend->text().contains(QStringLiteral("空格子")));
    window.setTopic(Topic::CarryAdd);
    EXPECT_TRUE(legend->text().endsWith(QStringLiteral("空格子不是“20以内进位加法”的题"))) << legend->text().toStdString();
    // Out of the grid, no cell.
    EXPECT_EQ(nullptr, window.factCell(records::Fact{1, '+', 9}));
    // Carrying has no subtraction table, so this fact has no cell here, though it lies within the
    // grid of BorrowSub.
    EXPECT_EQ(nullptr, window.factCell(records::Fact{12, '-', 5}));
}

// The arrows pass over the blank cells: from 2+9, the first fact of the
// carries, down to 3+9 and left to 3+8; up from there is 2+8, no carry,
// and no cell above it is a fact either, so the cursor stays.
TEST(RecordsWindowTopics, TheArrowsMoveOnlyAmongTheTopicsFacts)
{
    RecordsWindow window([] { return PupilRecord{QStringLiteral("小红"), {}, {}, std::nullopt, {}}; }, nullptr);
    window.refresh();
    window.setTopic(Topic::CarryAdd);
    window.show();
    QTableWidget& table = window.factTable('+');
    // An invalid index yields an empty string, which is how the check below sees that there is no
    // cursor.
    const auto at = [&] { return table.currentIndex().data(Qt::AccessibleTextRole).toString(); };
    EXPECT_EQ(QString(), at()) << "no cursor until the table is entered";
    enter(table);
    EXPECT_EQ(QStringLiteral("2+9= 未练"), at());
    // Each move starts where the one before ended, so the order of the pairs is part of the test.
    const std::pair<Qt::Key, const char*> moves[] = {
        {Qt::Key_Left, "2+9= 未练"}, {Qt::Key_Down, "3+9= 未练"}, {Qt::Key_Left, "3+8= 未练"},
        {Qt::Key_Up, "3+8= 未练"},   {Qt::Key_Down, "4+8= 未练"}, {Qt::Key_Left, "4+7= 未练"},
    };
    for (const auto& [key, cell] : moves) {
        QTest::keyClick(&table, key);
        EXPECT_EQ(QString::fromUtf8(cell), at()) << "after " << QKeySequence(key).toString().toStdString();
    }
    // The record read again, as when the room's link changes, leaves the pupil where they were.
    window.refresh();
    EXPECT_EQ(QStringLiteral("4+7= 未练"), at());
    // Told the design's mix again, the table is every fact's, entered on 0+0.
    window.setTopic(kDefaultTopic);
    enter(table);
    EXPECT_EQ(QStringLiteral("0+0= 未练"), at());
    EXPECT_EQ(records::kOperandRange, table.rowCount());
}

TEST_F(RecordsWindowTest, ThePupilChosenIsTheOneAtTheNextStart)
{
    program->records.choosePupil(QStringLiteral("李雷"));
    program->records.choosePupil(QStringLiteral("韩梅梅"));
    // The first program is destroyed before the second starts on the same file, so that what the
    // second knows can only come from that file.
    program.reset();
    start(file);
    // Starting the program leaves the file unopened, so it is opened here before the pupil is
    // asked for.
    program->records.open();
    EXPECT_EQ(QStringLiteral("韩梅梅"), program->records.pupil());
    whenOpen<PupilDialog>([](PupilDialog& dialog) {
        EXPECT_EQ(QStringLiteral("韩梅梅"), dialog.list().currentItem()->text());
        EXPECT_EQ(QStringLiteral("学生名单"), dialog.list().accessibleName());
        const auto found = dialog.list().findItems(QStringLiteral("李雷"), Qt::MatchExactly);
        ASSERT_EQ(1, found.size());
        dialog.list().setCurrentItem(found.first());
        dialog.accept();
    });
    command(QStringLiteral("学生…"))->trigger();
    EXPECT_EQ(QStringLiteral("李雷"), program->records.pupil());
}

TEST_F(RecordsWindowTest, EachCommandIsInTheMenuWithItsShortcut)
{
    const std::pair<const char*, QKeySequence> rows[] = {
        {"学生…", QKeySequence(Qt::Key_F5)},
        {"错题练习", QKeySequence(Qt::Key_F6)},
        {"打印错题…", QKeySequence(Qt::SHIFT | Qt::Key_F6)},
        {"练习记录", QKeySequence(Qt::Key_F7)},
        {"当前学生…", QKeySequence(Qt::Key_F8)},
        {"全部学生…", QKeySequence(Qt::SHIFT | Qt::Key_F8)},
    };
    for (const auto& [text, shortcut] : rows) {
        QAction* action = command(QString::fromUtf8(text));
        // command has already recorded the failure; this stops the test before the null action is
        // used.
        ASSERT_NE(nullptr, action);
        EXPECT_EQ(shortcut, action->shortcut()) << text;
    }
    EXPECT_EQ(QSize(824, 671), form().size()) << "the worksheet keeps its design";
}

// Each fault, a store module that will not load among them: the drill deals
// and grades on, and one message names the file.
TEST_F(RecordsWindowTest, AFailingFileIsToldOnceAndTheDrillGoesOn)
{
    struct Row {
        const char* name;
        std::function<QString(const QString& dir)> make; // returns the records file
        const char* told;
        bool withoutStoreModule;
    } rows[] = {
        {"folder is a file",
         [](const QString& d) {
             // An ordinary file stands where the records path needs a folder, so the folder cannot
             // be created.
             std::ofstream(QDir(d).filePath(QStringLiteral("plain")).toStdString()) << "x";
             return QDir(d).filePath(QStringLiteral("plain/records.sqlite"));
         },
         "不能写入", false},
        {"newer version",
         [](const QString& d) {
             // The store is closed at the end of its scope, before SQLite opens the file directly.
             // This leaves a proper records file in which the version number is the one thing
             // changed.
             const QString path = QDir(d).filePath(QStringLiteral("newer.sqlite"));
             { records::SqliteStore store(path.toStdString()); }
             sqlite3* db = nullptr;
             sqlite3_open(path.toUtf8().constData(), &db);
             sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
             sqlite3_close(db);
             return path;
         },
         "更新版本", false},
        {"damaged",
         [](const QString& d) {
             const QString path = QDir(d).filePath(QStringLiteral("damaged.sqlite"));
             // 4096 bytes without the header that an SQLite file starts with. The expected
             // ".damaged" has its dot for a reason: the file's own name, damaged.sqlite, would
             // already satisfy a search for the bare word.
             std::ofstream(path.toStdString()) << std::string(4096, '\x5A');
             return path;
         },
         ".damaged", false},
        {"another program's database",
         [](const QString& d) {
             const QString path = QDir(d).filePath(QStringLiteral("other.db"));
             sqlite3* db = nullptr;
             sqlite3_open(path.toUtf8().constData(), &db);
             // A sound database with a foreign table, which must be told apart from a damaged
             // file.
             sqlite3_exec(db, "CREATE TABLE contacts(name TEXT)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
             return path;
         },
         "别的程序的数据库", false},
        {"store module missing", [](const QString& d) { return QDir(d).filePath(QStringLiteral("records.sqlite")); },
         "kousuan_store", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir place;
        const QString path = row.make(place.path());
        // Emptied for each fault, so that the count below is of this fault's messages alone.
        boxes.messages.clear();
        program.reset();
        start(path, row.withoutStoreModule ? place.filePath(QStringLiteral("no-modules")) : KOUSUAN_TEST_MODULES);
        // Three sheets are graded, and each would have a record to save, yet a single message may
        // come of it.
        for (int round = 0; round < 3; ++round) {
            control<QPushButton>(QStringLiteral("Button1"))->click();
            answerAndGrade({2});
            // Row 2 was answered wrongly and row 1 rightly, so the two marks show that the grading
            // itself still works without a store.
            EXPECT_EQ(QStringLiteral("错误"), control<QFrame>(QStringLiteral("Panel2"))->accessibleName());
            EXPECT_EQ(QStringLiteral("正确"), control<QFrame>(QStringLiteral("Panel1"))->accessibleName());
        }
        ASSERT_EQ(1, boxes.messages.size()) << boxes.messages.join(u'\n').toStdString();
        // The message shows the path with the platform's own separators, so the expected path is
        // converted in the same way.
        EXPECT_TRUE(boxes.messages[0].contains(QDir::toNativeSeparators(path)));
        EXPECT_TRUE(boxes.messages[0].contains(QString::fromUtf8(row.told))) << boxes.messages[0].toStdString();
        EXPECT_TRUE(boxes.errors.isEmpty());
    }
}

} // namespace
