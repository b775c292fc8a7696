// What a worksheet's grading records, through the program's own windows and
// a real records file: the pupil it was dealt for, and nothing for a sheet
// nobody answered.
#include "core/problem.h"
#include "core/topic.h"
#include "records/book.h"
#include "records/sqlitestore.h"
#include "tests/window/recorder.h"
#include "service/names.h"
#include "tests/fake_clock.h"
#include "ui/papermenu.h"
#include "ui/topicmenu.h"
#include "ui/worksheetmenu.h"
#include "ui/program.h"
#include "ui/recordswindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QTableWidget>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace kousuan;

// Presses the worksheet's own buttons and fills its fields, with the clock, the message boxes and
// the save dialog replaced by fakes, then reads the outcome from a second opening of the SQLite
// file, from the dialogs and windows, or from the messages collected. A sheet belongs to whoever
// was practising when it was dealt, so the tests choose the pupil before they deal. The first
// grading of an answered sheet makes a worksheet record, and a further one makes a correction. The
// topic last chosen is also kept in user settings that outlast the run, so tests that choose one
// set the usual topic back at their end.
constexpr int kDay = 20802; // 2026-12-15

// Google Test builds a new fixture for each test, so the directory, the file, the time and the
// collected messages start afresh; only the user settings carry over.
class WeekTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Initialised from dir, so it must stay declared after it.
    QString file = dir.filePath(QStringLiteral("records.sqlite"));
    // A test adds to this to let time pass. The day number and the written local time do not
    // follow it, so keep it under 16 hours (57'600'000), where the milliseconds would pass
    // midnight while kDay stayed behind.
    std::int64_t nowMs = 0; // since 08:00 of the day
    test_support::BoxRecorder boxes;
    // Members are destroyed in reverse order, so the program goes before boxes and before dir
    // removes the directory holding its records file.
    std::unique_ptr<Program> program;
    QString saveTo; // what the save dialog answers

    // Leaves the menu commands unstarted: a test that looks up or triggers one must first start
    // recordsCommands, or call startCommands() when it needs the pupil's topic too.
    void SetUp() override
    {
        auto clock = std::make_shared<test_support::FakeClock>(1234);
        clock->wallAt = [this] {
            // Each reading is a second later than the one before, so a deal and its grading never
            // fall on the same moment, even in a test that adds no time.
            nowMs += 1000;
            return records::Moment{std::int64_t{kDay} * 86'400'000 + 8 * 3'600'000 + nowMs, kDay, "2026-12-15 08:00:00"};
        };
        ProgramServices services = boxes.services(clock);
        services.records.file = file;
        // Reads saveTo when the dialog is asked for, so a test can set the target long after
        // SetUp.
        services.askSaveFile = [this](QWidget*, const QString&) { return saveTo; };
        program = std::make_unique<Program>(std::move(services));
        program->records.start();
        program->records.open(); // it opens on first need; these tests read the file beside it
        // A fatal failure in SetUp keeps the test body from running, so the tests can take an open
        // store for granted.
        ASSERT_NE(nullptr, program->records.store()) << boxes.messages.join(u'|').toStdString();
    }

    // Searches the direct children of the worksheet only, so a control of the same name deeper
    // down is not picked up. An unknown name or a wrong type gives null, which the callers here do
    // not expect.
    template <typename T>
    T* control(const QString& name)
    {
        return program->form1.findChild<T*>(name, Qt::FindDirectChildrenOnly);
    }
    void deal() { control<QPushButton>(QStringLiteral("Button1"))->click(); }
    void grade() { control<QPushButton>(QStringLiteral("Button2"))->click(); }
    /// Types the right answer into the given rows, a wrong one into `wrong`.
    void answer(std::initializer_list<int> rows, std::initializer_list<int> wrong = {})
    {
        auto edit = [this](int row) { return control<QLineEdit>(QStringLiteral("Edit%1").arg(row)); };
        auto right = [this](int row) {
            return answerOf(control<QLabel>(QStringLiteral("Label%1").arg(row))->text().toStdString());
        };
        for (int row : rows)
            edit(row)->setText(QString::fromStdString(right(row)));
        // Appends a digit to the right answer: for 8+4= the row gets 120 instead of 12.
        for (int row : wrong)
            edit(row)->setText(QString::fromStdString(right(row) + "0"));
    }
    // Opens the file anew at each call, so it sees what the program has written to disk and not
    // what it merely holds in memory. Rows come in the order they were recorded.
    std::vector<records::ExportRow> rowsOf(const std::string& pupil)
    {
        return records::SqliteStore(file.toStdString()).exportRows(pupil);
    }
    /// Starts what start-up starts once the worksheet has been drawn.
    void startCommands()
    {
        program->recordsCommands->start();
        program->topics->start();
        program->paper->start();
    }
    /// Opens 学生… and runs `act` in it once it is open, from its own loop.
    void inPupilDialog(std::function<void(PupilDialog&)> act)
    {
        // Owned by the application, so a timer whose dialog never opened is still freed in the
        // end.
        auto* poll = new QTimer(QApplication::instance());
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, poll, [act, poll] {
            if (auto* dialog = qobject_cast<PupilDialog*>(QApplication::activeModalWidget())) {
                // Stopped before act runs, so that events handled inside act cannot start it a
                // second time. The timer is in its own signal here, hence deleteLater and not
                // delete.
                poll->stop();
                poll->deleteLater();
                act(*dialog);
                // Ends the modal loop when act has left the dialog open; otherwise the trigger
                // below would never return.
                if (dialog->isVisible())
                    dialog->reject();
            }
        });
        poll->start();
        // Runs the dialog's modal loop and returns once it is closed. The timer must therefore be
        // running already, and act may capture the caller's locals by reference.
        program->form1.findChild<QAction*>(QStringLiteral("pupilCommand"))->trigger();
    }
    // The assertion leaves only this function when the name is missing; the caller's steps go on
    // with whatever row was current.
    static void pick(PupilDialog& dialog, const QString& name)
    {
        const auto found = dialog.list().findItems(name, Qt::MatchExactly);
        ASSERT_EQ(1, found.size()) << name.toStdString();
        dialog.list().setCurrentItem(found.first());
    }
    /// In the program's order for names: by pinyin where the system's
    /// collation knows it (not under Wine), which names_test.cpp checks.
    static QStringList sorted(QStringList names)
    {
        sortNames(names);
        return names;
    }
    static QStringList listed(PupilDialog& dialog)
    {
        QStringList names;
        for (int row = 0; row < dialog.list().count(); ++row)
            names << dialog.list().item(row)->text();
        return names;
    }
};

