#include "core/error.h"
#include "core/keys.h"
#include "platform/boxes.h"
#include "platform/errors.h"
#include "platform/burstview.h"
#include "platform/keycodes.h"
#include "platform/keyhook.h"
#include "platform/lookup.h"
#include "platform/placement.h"
#include "platform/session.h"
#include "platform/timer.h"
#include "tests/window/events.h"
#include "tests/window/recorder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

namespace kousuan::platform {
namespace {

using test_support::spin;
using test_support::waitFor;

TEST(ComponentName, IgnoresAsciiCaseOnly)
{
    struct Row {
        const char16_t* a;
        const char16_t* b;
        bool same;
    };
    const Row rows[] = {
        {u"Edit7", u"edit7", true},   {u"LABEL12", u"Label12", true}, {u"Label1", u"Label12", false},
        {u"Label1", u"Label1 ", false}, {u"Édit7", u"édit7", false},   {u"题目7", u"题目7", true},
        {u"Panel7", u"Panel07", false}, {u"", u"", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.same, sameComponentName(QStringView(row.a), QStringView(row.b)))
            << QString::fromUtf16(row.a).toStdString() << " / " << QString::fromUtf16(row.b).toStdString();
}

TEST(ComponentLookup, TakesTheFirstInCreationOrderAndGivesNothingForNoMatch)
{
    QWidget owner;
    auto* first = new QLabel(&owner);
    first->setObjectName("label3");
    auto* second = new QLabel(&owner);
    second->setObjectName("Label3");
    auto* nested = new QLabel(second);
    nested->setObjectName("Label4"); // not owned by the window itself
    EXPECT_EQ(first, findNumbered<QLabel>(owner, u"LABEL", 3));
    EXPECT_EQ(nullptr, findNumbered<QLabel>(owner, u"Label", 4));
    EXPECT_EQ(nullptr, findComponent(owner, u"Label"));
}

TEST(ApplicationTitle, IsTheFileNameCutAtTheFirstDotWithTheRestInLowerCase)
{
    const std::pair<const char*, const char*> rows[] = {
        {"/opt/ABCDEF.EXE", "Abcdef"},
        {"kousuan", "kousuan"},
        {"/usr/bin/KouSuan.tar.gz", "Kousuan"},
        {"./my.prog", "my"},
        {".hidden", ""},
    };
    for (const auto& [path, title] : rows)
        EXPECT_EQ(QString(title), titleFromFileName(path)) << path;
}

TEST(ErrorText, GetsAClosingDotOnlyAfterACharacterThatSortsAfterIt)
{
    const std::pair<const char*, const char*> rows[] = {
        {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
        {"List index out of bounds (1)", "List index out of bounds (1)"},
        {"Done.", "Done."},
        {"", ""},
        {"ends in 7", "ends in 7."},
        {"ends in -", "ends in -"},
        {"题目", "题目."},
    };
    for (const auto& [message, shown] : rows)
        EXPECT_EQ(QString::fromUtf8(shown), withClosingDot(QString::fromUtf8(message))) << message;
}

TEST(ErrorReport, ShowsTheRealBoxWithStopIconCaptionAndOneOkButton)
{
    Placement placement;
    Boxes boxes(errorBoxOn(placement), messageBoxOn(placement));
    ErrorReporter errors(boxes);
    QString seenTitle, seenText;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    int buttons = 0;
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(nullptr, box);
        seenTitle = box->windowTitle();
        seenText = box->text();
        seenIcon = box->icon();
        buttons = static_cast<int>(box->buttons().size());
        // A second failure while this report is open adds no box over it.
        EXPECT_TRUE(errors.open());
        EXPECT_FALSE(errors.report("again"));
        EXPECT_EQ(box, QApplication::activeModalWidget());
        box->accept();
    });
    EXPECT_FALSE(errors.run([] { throw ConvertError("x"); }));
    EXPECT_FALSE(errors.open());
    EXPECT_EQ(applicationTitle(), seenTitle);
    EXPECT_EQ("'x' is not a valid integer value.", seenText);
    EXPECT_EQ(QMessageBox::Critical, seenIcon);
    EXPECT_EQ(1, buttons);
}

TEST(MessageBox, HasNoIconAndADefaultOk)
{
    QMessageBox::Icon seenIcon = QMessageBox::Critical;
    QString seenText;
    bool okIsDefault = false;
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(nullptr, box);
        seenIcon = box->icon();
        seenText = box->text();
        okIsDefault = static_cast<QAbstractButton*>(box->defaultButton()) == box->button(QMessageBox::Ok);
        box->accept();
    });
    Placement placement;
    messageBoxOn(placement)(applicationTitle(), QString::fromUtf8("答对问题7"));
    EXPECT_EQ(QMessageBox::NoIcon, seenIcon);
    EXPECT_EQ(QString::fromUtf8("答对问题7"), seenText);
    EXPECT_TRUE(okIsDefault);
}

