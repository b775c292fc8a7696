/*
 * Plays the falling-problem game without a window: the tests start it, call its fall, countdown
 * and hide steps by hand where the timers would, and send it virtual key codes. The steps share
 * one Game, which holds the labels, their answers, the typed text and the timer settings, so a
 * test can set any of it between two calls. Settings go in as text and are converted at the moment
 * they are used, which decides how much has happened when one is bad. Problems and falls come from
 * a generator whose reseeds the test sets, so they can be worked out beforehand.
 */
#include "core/game.h"

#include "core/error.h"
#include "core/keys.h"
#include "core/random.h"
#include "tests/fake_clock.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace kousuan {
namespace {

using test_support::FakeClock;

constexpr int kOuterHeight = 557; // no window manager: frame = client

// A game not yet started, with its settings and generator. Labels have numbers from 1 in show()
// and in results, but indexes from 0 in game.labels and game.answers.
class GameTest : public ::testing::Test {
protected:
    // Must stay above random, which is built from it.
    FakeClock clock;
    Random random{clock.clock()};
    Game game;
    // Speed in milliseconds, count of problems, seconds to play.
    GameSettings settings{"300", "3", "60"};

    void start() { startGame(game, settings, random); }
    // Takes digits, '-' and '\n' for Enter; other characters would turn into unrelated key codes.
    // Only the last key's result comes back, so an Enter in the middle of the keys loses its hits.
    // The count is read afresh from settings for each key.
    KeyResult type(const std::string& keys)
    {
        KeyResult last;
        for (char c : keys)
            last = keyDown(game, c == '-' ? vk::OemMinus : c == '\n' ? vk::Return : vk::Digit0 + (c - '0'), settings.count,
                           kOuterHeight);
        return last;
    }
    // Puts a problem with its answer into play, as a fall step would.
    void show(int label, const char* problem, const char* answer, int top = 100)
    {
        game.labels[label - 1].caption = problem;
        game.labels[label - 1].top = top;
        game.answers[label - 1] = answer;
    }
};

// The captions hold only while the start draws straight from a new generator, with no reseed and
// no draw before them.
TEST_F(GameTest, FirstGameAfterStartUpDealsFromTheInitialState)
{
    game.inputText = "4";
    start();
    EXPECT_TRUE(game.visible);
    EXPECT_EQ("0+17=", game.labels[0].caption);
    EXPECT_EQ("4+13=", game.labels[1].caption);
    EXPECT_EQ("6+7=", game.labels[2].caption);
    const int designLefts[] = {40, 168, 304, 416, 536, 592, 8, 216, 663, 32};
    for (int i = 0; i < kProblemLabels; ++i) {
        EXPECT_EQ(kParkedTop, game.labels[i].top);
        EXPECT_EQ(designLefts[i], game.labels[i].left);
        // Labels beyond the count of 3 are parked like the others but are dealt no problem.
        if (i >= 3) {
            EXPECT_EQ("Label1", game.labels[i].caption);
        }
    }
    EXPECT_EQ("60", game.secondsLeft);
    EXPECT_EQ((TimerSetting{true, 1000}), game.countdownTimer);
    EXPECT_EQ((TimerSetting{true, 300}), game.fallTimer);
    EXPECT_EQ((TimerSetting{true, 700}), game.hideTimer);
    EXPECT_EQ(0, game.correctCount);
    EXPECT_EQ("4", game.inputText); // typed digits carry into the game
    EXPECT_EQ(0, clock.reads);      // the start does not reseed
}

// The count is converted first, then the problems are dealt, then the speed is converted and the
// fall timer started. So a bad count stops with 0 dealt, and a bad speed with 3 dealt but nothing
// falling. The time is only copied as text, so a bad one does not stop the start.
TEST_F(GameTest, StartStopsAtTheSettingThatDoesNotConvert)
{
    struct Row {
        const char* name;
        GameSettings settings;
        const char* error; // nullptr: the start completes
        int dealt;         // what the start says it dealt, also when it stopped
        bool fallStarted;
    };
    const Row rows[] = {
        {"count", {"300", "abc", "60"}, "'abc' is not a valid integer value", 0, false},
        {"speed", {"fast", "3", "60"}, "'fast' is not a valid integer value", 3, false},
        {"time", {"300", "3", "abc"}, nullptr, 3, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Game fresh;
        fresh.correctCount = 5;
        // A new generator for each row, so each row that deals begins with 0+17= again.
        Random rnd{[] { return 0u; }};
        try {
            EXPECT_EQ(row.dealt, startGame(fresh, row.settings, rnd).dealt);
            EXPECT_EQ(nullptr, row.error);
        } catch (const StartStopped& e) {
            ASSERT_NE(nullptr, row.error);
            EXPECT_STREQ(row.error, e.what());
            // The exception carries what was done before the stop, because a start that throws
            // returns nothing.
            EXPECT_EQ(row.dealt, e.done.dealt);
        }
        // Done before any conversion, and kept.
        EXPECT_TRUE(fresh.visible);
        EXPECT_EQ(0, fresh.correctCount);
        EXPECT_EQ(row.settings.time, fresh.secondsLeft);
        EXPECT_TRUE(fresh.countdownTimer.enabled);
        for (const auto& label : fresh.labels)
            EXPECT_EQ(kParkedTop, label.top);
        EXPECT_EQ(row.dealt > 0 ? "0+17=" : "Label1", fresh.labels[0].caption);
        EXPECT_EQ(row.fallStarted, fresh.fallTimer.enabled);
    }
}

TEST_F(GameTest, SpeedBitsPassOnAsAnUnsignedInterval)
{
    // -1 has all 32 bits set, which read as unsigned is 4294967295. A speed of 0 is passed on too,
    // with the timer enabled.
    settings.speed = "-1";
    start();
    EXPECT_EQ(4294967295u, game.fallTimer.interval);
    settings.speed = "0";
    start();
    EXPECT_EQ((TimerSetting{true, 0}), game.fallTimer);
}

TEST_F(GameTest, ACountAboveTenPlaysTheTenLabels)
{
    settings.count = "1000";
    start();
    for (const auto& label : game.labels)
        EXPECT_NE("Label1", label.caption);
    // A fall is at most 19, so from 100 no label can pass the edge and end the tick early.
    for (auto& label : game.labels)
        label.top = 100;
    fallStep(game, "11", kOuterHeight, random);
    for (const auto& label : game.labels)
        EXPECT_GE(label.top, 100);

    // The tenth label can be answered although the count is still 1000.
    show(10, "3+4=", "7");
    type("7\n");
    EXPECT_EQ(1, game.correctCount);
}

TEST_F(GameTest, AStartOverARunningGameResetsScoreSecondsAndProblems)
{
    start();
    game.correctCount = 4;
    game.secondsLeft = "12";
    game.labels[0].top = 300;
    const auto firstProblem = game.labels[0].caption;
    // The second start draws on from where the first left the generator, which is why the first
    // problem differs.
    start();
    EXPECT_EQ(0, game.correctCount);
    EXPECT_EQ("60", game.secondsLeft);
    EXPECT_EQ(kParkedTop, game.labels[0].top);
    EXPECT_NE(firstProblem, game.labels[0].caption);
}

TEST_F(GameTest, FallStepReseedsAndMovesEachLabelByItsOwnDraw)
{
    start();
    clock.value = 4242;
    fallStep(game, "3", kOuterHeight, random);
    // One reseed for the whole step, not one for each label.
    EXPECT_EQ(1, clock.reads);
    // From state 4242 the states are 488348379, 2084237896, 2756959081;
    // (20 * state) >> 32 gives the falls 2, 9, 12.
    EXPECT_EQ(-48, game.labels[0].top);
    EXPECT_EQ(-41, game.labels[1].top);
    EXPECT_EQ(-38, game.labels[2].top);
    for (int i = 3; i < kProblemLabels; ++i)
        EXPECT_EQ(kParkedTop, game.labels[i].top);
}

// The step stops at the first label that re-enters, so the labels after it do not fall in that
// tick and keep both place and answer.
TEST_F(GameTest, OneReEntryEndsTheTickAndGivesItsSlotTheNewAnswer)
{
    start();
    game.labels[0].top = kOuterHeight + 1; // any fall takes it past the edge
    game.labels[1].top = 200;
    game.labels[2].top = 300;
    const auto slot2 = game.answers[1];
    clock.value = 99;

    const auto fall = fallStep(game, "3", kOuterHeight, random);
    EXPECT_EQ(1, fall.reentered);
    EXPECT_EQ("13+14=", fall.problem);
    EXPECT_EQ(3, fall.inPlay);

    // From state 99: fall (20 * 457903600) >> 32 = 2, so 558 + 2 passes 557;
    // left (800 * 723977649) >> 32 = 134; then 13, operator 0 ("+"), 14.
    EXPECT_EQ(kReentryTop, game.labels[0].top);
    EXPECT_EQ(134, game.labels[0].left);
    EXPECT_EQ("13+14=", game.labels[0].caption);
    EXPECT_EQ("27", game.answers[0]);
    EXPECT_EQ(200, game.labels[1].top);
    EXPECT_EQ(300, game.labels[2].top);
    EXPECT_EQ(slot2, game.answers[1]);
}

TEST_F(GameTest, ALabelExactlyAtTheOuterHeightHasNotYetPassedIt)
{
    start();
    game.labels[0].top = kOuterHeight;
    clock.value = test_support::kSeedNextStateZero; // the first fall is 0
    const auto fall = fallStep(game, "1", kOuterHeight, random);
    // The result gives the label's number, counted from 1, so 0 can mean that none re-entered.
    EXPECT_EQ(0, fall.reentered);
    EXPECT_EQ("", fall.problem);
    // 557 + 0 is not greater than 557. A label goes back in only once its top is beyond the outer
    // height.
    EXPECT_EQ(kOuterHeight, game.labels[0].top);
}

TEST_F(GameTest, FallStepWithABadOrEmptyCountMovesNothing)
{
    start();
    const auto before = game.labels;
    // An empty count does not convert and throws, while 0 and -4 convert and give a step with no
    // labels; a negative count is reported as 0 in play.
    EXPECT_THROW(fallStep(game, "", kOuterHeight, random), ConvertError);
    for (const char* count : {"0", "-4"}) {
        const auto fall = fallStep(game, count, kOuterHeight, random);
        EXPECT_EQ(0, fall.inPlay) << count;
        EXPECT_EQ(0, fall.reentered) << count;
    }
    for (int i = 0; i < kProblemLabels; ++i)
        EXPECT_EQ(before[i].top, game.labels[i].top);
}

// No game is started here: typing works without one. The codes just outside each range are tried
// too, such as 47 and 58 around the digits 48 to 57.
TEST_F(GameTest, KeysBuildTheTypedAnswerByVirtualKeyCode)
{
    struct Row {
        const char* name;
        int key;
        const char* appended;
    };
    const Row rows[] = {
        {"digit 0", 48, "0"},         {"digit 9", 57, "9"},        {"keypad 0", 96, "0"},
        {"keypad 9", 105, "9"},       {"minus", 189, "-"},         {"keypad minus", 109, "-"},
        {"below digit 0", 47, ""},    {"above digit 9", 58, ""},   {"below keypad 0", 95, ""},
        {"keypad multiply", 106, ""}, {"letter A", 65, ""},        {"full stop", 190, ""},
        {"no key", 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        game.inputText = "1";
        // A key that adds nothing still refreshes the shown text.
        game.typedShown = "stale";
        EXPECT_FALSE(keyDown(game, row.key, "3", kOuterHeight).submitted);
        EXPECT_EQ(std::string("1") + row.appended, game.inputText);
        EXPECT_EQ(game.inputText, game.typedShown);
    }
}

TEST_F(GameTest, EnterKnocksOutEveryMatchingProblem)
{
    start();
    show(1, "3+4=", "7", 120);
    show(2, "9-2=", "7", 200);
    show(3, "5+5=", "10", 300);
    game.labels[1].left = 333;
    const auto result = type("7\n");
    EXPECT_EQ(2, result.hits);
    EXPECT_EQ((std::vector<int>{1, 2}), result.knockedOut);
    EXPECT_EQ(3, result.inPlay);
    EXPECT_EQ(2, game.correctCount);
    // A knocked-out label waits at the outer height, from where a later fall takes it past the
    // edge to re-enter.
    EXPECT_EQ(kOuterHeight, game.labels[0].top);
    EXPECT_EQ(kOuterHeight, game.labels[1].top);
    EXPECT_EQ(300, game.labels[2].top);
    EXPECT_TRUE(game.burst.visible);
    EXPECT_TRUE(game.burst.playing);
    // The burst takes the place the label had before it was moved, so its top is 200 and not 557.
    EXPECT_EQ((Point{333, 200}), game.burst.position); // the higher-numbered hit
    EXPECT_EQ("", game.inputText);
    EXPECT_EQ("7", game.typedShown); // shown until the next key
    type("5");
    EXPECT_EQ("5", game.typedShown);
}

// Answers are compared as text, not as numbers: 07 equals 7 in value but does not score.
TEST_F(GameTest, OnlyTheExactAnswerTextScores)
{
    start();
    show(1, "3+4=", "7");
    show(2, "5-5=", "0");
    show(3, "3-15=", "-12");
    // Each Enter empties the typed text, wrong answer or not, so the tries do not run together.
    for (const char* wrong : {"07", "-0", "00", "12", "-012", "--12"})
        type(std::string(wrong) + "\n");
    EXPECT_EQ(0, game.correctCount);
    type("-12\n");
    EXPECT_EQ(1, game.correctCount);
    keyDown(game, vk::Subtract, "3", kOuterHeight);
    keyDown(game, vk::Numpad0, "3", kOuterHeight);
    keyDown(game, vk::Return, "3", kOuterHeight);
    EXPECT_EQ("-0", game.typedShown);
    EXPECT_EQ(1, game.correctCount);
}

TEST_F(GameTest, AnEmptyAnswerNeverScores)
{
    start(); // the first game's slots for 1..count hold their answers at once
    for (int i = 3; i < kProblemLabels; ++i)
        EXPECT_EQ("", game.answers[i]);
    settings.count = "10"; // labels 4..10 show no problem and have no answer
    // Seven labels have an empty answer here, which an empty input would equal if plain comparison
    // decided.
    EXPECT_EQ(0, type("\n").hits);
    EXPECT_EQ(0, game.correctCount);
    EXPECT_FALSE(game.burst.visible);
}

TEST_F(GameTest, ANewProblemsOwnAnswerCountsAtOnceAndTheOldOneNoLonger)
{
    start(); // 0+17= and 4+13= both answer 17, before any fall step
    game.labels[0].top = 100;
    game.labels[1].top = kOuterHeight + 1; // label 2 re-enters at the next tick
    clock.value = 5; // falls 3 and 3, then left 454 and 11+18=
    // Label 1 falls from 100 to 103 and stays in play; label 2 goes from 558 to 561, past 557, and
    // gets the new problem.
    ASSERT_EQ(2, fallStep(game, "3", kOuterHeight, random).reentered);
    ASSERT_EQ("11+18=", game.labels[1].caption);
    const std::string newAnswer = "29";
    ASSERT_EQ(newAnswer, game.answers[1]);

    type("17\n"); // knocks out label 1 only, not the problem that replaced 4+13=
    EXPECT_EQ(1, game.correctCount);
    EXPECT_EQ(kReentryTop, game.labels[1].top);
    type(newAnswer + "\n");
    EXPECT_EQ(2, game.correctCount);
    EXPECT_EQ(kOuterHeight, game.labels[1].top);
}

TEST_F(GameTest, AKnockedOutProblemScoresOnceUntilItReEnters)
{
    start();
    show(1, "3+4=", "7");
    type("7\n");
    // The label is already knocked out, so the same answer finds nothing to score.
    type("7\n");
    EXPECT_EQ(1, game.correctCount);
    EXPECT_EQ(kOuterHeight, game.labels[0].top);

    game.labels[0].top = kOuterHeight + 1;
    ASSERT_EQ(1, fallStep(game, "1", kOuterHeight, random).reentered);
    // Setting the answer by hand keeps the test free of what the generator drew.
    game.answers[0] = "7"; // the new problem's answer, whatever it is
    game.labels[0].caption = "2+5=";
    type("7\n");
    EXPECT_EQ(2, game.correctCount);
}

TEST_F(GameTest, AnswersScoreOnlyWhileTheGameRuns)
{
    settings.time = "1";
    start();
    show(1, "3+4=", "7");
    // From 1 the first tick reaches 0, ends the game and parks the label that show() put at 100.
    ASSERT_TRUE(countdownTick(game));
    const auto result = type("7\n");
    // Enter still counts as submitted and empties the typed text; it only has nothing to hit.
    EXPECT_TRUE(result.submitted);
    EXPECT_EQ(0, result.hits);
    EXPECT_EQ(0, result.inPlay) << "no game, nothing in play";
    EXPECT_TRUE(result.knockedOut.empty());
    EXPECT_EQ(0, game.correctCount);
    EXPECT_EQ("", game.inputText);
    EXPECT_EQ(kParkedTop, game.labels[0].top);
    EXPECT_FALSE(game.burst.visible);
}

TEST_F(GameTest, EnterWithABadCountKeepsTheTypedAnswer)
{
    start();
    show(1, "3+4=", "7");
    settings.count = "";
    // A digit never reads the count, so the bad one does no harm until Enter.
    type("7");
    EXPECT_THROW(keyDown(game, vk::Return, settings.count, kOuterHeight), ConvertError);
    // The count is converted before the typed text is cleared, so the answer is still there to
    // submit once the count is good.
    EXPECT_EQ("7", game.inputText);
    EXPECT_EQ("7", game.typedShown);
    EXPECT_EQ(0, game.correctCount);
}

TEST_F(GameTest, OnlyLabelsUpToTheCountReadAtEnterCanBeAnswered)
{
    settings.count = "5";
    start();
    show(5, "3+4=", "7");
    // Label 5 was dealt a problem and holds the right answer, but Enter now looks at labels 1 to 3
    // only.
    settings.count = "3";
    const auto result = type("7\n");
    EXPECT_EQ(0, game.correctCount);
    EXPECT_EQ(3, result.inPlay);
    EXPECT_TRUE(result.knockedOut.empty());
    settings.count = "0";
    show(1, "3+4=", "7");
    type("7\n");
    EXPECT_EQ(0, game.correctCount);
    // With a count of 0 nothing can be hit, yet the text is cleared as after any Enter that
    // converts.
    EXPECT_EQ("", game.inputText);
}

TEST_F(GameTest, HideTickTakesAwayTheBurst)
{
    start();
    show(1, "3+4=", "7");
    type("7\n");
    hideTick(game);
    EXPECT_FALSE(game.burst.visible);
    EXPECT_FALSE(game.burst.playing);
    // The hide step may come when no burst is showing, and then changes nothing.
    hideTick(game);
    EXPECT_FALSE(game.burst.visible);
}

TEST_F(GameTest, CountdownEndsAtExactlyZero)
{
    settings.time = "060";
    start();
    // The time stands as it was typed until the first tick, which writes 60 - 1 back as plain 59.
    EXPECT_EQ("060", game.secondsLeft);
    EXPECT_FALSE(countdownTick(game));
    EXPECT_EQ("59", game.secondsLeft);

    game.secondsLeft = "2";
    game.labels[6].top = 250; // a label outside the count is parked too
    EXPECT_FALSE(countdownTick(game));
    EXPECT_TRUE(game.running());
    EXPECT_TRUE(countdownTick(game));
    EXPECT_EQ("0", game.secondsLeft);
    EXPECT_FALSE(game.countdownTimer.enabled);
    EXPECT_FALSE(game.fallTimer.enabled);
    for (const auto& label : game.labels)
        EXPECT_EQ(kParkedTop, label.top);
    EXPECT_EQ("答对问题0", endMessage(game.correctCount));
    EXPECT_EQ("答对问题7", endMessage(7));
}

// The game ends only when a tick arrives at 0. From 0 the tick goes on to -1, the lowest integer
// wraps round to the highest, and $10 is read as hexadecimal 16, giving 15.
TEST_F(GameTest, CountdownFromZeroOrBelowNeverEnds)
{
    const std::pair<const char*, const char*> rows[] = {
        {"0", "-1"}, {"-5", "-6"}, {"-2147483648", "2147483647"}, {"$10", "15"},
    };
    for (const auto& [from, to] : rows) {
        start();
        game.secondsLeft = from;
        EXPECT_FALSE(countdownTick(game)) << from;
        EXPECT_EQ(to, game.secondsLeft);
        EXPECT_TRUE(game.countdownTimer.enabled);
    }
}

// The start accepts the bad time, so the error first shows at the tick. It throws before it writes
// anything, and both timers stay on.
TEST_F(GameTest, CountdownWithBadSecondsFailsAndChangesNothing)
{
    settings.time = "abc";
    start();
    EXPECT_THROW(countdownTick(game), ConvertError);
    EXPECT_EQ("abc", game.secondsLeft);
    EXPECT_TRUE(game.countdownTimer.enabled);
    EXPECT_TRUE(game.fallTimer.enabled);
}

} // namespace
} // namespace kousuan