TEST_F(WeekTest, ASheetIsRecordedForThePupilItWasDealtForAndTheChangeIsToldOnce)
{
    program->records.choosePupil(QStringLiteral("李小红"));
    deal();
    answer({1, 2, 3});
    // The change comes between deal and grading, the one order in which the pupil practising and
    // the owner of the sheet differ.
    program->records.choosePupil(QStringLiteral("王小明"));
    grade();
    grade();
    ASSERT_EQ(2u, rowsOf("李小红").size()) << "both gradings are hers";
    EXPECT_EQ(3, rowsOf("李小红").front().right);
    EXPECT_FALSE(rowsOf("李小红")[0].correction);
    EXPECT_TRUE(rowsOf("李小红")[1].correction) << "the second grading of one deal corrects it";
    EXPECT_TRUE(rowsOf("王小明").empty());
    // One message for two gradings: the second says nothing more about the change.
    EXPECT_EQ(QStringList{QStringLiteral("这张练习卷是给李小红出的，成绩记在李小红名下。")}, boxes.messages);

    // His own sheet, dealt after the change, is his and says nothing.
    deal();
    answer({1});
    grade();
    EXPECT_EQ(1u, rowsOf("王小明").size());
    EXPECT_EQ(1, boxes.messages.size());
}

TEST_F(WeekTest, ABlankSheetIsNotRecordedAndBlankRowsAreNotMistakes)
{
    program->records.choosePupil(QStringLiteral("李小红"));
    deal();
    grade();
    EXPECT_TRUE(rowsOf("李小红").empty()) << "graded before a single answer";

    // The same deal as the blank grading above. That one left no trace, so this counts as the
    // sheet's first grading and makes the single row expected below.
    answer({1, 2}, {3});
    grade();
    const auto rows = rowsOf("李小红");
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(2, rows[0].right);
    // Counts the wrong row 3 together with the rows left blank, though only row 3 reaches the
    // book.
    EXPECT_EQ(kWorksheetRows - 2, rows[0].wrong) << "a blank row is not right";
    records::SqliteStore store(file.toStdString());
    const auto book = records::bookFacts(store, "李小红");
    ASSERT_EQ(1u, book.size()) << "only the wrong answer is a mistake";
    EXPECT_EQ(control<QLabel>(QStringLiteral("Label3"))->text().toStdString(), book[0].text());
}