// The reporter keeps the once-per-failure rule for every handler that runs
// again and again; each source has its own last failure.
TEST(ErrorReport, ARepeatingFailureIsToldOnceUntilItsSourceRunsThroughOrIsForgotten)
{
    test_support::BoxRecorder boxes;
    Boxes shown(boxes.errorBox(), boxes.messageBox());
    ErrorReporter errors(shown);
    const int tick = 0, otherTick = 0;
    const auto fail = [](const char* text) { return [text] { throw ConvertError(text); }; };
    errors.run(fail("abc"), &tick);
    errors.run(fail("abc"), &tick);      // the same again: not told
    errors.run(fail("abc"), &otherTick); // another source's own first failure
    errors.run(fail("x"), &tick);        // a different failure
    EXPECT_TRUE(errors.run([] {}, &tick)); // runs through...
    errors.run(fail("x"), &tick);        // ...so the same failure is worth telling again
    errors.forgetRepeats();
    errors.run(fail("x"), &tick);
    errors.run(fail("x"));               // a one-off handler is always told
    errors.run(fail("x"));
    const QString abc = "'abc' is not a valid integer value.", x = "'x' is not a valid integer value.";
    EXPECT_EQ((QStringList{abc, abc, x, x, x, x, x}), boxes.errors);
}

TEST(ErrorReport, AFailureWhileAReportIsOpenIsToldOnceThatReportIsClosed)
{
    test_support::BoxRecorder boxes;
    Boxes shown(boxes.errorBox(), boxes.messageBox());
    ErrorReporter errors(shown);
    const int tick = 0;
    bool first = true;
    boxes.whileErrorOpen = [&] {
        if (std::exchange(first, false))
            errors.run([] { throw ConvertError("b"); }, &tick); // dropped: a report is open
    };
    errors.run([] { throw ConvertError("a"); });
    errors.run([] { throw ConvertError("b"); }, &tick);
    EXPECT_EQ((QStringList{"'a' is not a valid integer value.", "'b' is not a valid integer value."}), boxes.errors);
}

// A box that cannot be shown leaves no report "open" for good (which would
// silence every later report and stop the key hook), and whatever a handler
// throws is told, not only standard exceptions.
TEST(ErrorReport, StaysUsableWhenItsBoxFailsAndTellsAnythingThrown)
{
    QStringList shownTexts;
    bool boxFails = true;
    Boxes boxes(
        [&](const QString&, const QString& text) {
            if (std::exchange(boxFails, false))
                throw std::runtime_error("no display");
            shownTexts << text;
        },
        {});
    ErrorReporter errors(boxes);
    EXPECT_FALSE(errors.run([] { throw ConvertError("a"); }));
    EXPECT_FALSE(errors.open());
    EXPECT_FALSE(boxes.open());
    EXPECT_FALSE(errors.run([] { throw 42; }));
    EXPECT_EQ(QStringList{QString::fromUtf8("未知错误.")}, shownTexts);
}

// One box at a time: a message that falls due while a box is open follows
// it from the event loop, in the order they fell due; an error report due
// meanwhile is not shown at all (it comes back if its cause stays).
TEST(Boxes, AMessageDueWhileABoxIsOpenFollowsItOnceItCloses)
{
    test_support::BoxRecorder recorder;
    Boxes boxes(recorder.errorBox(), recorder.messageBox());
    recorder.whileErrorOpen = [&] {
        boxes.showMessage("t", "first");
        boxes.showMessage("t", "second");
        EXPECT_FALSE(boxes.showError("t", "nested"));
        EXPECT_TRUE(recorder.messages.isEmpty());
    };
    EXPECT_TRUE(boxes.showError("t", "report"));
    EXPECT_EQ(QStringList{"report"}, recorder.errors);
    ASSERT_TRUE(waitFor([&] { return recorder.messages.size() == 2; }));
    EXPECT_EQ((QStringList{"first", "second"}), recorder.messages);
    EXPECT_FALSE(boxes.open());
}

class TimerTest : public ::testing::Test {
protected:
    test_support::BoxRecorder boxes;
    Boxes shown{boxes.errorBox(), boxes.messageBox()};
    ErrorReporter errors{shown};
    Timer timer{errors};
    QElapsedTimer clock;
    int ticks = 0;

