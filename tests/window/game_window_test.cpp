/*
 * Runs the whole program in a test process and checks the game window: its design, start, falling
 * problems, key handling, error reports and the end of a game. Each test builds a Program whose
 * boxes go to a BoxRecorder, which keeps the texts of errors and messages for the checks. A test
 * fills the settings fields Edit31 to Edit33 where needed, starts a game through Button4, then
 * types keys or lets the event loop run with waitFor. Settings meant for the start must be entered
 * before startGame, while the count in Edit32 is read again when Enter is typed.
 */
#include "platform/timer.h"
#include "tests/window/events.h"
#include "tests/window/recorder.h"
#include "ui/program.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using kousuan::platform::Timer;
using kousuan::test_support::waitFor;

// Types keys into a window as real key presses: window first, then its focus.
void typeInto(QWidget& window, const QString& keys)
{
    // Sending to the window handle lets a key pass through the application before it reaches the
    // focused widget, which the hook tests rely on. The window must have been shown, as
    // windowHandle() is null before that. Casting a character to Qt::Key works for digits because
    // their key codes equal their character codes.
    for (QChar c : keys)
        QTest::keyClick(window.windowHandle(), c == u'\n' ? Qt::Key_Return : Qt::Key(c.unicode()));
}

// Gives each test a new program with its own windows, timers and key hook, and finds the controls
// by their object names.
class GameWindow : public ::testing::Test {
protected:
    // Must stay declared before program: members are built in this order and destroyed in reverse,
    // so the recorder outlives the program that uses its services.
    kousuan::test_support::BoxRecorder boxes;
    Program program{boxes.services()};
    TForm1& form1 = program.form1;
    TForm2& form2 = *program.form2;

    template <typename T>
    T* control(const QWidget& window, const QString& name) const
    {
        // Looks at direct children only and gives null when the name or the type does not match.
        return window.findChild<T*>(name, Qt::FindChildOption::FindDirectChildrenOnly);
    }
    QLineEdit* edit(int n) const { return control<QLineEdit>(form1, QStringLiteral("Edit%1").arg(n)); }
    QLabel* label(int n) const { return control<QLabel>(form2, QStringLiteral("Label%1").arg(n)); }
    Timer* timer(int n) const { return form2.findChild<Timer*>(QStringLiteral("Timer%1").arg(n)); }
    // click() runs the connected handlers before it returns, so a test can check the started game
    // on the next line.
    void startGame() { control<QPushButton>(form1, "Button4")->click(); }
    void focusWorksheetField(int n)
    {
        // The window is shown and made active before setFocus, because a widget in an inactive
        // window does not hold the keyboard focus yet.
        form1.show();
        form1.activateWindow();
        QApplication::setActiveWindow(&form1);
        edit(n)->setFocus();
    }
    void typeIntoWorksheet(const QString& keys) { typeInto(form1, keys); }
};