TEST_F(WeekTest, TheRecordShowsEachDaysTimeAndPaceAndTheBookWithItsDays)
{
    program->records.choosePupil(QStringLiteral("李小红"));
    deal();
    // The next reading of the clock adds its own second: 119 s and 1 s make the 120 s shown as 2.0
    // minutes.
    nowMs += 119'000; // two minutes from the deal to the grading
    answer({1, 2, 3}, {4});
    grade();
    const QString missed = control<QLabel>(QStringLiteral("Label4"))->text();

    program->recordsCommands->start();
    for (QAction* action : program->form1.actions())
        if (action->text() == QStringLiteral("练习记录"))
            action->trigger();
    // Still null if no command had the text looked for, since the loop above passes over a missing
    // one silently.
    auto* window = program->form1.findChild<RecordsWindow*>();
    ASSERT_NE(nullptr, window);
    QTableWidget& days = window->dayTable();
    EXPECT_EQ(QStringLiteral("用时（分）"), days.horizontalHeaderItem(5)->text());
    EXPECT_EQ(QStringLiteral("2.0"), days.item(0, 5)->text());
    EXPECT_EQ(QStringLiteral("1.5"), days.item(0, 6)->text()) << "3 right in 2 minutes";
    // Row 0 is the day of the test and row 1 the day before, on which nothing was practised.
    EXPECT_EQ(QString(), days.item(1, 6)->text()) << "a day without a sheet has no pace";
    EXPECT_EQ(QStringLiteral("共做练习卷1张，最好一张答对3题，游戏最高0分，用时共2.0分钟，最快一天每分钟答对1.5题"),
              window->chart().accessibleDescription());
    ASSERT_EQ(1, window->bookList().count());
    // The mistake was made today, so none of the three days of right answers it needs has been
    // counted.
    EXPECT_EQ(missed + QStringLiteral("　0/3 天"), window->bookList().item(0)->text());
    window->close();
}

TEST_F(WeekTest, AnExportIsNamedAfterThePupilTheComputerAndTheDay)
{
    program->records.choosePupil(QStringLiteral("李小红"));
    // The host name differs from machine to machine, so the expected name is built from it through
    // the same safeFileName.
    const QString computer = safeFileName(QSysInfo::machineHostName());
    EXPECT_EQ(QStringLiteral("李小红的练习记录_%1_2026-12-15.csv").arg(computer), program->records.exportName(false));
    EXPECT_EQ(QStringLiteral("全部学生的练习记录_%1_2026-12-15.csv").arg(computer), program->records.exportName(true));
}