    void SetUp() override
    {
        timer.setEnabled(false);
        timer.setOnTimer([this] { ++ticks; });
        clock.start();
    }
    // Lets some of a 200 ms period pass, so that a period that runs on and a
    // period started afresh have clearly different times left.
    void letSomeOfThePeriodPass() { ASSERT_TRUE(waitFor([&] { return clock.elapsed() >= 60; })); }
};

TEST_F(TimerTest, AssigningTheSameValueLetsThePeriodRunOn)
{
    timer.setInterval(200);
    timer.setEnabled(true);
    letSomeOfThePeriodPass();
    timer.setInterval(200);
    timer.setEnabled(true);
    EXPECT_LE(timer.remainingTime(), 140);
}

TEST_F(TimerTest, ADifferentValueStartsANewPeriod)
{
    timer.setInterval(200);
    timer.setEnabled(true);
    letSomeOfThePeriodPass();
    timer.setInterval(201);
    EXPECT_GT(timer.remainingTime(), 140);
    timer.setEnabled(false);
    timer.setEnabled(true);
    EXPECT_GT(timer.remainingTime(), 140);
}

TEST_F(TimerTest, ZeroAndIntervalsOfTwoToTheThirtyFirstOrMoreNeverFire)
{
    timer.setEnabled(true);
    for (std::uint32_t interval : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        timer.setInterval(interval);
        EXPECT_TRUE(timer.enabled());
        EXPECT_FALSE(timer.armed()) << interval;
    }
    timer.setInterval(10);
    EXPECT_TRUE(timer.armed());
}

TEST_F(TimerTest, ACreatedTimerIsOnAtOneSecondAndStaysOnWhenItsTickFails)
{
    Timer fresh(errors);
    EXPECT_TRUE(fresh.enabled());
    EXPECT_EQ(1000u, fresh.interval());

    int calls = 0;
    timer.setOnTimer([&] {
        ++calls;
        throw ConvertError("abc");
    });
    timer.setInterval(10);
    timer.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return calls >= 3; }));
    EXPECT_TRUE(timer.armed());
    // The same failure tick after tick is reported once, not once a tick.
    EXPECT_EQ(QStringList{"'abc' is not a valid integer value."}, boxes.errors);
}

TEST(KeyCodes, MapPhysicalKeysWhateverTheyType)
{
    struct Row {
        quint32 keyCode;
        int qtKey;
        int expected;
        const char* what;
    };
    const Row rows[] = {
        {10, Qt::Key_1, vk::Digit0 + 1, "1"},
        {10, Qt::Key_Exclam, vk::Digit0 + 1, "Shift+1"},
        {19, Qt::Key_ParenRight, vk::Digit0, "Shift+0"},
        {18, Qt::Key_9, vk::Digit9, "9"},
        {87, Qt::Key_1, vk::Numpad0 + 1, "keypad 1, Num Lock on"},
        {87, Qt::Key_End, vk::None, "keypad 1, Num Lock off"},
        {90, Qt::Key_0, vk::Numpad0, "keypad 0"},
        {81, Qt::Key_9, vk::Numpad9, "keypad 9"},
        {20, Qt::Key_Minus, vk::OemMinus, "minus"},
        {20, Qt::Key_Underscore, vk::OemMinus, "Shift+minus"},
        {82, Qt::Key_Minus, vk::Subtract, "keypad minus"},
        {36, Qt::Key_Return, vk::Return, "Return"},
        {104, Qt::Key_Enter, vk::Return, "keypad Enter"},
        {38, Qt::Key_A, vk::None, "a"},
        {21, Qt::Key_Equal, vk::None, "="},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.expected, virtualKeyFromKeyCode(row.keyCode, row.qtKey)) << row.what;

    EXPECT_EQ(vk::Digit0 + 5, virtualKeyFromQtKey(Qt::Key_5, false));
    EXPECT_EQ(vk::Numpad0 + 5, virtualKeyFromQtKey(Qt::Key_5, true));
    EXPECT_EQ(vk::Subtract, virtualKeyFromQtKey(Qt::Key_Minus, true));
    EXPECT_EQ(vk::OemMinus, virtualKeyFromQtKey(Qt::Key_Minus, false));
    EXPECT_EQ(vk::Return, virtualKeyFromQtKey(Qt::Key_Enter, true));
    EXPECT_EQ(vk::None, virtualKeyFromQtKey(Qt::Key_Exclam, false));
}