TEST_F(GameWindow, IsCreatedHiddenWithItsDesign)
{
    EXPECT_FALSE(form2.isVisible());
    EXPECT_EQ(QStringLiteral("Form2"), form2.windowTitle());
    EXPECT_EQ(QSize(984, 557), form2.size());
    EXPECT_EQ(&form1, form2.parentWidget());
    EXPECT_EQ(Qt::Dialog, form2.windowType()); // stays in front of the worksheet
    EXPECT_TRUE(form2.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    struct Row {
        const char* name;
        QRect geometry;
        int fontPixels;
        const char* caption;
    };
    // The ten problem labels share the caption Label1 whatever their own name; the test of a bad
    // count uses that text to see that no problem was dealt.
    const Row rows[] = {
        {"Label1", {40, 45, 150, 25}, 20, "Label1"},   {"Label2", {168, 8, 150, 25}, 20, "Label1"},
        {"Label3", {304, 22, 150, 25}, 20, "Label1"},  {"Label4", {416, 59, 150, 25}, 20, "Label1"},
        {"Label5", {536, 22, 150, 25}, 20, "Label1"},  {"Label6", {592, 59, 150, 25}, 20, "Label1"},
        {"Label7", {8, 8, 150, 25}, 20, "Label1"},     {"Label8", {216, 74, 150, 25}, 20, "Label1"},
        {"Label9", {663, 22, 150, 25}, 20, "Label1"},  {"Label10", {32, 102, 150, 25}, 20, "Label1"},
        {"Label11", {22, 512, 144, 29}, 24, "输入的答案："}, {"Label12", {182, 512, 155, 29}, 24, ""},
        {"Label13", {22, 480, 48, 19}, 16, "计时："},   {"Label14", {68, 480, 61, 19}, 16, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* l = control<QLabel>(form2, row.name);
        // Stops here on a missing label, as the next checks dereference the pointer.
        ASSERT_NE(nullptr, l);
        EXPECT_EQ(row.geometry, l->geometry());
        EXPECT_EQ(row.fontPixels, l->font().pixelSize());
        EXPECT_EQ(QString::fromUtf8(row.caption), l->text());
    }
    auto* image = control<QWidget>(form2, "Image2");
    EXPECT_EQ(QRect(104, 184, 137, 65), image->geometry());
    EXPECT_TRUE(image->isHidden());
    // The burst lies over the problems and under the displays.
    const auto children = form2.children();
    // Qt paints later children over earlier ones, so positions in this list give the stacking
    // order.
    EXPECT_LT(children.indexOf(label(10)), children.indexOf(image));
    EXPECT_LT(children.indexOf(image), children.indexOf(label(11)));

    EXPECT_FALSE(timer(1)->enabled());
    EXPECT_EQ(300u, timer(1)->interval());
    // Timer2 already runs when the window is created, while Timer1 and Timer3 wait for a game to
    // start.
    EXPECT_TRUE(timer(2)->enabled());
    EXPECT_EQ(700u, timer(2)->interval());
    EXPECT_TRUE(timer(2)->armed());
    EXPECT_FALSE(timer(3)->enabled());
    EXPECT_EQ(1000u, timer(3)->interval());
}

TEST_F(GameWindow, BothWindowsTakeTheProgramIconOnceTheWorksheetIsDrawn)
{
    form1.show();
    // The icon arrives through the event loop after the window is shown, so it cannot be checked
    // straight after show().
    ASSERT_TRUE(waitFor([&] { return !form1.windowIcon().isNull(); }));
    for (int size : {16, 24, 32, 48, 256}) {
        EXPECT_TRUE(form1.windowIcon().availableSizes().contains(QSize(size, size))) << size;
        // QIcon does not scale a pixmap up, so getting the full size shows that the icon holds an
        // image at least that large.
        EXPECT_EQ(QSize(size, size), form2.windowIcon().pixmap(size).size()) << size;
    }
}

TEST_F(GameWindow, StartShowsTheCentredWindowWithTheFirstProblems)
{
    startGame();
    EXPECT_TRUE(form2.isVisible());
    // Centring gives (800 - 984) / 2 = -92 across and (800 - 557) / 2 = 121 down after rounding;
    // the window is wider than the screen, hence the negative value.
    EXPECT_EQ(QPoint(-92, 121), form2.pos()); // on the 800 x 800 offscreen screen
    EXPECT_EQ("0+17=", label(1)->text());
    EXPECT_EQ("4+13=", label(2)->text());
    EXPECT_EQ("6+7=", label(3)->text());
    // Labels keep the horizontal place of their design and start at -50, above the visible area.
    EXPECT_EQ(QPoint(40, -50), label(1)->pos());
    EXPECT_EQ(QPoint(304, -50), label(3)->pos());
    EXPECT_EQ(QPoint(32, -50), label(10)->pos());
    EXPECT_EQ("60", label(14)->text());
    EXPECT_TRUE(timer(1)->armed());
    EXPECT_TRUE(timer(3)->armed());
    EXPECT_TRUE(program.keys.attached());
    EXPECT_TRUE(boxes.errors.isEmpty());
}

TEST_F(GameWindow, ABadCountIsReportedAfterTheWindowIsShown)
{
    edit(32)->setText("abc");
    startGame();
    ASSERT_EQ(QStringList{"'abc' is not a valid integer value."}, boxes.errors);
    EXPECT_EQ(QString("kousuan_window_tests").left(1), boxes.caption.left(1));
    EXPECT_TRUE(form2.isVisible());
    EXPECT_EQ("60", label(14)->text());
    // The bad count breaks off the start midway: the window is shown and the countdown runs, but
    // the fall timer stays off and the labels keep their design text.
    EXPECT_TRUE(timer(3)->armed());
    EXPECT_FALSE(timer(1)->enabled());
    EXPECT_EQ("Label1", label(1)->text());
}

TEST_F(GameWindow, KeysTypedInTheWorksheetReachItsFieldAndTheGameOnce)
{
    startGame();
    focusWorksheetField(1);
    typeIntoWorksheet("17");
    EXPECT_EQ("17", edit(1)->text());
    // The same two keys must show once in the field and once in the game's display; a key handled
    // twice would read 1177.
    EXPECT_EQ("17", label(12)->text());
    typeIntoWorksheet("\n");
    EXPECT_EQ(2, form2.game().correctCount); // 0+17= and 4+13=
    // Solved problems are moved down to the window's frame height, out of sight below its lower
    // edge.
    EXPECT_EQ(form2.frameGeometry().height(), label(1)->y());
    EXPECT_EQ(form2.frameGeometry().height(), label(2)->y());
    EXPECT_TRUE(control<QWidget>(form2, "Image2")->isVisible());
    // The burst sits where Label2 was when it was solved, at its design column 168 and still at
    // the starting height of -50.
    EXPECT_EQ(QPoint(168, -50), control<QWidget>(form2, "Image2")->pos());
}

TEST_F(GameWindow, AHookThatFailsKeepsTheKeyFromItsWindow)
{
    edit(31)->setText("0"); // no fall step reads the emptied count meanwhile
    startGame();
    focusWorksheetField(32);
    edit(32)->clear();
    QSignalSpy returnPressed(edit(32), &QLineEdit::returnPressed);
    typeIntoWorksheet("\n");
    // Enter makes the hook read the count from the emptied field, and the failed conversion is
    // reported before the field can see the key.
    EXPECT_EQ(QStringList{"'' is not a valid integer value."}, boxes.errors);
    EXPECT_EQ(0, returnPressed.count());
    edit(32)->setText("3");
    typeIntoWorksheet("\n");
    // With a valid count the next Enter gets through, so the failure cost the field one key press
    // and nothing more.
    EXPECT_EQ(1, returnPressed.count());
}

TEST_F(GameWindow, KeysTypedIntoAnOpenErrorReportAreNotHooked)
{
    edit(31)->setText("0");
    startGame();
    focusWorksheetField(32);
    edit(32)->clear();
    QSignalSpy returnPressed(edit(32), &QLineEdit::returnPressed);
    // As if the pupil pressed Enter to close the report.
    boxes.whileErrorOpen = [&] { typeIntoWorksheet("\n"); };
    // This Enter fails in the hook and opens the report, and the callback types the second one
    // while it is open. Were that one hooked too, it would read the empty count again and report a
    // second error.
    typeIntoWorksheet("\n");
    EXPECT_EQ(1, boxes.errors.size());
    EXPECT_EQ(1, returnPressed.count()); // the second Enter went through untouched
}

TEST_F(GameWindow, ClosingOnlyHidesAndTheGameEndsUnseenWithItsMessage)
{
    edit(33)->setText("1");
    startGame();
    form2.close();
    EXPECT_FALSE(form2.isVisible());
    // Closing does not stop the countdown, so the one-second game still ends and shows its score
    // of 0.
    EXPECT_TRUE(timer(3)->armed());
    ASSERT_TRUE(waitFor([&] { return !boxes.messages.isEmpty(); }));
    EXPECT_EQ(QStringList{"答对问题0"}, boxes.messages);
    EXPECT_FALSE(timer(3)->enabled());
    EXPECT_FALSE(timer(1)->enabled());
    for (int n = 1; n <= 10; ++n)
        EXPECT_EQ(-50, label(n)->y());

    startGame(); // shows it again, centred anew
    EXPECT_TRUE(form2.isVisible());
}

// The countdown ends while an error report is open: the end-of-game box
// waits for the report to close and then tells the score at the end.
TEST_F(GameWindow, TheEndOfAGameDuringAnErrorReportFollowsTheReport)
{
    edit(31)->setText("100000"); // nothing falls meanwhile
    edit(33)->setText("1");
    startGame();
    typeInto(form2, "17\n"); // 0+17= and 4+13=
    ASSERT_EQ(2, form2.game().correctCount);
    edit(32)->setText("abc");
    boxes.whileErrorOpen = [&] {
        // Calls the countdown handler directly, so the game's single second ends at a known
        // moment, inside the open report.
        form2.Timer3Timer(); // the last second runs out in the report's loop
        EXPECT_TRUE(boxes.messages.isEmpty());
    };
    typeInto(form2, "\n");
    ASSERT_EQ(QStringList{"'abc' is not a valid integer value."}, boxes.errors);
    // The score message follows once the report has closed, so the event loop has to run before it
    // can be seen.
    ASSERT_TRUE(waitFor([&] { return !boxes.messages.isEmpty(); }));
    EXPECT_EQ(QStringList{"答对问题2"}, boxes.messages);
}

// An error box that fails to show leaves nothing "open": the next error is
// reported and keys reach the game again.
TEST_F(GameWindow, AFailingErrorBoxLeavesErrorsReportedAndKeysCounted)
{
    edit(31)->setText("100000");
    startGame();
    edit(32)->setText("abc");
    boxes.whileErrorOpen = [] { throw std::runtime_error("the box cannot be shown"); };
    typeInto(form2, "\n"); // Enter reads the bad count
    // The recorder has noted the text by the time its callback throws, so the failed box still
    // counts as one error.
    ASSERT_EQ(1, boxes.errors.size());
    boxes.whileErrorOpen = nullptr;
    typeInto(form2, "\n");
    // A second error shows that the program does not still take the first report for open, in
    // which case this key would have gone by unhooked.
    EXPECT_EQ(2, boxes.errors.size());
    edit(32)->setText("3");
    typeInto(form2, "17\n"); // 0+17= and 4+13=
    EXPECT_EQ(2, form2.game().correctCount);
}

TEST_F(GameWindow, ProblemsFallWithTheTimer)
{
    edit(31)->setText("20");
    startGame();
    // The first move may come from any of the first three labels, so one of them is enough; label
    // 4 must still be waiting at the top.
    EXPECT_TRUE(waitFor([&] { return label(1)->y() > -50 || label(2)->y() > -50 || label(3)->y() > -50; }));
    EXPECT_EQ(-50, label(4)->y());
}

// Each program owns its key hook: a game window that has gone takes its
// handler with it, so the keys of a later program never reach it.
TEST(GameWindows, EachProgramTakesItsOwnKeysAndLeavesNoneBehind)
{
    // The program of the first run is destroyed before the second is built, so the second run
    // would show a handler that was left attached.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        kousuan::test_support::BoxRecorder boxes;
        Program program{boxes.services()};
        program.form1.show();
        program.form1.findChild<QPushButton*>("Button4")->click();
        ASSERT_TRUE(program.keys.attached());
        typeInto(program.form1, "17\n");
        // The count is exactly 2 in both runs: the single answer 17 solves two problems, and the
        // earlier run adds nothing.
        EXPECT_EQ(2, program.form2->game().correctCount); // 0+17= and 4+13=
        EXPECT_TRUE(boxes.errors.isEmpty());
    }
}

} // namespace