TEST_F(WeekTest, AnEmptyBookSaysSoAndDealsAndPrintsNothing)
{
    program->records.choosePupil(QStringLiteral("李小红"));
    program->recordsCommands->start();
    deal();
    const QString shown = control<QLabel>(QStringLiteral("Label1"))->text();
    int printed = 0;
    // Takes the place of the real printer and counts the calls, so a sheet sent by mistake would
    // show as 1 and use no paper.
    program->recordsCommands->setPrinter([&](const std::vector<std::string>&, const QString&) { ++printed; });
    for (QAction* action : program->form1.actions())
        if (action->text() == QStringLiteral("错题练习") || action->text() == QStringLiteral("打印错题…"))
            action->trigger();
    EXPECT_EQ(0, printed);
    EXPECT_EQ(shown, control<QLabel>(QStringLiteral("Label1"))->text()) << "the sheet on screen stays";
    // One message from each of the two commands, practising and printing.
    ASSERT_EQ(2, boxes.messages.size());
    EXPECT_TRUE(boxes.messages[0].contains(QStringLiteral("李小红的错题本是空的"))) << boxes.messages[0].toStdString();
}

TEST_F(WeekTest, TheMistakesSheetFillsTheRowsTheBookLeavesFromTheTopicChosen)
{
    program->records.choosePupil(QStringLiteral("李小红"));
    program->recordsCommands->start();
    program->topics->start();
    program->paper->start();
    program->topics->choose(Topic::CarryAdd);
    deal();
    // A single wrong answer and no right one is enough for the sheet to be recorded and the book
    // to have its one fact.
    answer({}, {1});
    grade();
    const QString missed = control<QLabel>(QStringLiteral("Label1"))->text();
    for (QAction* action : program->form1.actions())
        if (action->text() == QStringLiteral("错题练习"))
            action->trigger();
    EXPECT_EQ(missed, control<QLabel>(QStringLiteral("Label1"))->text());
    // One fact in the book takes two rows of the sheet, so the topic fills from row 3 on.
    EXPECT_EQ(missed, control<QLabel>(QStringLiteral("Label2"))->text());
    for (int row = 3; row <= kWorksheetRows; ++row) {
        const QString problem = control<QLabel>(QStringLiteral("Label%1").arg(row))->text();
        EXPECT_TRUE(belongsTo(Topic::CarryAdd, problem.toStdString())) << row << " " << problem.toStdString();
    }
    program->topics->choose(kDefaultTopic); // kept between runs: the tests after this one start from the usual
}

TEST_F(WeekTest, AFactWithTwentyGoesIntoTheBookLikeAnyOther)
{
    // Writes to the store directly, since a dealt sheet could not be relied on to hold these very
    // problems.
    records::SqliteStore store(file.toStdString());
    records::WorksheetRecord sheet;
    sheet.at = {std::int64_t{kDay} * 86'400'000, kDay, "2026-12-15 08:00:00"};
    sheet.topic = topicName(Topic::Grade1Within20);
    // Each row is the problem, the answer typed and whether it was right. Only 20-7= is wrong (12
    // for 13); the other two have twenty as an operand or an answer and must stay out of the book.
    sheet.rows = {{"20-7=", "12", false}, {"0+20=", "20", true}, {"13+7=", "20", true}};
    store.record("李小红", sheet);
    EXPECT_EQ((std::vector<Fact>{{20, '-', 7}}), records::bookFacts(store, "李小红"));
}

TEST_F(WeekTest, TheMenuNamesThePupilPractising)
{
    program->recordsCommands->start();
    program->records.choosePupil(QStringLiteral("王小明"));
    auto* command = program->form1.findChild<QAction*>(QStringLiteral("pupilCommand"));
    ASSERT_NE(nullptr, command);
    // Emitted by hand in place of opening the menu; the text is checked as someone opening it
    // would find it.
    emit program->form1.menu().menu().aboutToShow();
    EXPECT_EQ(QStringLiteral("学生：王小明…"), command->text());
    program->records.choosePupil(QStringLiteral("李小红"));
    emit program->form1.menu().menu().aboutToShow();
    EXPECT_EQ(QStringLiteral("学生：李小红…"), command->text());
}