// Windows names the physical key itself; keys the game does not read, and
// the cursor keys a keypad digit sends with Num Lock off, give nothing.
TEST(KeyCodes, WindowsVirtualKeysPassOnlyWhereTheGameReadsThem)
{
    const std::pair<quint32, int> rows[] = {
        {0x30, vk::Digit0},   {0x39, vk::Digit9},     {0x60, vk::Numpad0}, {0x69, vk::Numpad9},
        {0xBD, vk::OemMinus}, {0x6D, vk::Subtract},   {0x0D, vk::Return},  {0x2F, vk::None},
        {0x3A, vk::None},     {0x5F, vk::None},       {0x6A, vk::None},    {0x23, vk::None}, // keypad 1 without Num Lock
        {0x41, vk::None},     {0xBB, vk::None},       {0x10, vk::None},    {0x08, vk::None},
    };
    for (const auto& [code, expected] : rows)
        EXPECT_EQ(expected, virtualKeyFromWindowsCode(code)) << std::hex << code;
}

TEST(KeyCodes, AltCombinationsAndF10AreSystemKeys)
{
    const QKeyEvent altDigit(QEvent::KeyPress, Qt::Key_1, Qt::AltModifier, "1");
    const QKeyEvent f10(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier);
    const QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    EXPECT_FALSE(virtualKeyFor(altDigit).has_value());
    EXPECT_FALSE(virtualKeyFor(f10).has_value());
    EXPECT_EQ(vk::None, virtualKeyFor(letter));
}

// The game prepares its burst while it is hidden; its first showing, at the
// first hit, is on the path from the key to its pixels.
TEST(BurstView, TheFirstShowingUsesTheFramesPreparedWhileHidden)
{
    QWidget window;
    window.resize(400, 300);
    BurstView burst(QStringLiteral(":/burst.gif"), &window);
    burst.setGeometry(104, 184, 137, 65);
    burst.hide();
    window.show();
    burst.prepare();
    ASSERT_EQ(1, burst.decodes());
    // As a hit shows it: playing, then shown, then painted (which prepares).
    burst.setPlaying(true);
    burst.show();
    burst.prepare();
    EXPECT_EQ(1, burst.decodes()) << "decoded again at its first showing";
    EXPECT_EQ(32, burst.frameCount());
    // Another size is scaled anew.
    burst.resize(274, 130);
    burst.prepare();
    EXPECT_EQ(2, burst.decodes());
    EXPECT_EQ(32, burst.frameCount());
}

TEST(BurstView, PlaysItsFramesAt32MsFromTheFirstAndRestartsOnlyAfterAStop)
{
    QWidget window;
    BurstView burst(QStringLiteral(":/burst.gif"), &window);
    burst.setGeometry(104, 184, 137, 65);
    burst.prepare();
    ASSERT_EQ(32, burst.frameCount());
    QElapsedTimer clock;
    clock.start();
    burst.setPlaying(true);
    EXPECT_EQ(0, burst.frameIndex());
    // Frames never come faster than one each 32 ms. The timer and this clock
    // each count whole milliseconds (Windows' multimedia timer and its
    // performance counter), so the clock may read one less.
    ASSERT_TRUE(waitFor([&] { return burst.frameIndex() >= 5; }));
    EXPECT_GE(clock.elapsed(), 5 * BurstView::kFrameMilliseconds - 1);
    const int reached = burst.frameIndex();
    burst.setPlaying(true); // a further hit does not restart it
    EXPECT_EQ(reached, burst.frameIndex());
    // It loops for ever: the last frame is followed by the first again.
    int last = burst.frameIndex();
    EXPECT_TRUE(waitFor([&] {
        const bool wrapped = burst.frameIndex() < last;
        last = burst.frameIndex();
        return wrapped;
    }));
    burst.setPlaying(false);
    EXPECT_EQ(0, burst.frameIndex());
    spin(100);
    EXPECT_EQ(0, burst.frameIndex());
    burst.setPlaying(true);
    EXPECT_EQ(0, burst.frameIndex());
}

TEST(Session, WaylandGoesThroughXWaylandUnlessThePlatformIsChosen)
{
    struct Row {
        const char* qpa;
        const char* wayland;
        const char* session;
        const char* display;
        const char* expected;
    };
    const Row rows[] = {
        {"", "wayland-0", "wayland", ":0", "xcb"},
        {"", "", "wayland", ":0", "xcb"},
        {"", "wayland-0", "", ":1", "xcb"},
        {"wayland", "wayland-0", "wayland", ":0", ""}, // the user's choice stands
        {"", "wayland-0", "wayland", "", ""},          // no XWayland: Qt decides
        {"", "", "x11", ":0", ""},
        {"", "", "", "", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(QByteArray(row.expected), preferredPlatform(row.qpa, row.wayland, row.session, row.display))
            << row.qpa << "|" << row.wayland << "|" << row.session << "|" << row.display;
}

} // namespace
} // namespace kousuan::platform