// Each pupil keeps a topic: choosing another pupil deals that pupil's, and
// the choice is still the pupil's in the next run.
TEST_F(WeekTest, TheTopicIsThePupilsOwnAndStaysWithThePupil)
{
    startCommands();
    program->records.choosePupil(QStringLiteral("李小红"));
    program->topics->choose(Topic::CarryAdd);
    program->records.choosePupil(QStringLiteral("王小明"));
    EXPECT_EQ(kDefaultTopic, program->topics->topic()) << "he never chose one";
    // Gives him a topic different from hers and from the usual one, so a mix-up of the two pupils
    // shows both here and after the restart.
    program->topics->choose(Topic::Within10);
    program->records.choosePupil(QStringLiteral("李小红"));
    EXPECT_EQ(Topic::CarryAdd, program->topics->topic());
    deal();
    for (int row = 1; row <= kWorksheetRows; ++row) {
        const QString problem = control<QLabel>(QStringLiteral("Label%1").arg(row))->text();
        EXPECT_TRUE(belongsTo(Topic::CarryAdd, problem.toStdString())) << problem.toStdString();
    }
    answer({1});
    grade();
    EXPECT_EQ(topicName(Topic::CarryAdd), rowsOf("李小红").at(0).topic);

    // The next run, with the computer's own setting gone (a room computer's
    // disk is restored overnight): the file names the pupil and her topic.
    program.reset();
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kousuan"), QStringLiteral("kousuan"))
        .remove(QStringLiteral("paper/topic"));
    // Builds a second program over the same directory and file. The first was destroyed
    // beforehand, so the two never have the file open together, and nowMs runs on, so later
    // records stay later.
    SetUp();
    startCommands();
    EXPECT_EQ(QStringLiteral("李小红"), program->records.pupil());
    EXPECT_EQ(Topic::CarryAdd, program->topics->topic());
    program->records.choosePupil(QStringLiteral("王小明"));
    EXPECT_EQ(Topic::Within10, program->topics->topic());
    program->topics->choose(kDefaultTopic); // the computer's setting: the tests after this one start from the usual
}

// 学生… renames a pupil, the records following, and hides one, the records
// kept; the pupil practising cannot be hidden, and a name in use is refused.
TEST_F(WeekTest, APupilIsRenamedOrHiddenAndTheRecordsFollow)
{
    startCommands();
    program->records.choosePupil(QStringLiteral("张三"));
    deal();
    answer({1});
    grade();
    program->records.choosePupil(QStringLiteral("李小红"));
    deal();
    answer({1, 2});
    grade();

    inPupilDialog([&](PupilDialog& dialog) {
        // Selects the row that the rename button acts on; it must still be selected after the
        // refusal below, as the second attempt does not pick again.
        pick(dialog, QStringLiteral("李小红"));
        dialog.newName().setText(QStringLiteral("张三"));
        dialog.findChild<QPushButton*>(QStringLiteral("renamePupil"))->click();
        EXPECT_TRUE(dialog.said().contains(QStringLiteral("已经有叫张三的学生了"))) << dialog.said().toStdString();

        // Tried after the refused name, which shows that a refusal leaves the dialog usable.
        dialog.newName().setText(QStringLiteral("李晓红"));
        dialog.findChild<QPushButton*>(QStringLiteral("renamePupil"))->click();
        EXPECT_EQ(sorted({QStringLiteral("李晓红"), QStringLiteral("张三")}), listed(dialog)) << "sorted again";
        EXPECT_EQ(QStringLiteral("李晓红"), dialog.list().currentItem()->text());
        EXPECT_EQ(dialog.said(), dialog.list().accessibleDescription()) << "heard where the focus is";

        // The renamed pupil is still the current row, and also the one practising, so hiding must
        // be refused here.
        dialog.findChild<QPushButton*>(QStringLiteral("hidePupil"))->click();
        EXPECT_TRUE(dialog.said().contains(QStringLiteral("正在练习"))) << dialog.said().toStdString();
        pick(dialog, QStringLiteral("张三"));
        dialog.findChild<QPushButton*>(QStringLiteral("hidePupil"))->click();
        EXPECT_EQ(QStringList{QStringLiteral("李晓红")}, listed(dialog));
    });
    // The helper rejects the dialog, so what follows also shows that renaming and hiding take
    // effect at the click and do not wait for the dialog to be accepted.
    EXPECT_EQ(QStringLiteral("李晓红"), program->records.pupil()) << "the pupil practising, renamed";
    EXPECT_EQ(QStringLiteral("学生：李晓红"), program->form1.accessibleDescription());
    EXPECT_EQ(QStringList{QStringLiteral("李晓红")}, program->records.pupils());
    EXPECT_EQ(2, rowsOf("李晓红").at(0).right) << "her records follow the name";
    EXPECT_TRUE(rowsOf("李小红").empty());
    EXPECT_EQ(1u, rowsOf("张三").size()) << "hidden, not forgotten";

    // Her sheet on screen is hers under the new name; his comes back when named again.
    answer({1, 2, 3});
    grade();
    EXPECT_EQ(2u, rowsOf("李晓红").size());
    // Choosing a hidden pupil by name puts him back on the list.
    program->records.choosePupil(QStringLiteral("张三"));
    EXPECT_EQ(sorted({QStringLiteral("李晓红"), QStringLiteral("张三")}), program->records.pupils());
    EXPECT_EQ(QStringList(), boxes.errors);
}

// The worksheet names the pupil for a screen reader, and an export says
// where it went.
TEST_F(WeekTest, TheWorksheetNamesThePupilAndAnExportSaysWhereItWent)
{
    startCommands();
    // Before any pupil is chosen the description already holds some text.
    EXPECT_FALSE(program->form1.accessibleDescription().isEmpty());
    program->records.choosePupil(QStringLiteral("王小明"));
    EXPECT_EQ(QStringLiteral("学生：王小明"), program->form1.accessibleDescription());
    deal();
    answer({1});
    grade();
    const QString target = dir.filePath(QStringLiteral("导出.csv"));
    // Must be set before the export, which asks the replaced save dialog for its target.
    saveTo = target;
    program->recordsCommands->exportToFile(false);
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_EQ(QStringList{QStringLiteral("已保存到：") + QDir::toNativeSeparators(target)}, boxes.messages);
}

// 练习记录's fact tables are of the pupil's topic, and follow another pupil
// chosen while the window is open.
TEST_F(WeekTest, TheRecordsFactTablesAreOfThePupilsTopic)
{
    startCommands();
    program->records.choosePupil(QStringLiteral("李小红"));
    program->topics->choose(Topic::CarryAdd);
    // Going to him and back makes her topic come from what is kept for her, not from the choice
    // just made.
    program->records.choosePupil(QStringLiteral("王小明"));
    program->records.choosePupil(QStringLiteral("李小红"));
    for (QAction* action : program->form1.actions())
        if (action->text() == QStringLiteral("练习记录"))
            action->trigger();
    auto* window = program->form1.findChild<RecordsWindow*>();
    ASSERT_NE(nullptr, window);
    // 9+2 is 11 and carries past ten, so it has a cell; 0+0 does not carry, and a fact outside the
    // topic gives null.
    EXPECT_NE(nullptr, window->factCell(Fact(9, '+', 2)));
    EXPECT_EQ(nullptr, window->factCell(Fact(0, '+', 0))) << "no fact of 进位加法";
    // isHidden tells whether the note itself was hidden; isVisible would also be false when only a
    // parent, such as a page not in front, is not showing.
    EXPECT_FALSE(window->noFactsNote('-').isHidden()) << "进位加法 has no subtraction";

    program->records.choosePupil(QStringLiteral("王小明"));
    EXPECT_NE(nullptr, window->factCell(Fact(0, '+', 0))) << "his topic, the usual rule";
    // 3-4 is -1: the usual rule includes facts with an answer below zero.
    EXPECT_NE(nullptr, window->factCell(Fact(3, '-', 4)));
    program->topics->choose(kDefaultTopic);
    window->close();
}

} // namespace
