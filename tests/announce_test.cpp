#include "core/announce.h"

#include "core/keys.h"
#include "core/problem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace kousuan {
namespace {

constexpr int kView = 557;        // client height of the game window
constexpr int kOuterHeight = 580; // where a knocked-out problem is put
// espeak-ng's pace, which the times below are worked out for.
constexpr SpeakingPace kPace{340, 200, 300};

// --- worksheet

// A grading in which exactly the given rows (1..30) were right.
GradeOutcome gradedRight(std::initializer_list<int> rows)
{
    GradeOutcome grade;
    for (int row : rows) {
        grade.rows[row - 1].right = true;
        ++grade.right;
    }
    return grade;
}

TEST(WorksheetSpeech, DealSaysThirtyNewProblemsAndEveryFieldIsUngraded)
{
    SpeechRules rules{kPace};
    rules.graded(gradedRight({1}));
    rules.take(0);

    rules.dealt(DealOutcome{});
    EXPECT_EQ("已出30道新题", rules.take(5000));
    for (int row : {1, 2, 30})
        EXPECT_EQ("未阅卷", rules.fieldGrade(row)) << "row " << row;
}

TEST(WorksheetSpeech, ADealFromATopicSaysItsName)
{
    SpeechRules rules{kPace};
    DealOutcome deal;
    deal.topic = "进位加法";
    rules.dealt(deal);
    EXPECT_EQ("已出30道新题，进位加法", rules.take(0));
}

TEST(WorksheetSpeech, GradingSaysRightAndWrongInOnePhraseAndEachFieldCarriesItsGrade)
{
    SpeechRules rules{kPace};
    EXPECT_EQ("未阅卷", rules.fieldGrade(1)) << "nothing graded since start-up";
    rules.graded(gradedRight({1, 3}));
    EXPECT_EQ("阅卷：对2道，错28道", rules.take(0));
    EXPECT_EQ("正确", rules.fieldGrade(1));
    EXPECT_EQ("错误", rules.fieldGrade(2));
    EXPECT_EQ("正确", rules.fieldGrade(3));
    EXPECT_EQ("错误", rules.fieldGrade(30));
}

TEST(WorksheetSpeech, AllRightAndAllWrong)
{
    SpeechRules rules{kPace};
    rules.graded(gradedRight({}));
    EXPECT_EQ("阅卷：对0道，错30道", rules.take(0));
    GradeOutcome all;
    for (auto& row : all.rows)
        row.right = true;
    all.right = kWorksheetRows;
    rules.graded(all);
    EXPECT_EQ("阅卷：对30道，错0道", rules.take(5000));
}

// --- saying problems and timing speech

TEST(spokenProblem, ReadsTheOperatorAsAWordAndDropsTheEqualsSign)
{
    struct Row {
        const char* caption;
        const char* spoken;
    };
    const Row rows[] = {
        {"17-7=", "17减7"}, {"9+8=", "9加8"},   {"0+0=", "0加0"},     {"19-19=", "19减19"},
        {"Label1", "Label1"}, {"12+3", "12+3"}, {"+3=", "+3="},       {"12+=", "12+="},
        {"1+2+3=", "1+2+3="}, {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.spoken, spokenProblem(row.caption)) << row.caption;
}

TEST(SpeakingTime, ASyllableAThirdOfASecondAPauseAFifthWithinOneAndSixSeconds)
{
    struct Row {
        const char* text;
        std::int64_t ms;
    };
    const Row rows[] = {
        {"", 1000},
        {"对", 1000},                 // 340 + 300, held to the ceiling
        {"17减7", 1660},              // shi-qi, jian, qi: 4 * 340 + 300
        {"17减7，错", 2200},          // and cuo after a comma: 5 * 340 + 200 + 300
        {"还剩10秒", 1660},           // hai-sheng, shi, miao: 4
        {"已出30道新题", 2680},       // yi-chu, san-shi, dao-xin-ti: 7
        {"9加8。新题3加4", 3220},     // 8 syllables and a full stop
        {"开始，0加17，4加13，6加7。60秒", 6000}, // 16 syllables and 4 pauses, held to 6 s
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.ms, speakingTimeMs(row.text, kPace)) << row.text;
}

TEST(SpeakingTime, FollowsTheEnginesPace)
{
    constexpr SpeakingPace slow{500, 400, 100};
    EXPECT_EQ(3000, speakingTimeMs("17减7，错", slow)); // 5 * 500 + 400 + 100
    EXPECT_EQ(1000, speakingTimeMs("对", slow));        // 600, held to the ceiling
    EXPECT_EQ(6000, speakingTimeMs("已出30道新题，进位加法", slow)); // 11 syllables, held to 6 s
}

// --- game

class GameSpeech : public ::testing::Test {
protected:
    Game game;
    SpeechRules rules{kPace};
    std::int64_t now = 0;
    std::string count = "3";

    // As every game start and end leaves them: all ten above the window.
    GameSpeech()
    {
        for (auto& label : game.labels)
            label.top = kParkedTop;
    }

    void put(int label, const char* problem, int top)
    {
        auto& l = game.labels[label - 1];
        l.caption = problem;
        l.top = top;
        l.knockedOut = false;
        game.answers[label - 1] = answerOf(problem);
    }
    // A game of three running with 60 s left, already announced and heard.
    void startThree()
    {
        put(1, "0+17=", kParkedTop);
        put(2, "4+13=", kParkedTop);
        put(3, "6+7=", kParkedTop);
        game.secondsLeft = "60";
        game.countdownTimer.enabled = true;
        game.fallTimer.enabled = true;
        rules.gameStarted(game, StartOutcome{3});
        ASSERT_TRUE(rules.take(now).has_value());
    }
    // A label that came back at the top with a new problem, as a fall step
    // of three leaves it.
    void reenter(int label, const char* problem)
    {
        put(label, problem, kReentryTop);
        rules.fell(game, FallOutcome{activeCount(count), label, problem});
    }
    KeyResult press(const std::string& keys)
    {
        KeyResult last;
        for (char c : keys) {
            last = keyDown(game, c == '\n' ? vk::Return : c == '-' ? vk::OemMinus : vk::Digit0 + (c - '0'), count,
                           kOuterHeight);
            rules.keyed(game, last, kView, now);
        }
        return last;
    }
    // Whatever is due once the last announcement's gap has passed.
    std::optional<std::string> next()
    {
        const auto due = rules.nextDue();
        if (!due)
            return std::nullopt;
        now = std::max(now, *due);
        return rules.take(now);
    }
};

TEST_F(GameSpeech, StartSaysEveryProblemDealtFirstThenTheSeconds)
{
    put(1, "0+17=", kParkedTop);
    put(2, "4+13=", kParkedTop);
    put(3, "6+7=", kParkedTop);
    game.secondsLeft = "60";
    rules.gameStarted(game, StartOutcome{3});
    EXPECT_EQ("开始，0加17，4加13，6加7。60秒", rules.take(0));
    // A start stopped before it dealt, or with nothing to deal.
    game.secondsLeft = "5";
    rules.gameStarted(game, StartOutcome{0});
    EXPECT_EQ("开始，没有题目。5秒", next());
}

// After Enter: the lowest problem the pupil can still answer comes first, so
// the pupil waits no longer than it takes to hear it; a miss says so after it.
TEST_F(GameSpeech, EnterSaysTheNextProblemFirstAndAWordAfterItForAMiss)
{
    struct Row {
        const char* name;
        const char* typed;
        const char* count;
        const char* said;
    };
    const Row rows[] = {
        {"hit: the lowest left is next", "13\n", "3", "0加3"},
        {"miss: the lowest is next", "99\n", "3", "0加3，错"},
        {"one Enter knocks out two", "3\n", "3", "6加7"},
        {"a label beyond the count is not in play", "10\n", "3", "0加3，错"},
        {"a count raised brings it into play", "99\n", "4", "5加5，错"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        rules = SpeechRules(kPace);
        now = 0;
        game.countdownTimer.enabled = true;
        count = row.count;
        put(1, "0+3=", 300);
        put(2, "4-1=", 200);
        put(3, "6+7=", 100);
        put(4, "5+5=", 400); // an earlier game's, frozen in view
        press(row.typed);
        EXPECT_EQ(row.said, next());
    }
}

TEST_F(GameSpeech, TheNextProblemIsOneThePupilCanStillAnswer)
{
    startThree();
    put(1, "9+9=", kView); // fallen below the window, not yet back
    put(2, "4+13=", 100);
    put(3, "6+7=", kParkedTop); // dealt, not yet fallen in: still in play
    press("17\n");
    EXPECT_EQ("6加7", next()) << "4+13= knocked out, 9+9= out of sight";
    press("13\n");
    EXPECT_EQ("对", next()) << "nothing left to answer";
    press("5\n");
    EXPECT_EQ("错", next());
}

// The lowest that is still in view by the time the pupil can answer it:
// kAnswerLeadMs at a mean fall of 9.5 px a step.
TEST_F(GameSpeech, TheNextProblemIsOneThatWillStillBeInViewWhenThePupilCanAnswer)
{
    struct Row {
        std::uint32_t interval;
        const char* next; // of 1+1= at 470, 2+2= at 300 and 3+3= at 100
    };
    const Row rows[] = {
        {1000, "1加1"}, // falls 28 px meanwhile
        {300, "2加2"},  // 95 px: 1+1= is gone by then
        {100, "3加3"},  // 285 px
        {50, "3加3"},   // 570 px: all gone, the one with most time left
        {0, "3加3"},
    };
    for (const auto& row : rows) {
        rules = SpeechRules(kPace);
        now = 0;
        game.fallTimer.interval = row.interval;
        startThree();
        put(1, "1+1=", 470);
        put(2, "2+2=", 300);
        put(3, "3+3=", 100);
        rules.readNext(game, kView);
        EXPECT_EQ(row.next, next()) << "interval " << row.interval;
    }
}

TEST_F(GameSpeech, KeysOtherThanEnterAndEnterOutsideAGameSayNothing)
{
    startThree();
    press("17");
    EXPECT_EQ(std::nullopt, next());
    game.countdownTimer.enabled = false; // the game has ended
    press("17\n");
    EXPECT_EQ(std::nullopt, next());
}

TEST_F(GameSpeech, AProblemBackAtTheTopIsNewsInItsShortForm)
{
    startThree();
    reenter(2, "9-2=");
    EXPECT_EQ("新题9减2", next());
    reenter(1, "0+17="); // the same text again is still a new problem
    EXPECT_EQ("新题0加17", next());
}

TEST_F(GameSpeech, AProblemThatFallsIntoViewWithoutComingBackIsNoNews)
{
    count = "4";
    startThree();
    put(1, "0+17=", 3); // dealt at the start, now in view
    put(4, "8+8=", -24); // an earlier game's, brought into play by a raised count
    rules.fell(game, FallOutcome{4, 0, ""});
    EXPECT_EQ(std::nullopt, next());
}

TEST_F(GameSpeech, NewsOfAProblemAnsweredOrNamedNextIsDropped)
{
    startThree();
    put(1, "0+17=", 300);
    put(3, "6+7=", 200);
    reenter(2, "9-2=");
    press("7\n");
    EXPECT_EQ("0加17", next()) << "9-2= was answered before it was announced";
    reenter(3, "1+1=");
    put(1, "0+17=", kView); // gone below: the new one is the only one left
    press("5\n");
    EXPECT_EQ("1加1，错", next()) << "named next, not again as news";
    EXPECT_EQ(std::nullopt, next());
}

TEST(secondsSpoken, AtThirtyTenFiveToOneAndFullMinutes)
{
    struct Case {
        int seconds;
        bool spoken;
    };
    const Case cases[] = {
        {120, true}, {90, false}, {60, true}, {59, false}, {31, false}, {30, true}, {29, false}, {11, false},
        {10, true},  {6, false},  {5, true},  {4, true},   {3, true},   {2, true},  {1, true},  {0, false},
        {-1, false}, {-60, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.spoken, secondsSpoken(c.seconds)) << c.seconds << " s";
}

TEST_F(GameSpeech, TheCountdownSpeaksAtItsPointsAndTheEndLeavesTheBoxToSpeak)
{
    startThree();
    game.secondsLeft = "11";
    rules.ticked(game, false);
    EXPECT_EQ(std::nullopt, next());
    game.secondsLeft = "10";
    rules.ticked(game, false);
    EXPECT_EQ("还剩10秒", next());
    game.secondsLeft = "1";
    rules.ticked(game, false);
    reenter(2, "9-2=");
    press("5\n");
    game.secondsLeft = "0";
    rules.ticked(game, true);
    EXPECT_EQ(std::nullopt, next()) << "what was queued before the end is dropped";
}

TEST_F(GameSpeech, ACountdownThatDoesNotConvertSaysNothing)
{
    startThree();
    game.secondsLeft = "abc";
    rules.ticked(game, false);
    EXPECT_EQ(std::nullopt, next());
}

TEST_F(GameSpeech, ReadAllListsProblemsInPlayLowestFirstWithScoreAndSeconds)
{
    count = "4";
    startThree();
    put(1, "0+17=", 300);
    put(2, "4+13=", 450);
    put(3, "6+7=", kView); // below the window
    put(4, "8+8=", -40);   // not yet in view, but in play
    put(5, "9+9=", 200);   // beyond the count
    reenter(4, "8+8=");
    put(4, "8+8=", -40);
    game.correctCount = 2;
    game.secondsLeft = "42";
    rules.readAll(game, kView);
    EXPECT_EQ("4加13，0加17，8加8。得分2，还剩42秒", next()) << "the news is in the list";
    EXPECT_EQ(std::nullopt, next());
}

TEST_F(GameSpeech, ReadAllSaysTheSecondsAsTheyAreWhenItIsSpoken)
{
    startThree();
    put(1, "0+17=", 300);
    game.secondsLeft = "5";
    rules.readAll(game, kView);
    game.secondsLeft = "4"; // a tick before it is spoken
    rules.ticked(game, false);
    EXPECT_EQ("0加17，4加13，6加7。得分0，还剩4秒", next());
    EXPECT_EQ(std::nullopt, next()) << "the seconds were in the list";
}

TEST_F(GameSpeech, ReadAllAndReadNextWithNothingInPlaySaySo)
{
    game.secondsLeft = "0";
    rules.readAll(game, kView); // after a game
    EXPECT_EQ("现在没有题目。得分0，还剩0秒", rules.take(0));
    rules.readNext(game, kView);
    EXPECT_EQ("现在没有题目", next());
}

TEST_F(GameSpeech, ReadNextSaysTheNextProblemAloneAndNewsStillFollows)
{
    startThree();
    put(1, "0+17=", 300);
    reenter(2, "9-2=");
    rules.readNext(game, kView);
    EXPECT_EQ("0加17。新题9减2", next());
}

// --- the ceiling and the order of speech

TEST(SpeechCeiling, ThePupilsOwnActionsAreAnsweredNoSoonerThanASecondAfterTheLast)
{
    SpeechRules rules{kPace};
    rules.dealt(DealOutcome{});
    EXPECT_EQ("已出30道新题", rules.take(200));
    rules.graded(gradedRight({}));
    EXPECT_EQ(std::optional<std::int64_t>(1200), rules.nextDue());
    EXPECT_EQ(std::nullopt, rules.take(1199));
    EXPECT_EQ("阅卷：对0道，错30道", rules.take(1200));
    EXPECT_EQ(std::nullopt, rules.nextDue()) << "nothing left";
    EXPECT_EQ(std::nullopt, rules.take(9000));
}

TEST_F(GameSpeech, NewsAndSecondsWaitUntilTheLastAnnouncementHasHadTimeToBeSpoken)
{
    startThree(); // its phrase is held to 6 s
    reenter(2, "9-2=");
    game.secondsLeft = "30";
    rules.ticked(game, false);
    EXPECT_EQ(std::optional<std::int64_t>(6000), rules.nextDue());
    EXPECT_EQ(std::nullopt, rules.take(5999));
    EXPECT_EQ("新题9减2。还剩30秒", rules.take(6000));
}

TEST_F(GameSpeech, TheAnswerToEnterCutsInAfterASecondAndCarriesWhatWaits)
{
    startThree();
    put(1, "0+17=", 300);
    reenter(2, "9-2=");
    game.secondsLeft = "5";
    rules.ticked(game, false);
    now = 1000;
    press("13\n"); // 6+7=
    EXPECT_EQ(std::optional<std::int64_t>(1000), rules.nextDue());
    EXPECT_EQ("0加17。新题9减2。还剩5秒", rules.take(1000));
}

TEST_F(GameSpeech, APupilWhoIsAnsweringHoldsNewsUntilTheNextEnterOrARest)
{
    startThree();
    put(1, "0+17=", 300);
    now = 6000; // the start has been spoken
    press("1");
    reenter(2, "9-2=");
    EXPECT_EQ(std::optional<std::int64_t>(6000 + kAnsweringHoldMs), rules.nextDue());
    now = 6500;
    press("7"); // every key holds it on
    EXPECT_EQ(std::optional<std::int64_t>(6500 + kAnsweringHoldMs), rules.nextDue());
    press("\n");
    EXPECT_EQ("9减2", rules.take(6500)) << "the new problem, named next, is not said twice";

    // After Enter the next answer is due soon: news goes with it.
    reenter(3, "1+1=");
    EXPECT_EQ(std::optional<std::int64_t>(6500 + kAnsweringHoldMs), rules.nextDue());
    now = 8500;
    press("5\n");
    EXPECT_EQ("9减2，错。新题1加1", rules.take(8500));

    // A pupil who rests hears news on its own.
    now = 13000;
    press("1");
    reenter(2, "4+4=");
    EXPECT_EQ("新题4加4", next());
    EXPECT_EQ(13000 + kAnsweringHoldMs, now);
}

TEST_F(GameSpeech, TheSecondsAreNeverSaidStale)
{
    startThree(); // held to 6 s
    game.secondsLeft = "10";
    rules.ticked(game, false);
    game.secondsLeft = "9"; // not a point that speaks, but the queued count follows it
    rules.ticked(game, false);
    EXPECT_EQ("还剩9秒", rules.take(6000));
}

TEST_F(GameSpeech, LaterNewsOfTheSameKindReplacesEarlier)
{
    startThree();
    game.secondsLeft = "5";
    rules.ticked(game, false);
    game.secondsLeft = "4";
    rules.ticked(game, false);
    reenter(2, "9-2=");
    reenter(2, "1+1="); // the same label again before anything was said
    EXPECT_EQ("新题1加1。还剩4秒", next());
}

// A pupil who answers every 1.5 s, right or wrong, while problems come back
// at the top every 700 ms: each one is said, none waits longer than the
// longest gap plus a pause between answers.
TEST_F(GameSpeech, ThePupilsAnswersNeverStarveTheNews)
{
    startThree();
    const char* problems[] = {"1+1=", "2+2=", "3+3=", "4+4=", "5+5=", "6+6=", "7+7=", "8+8=", "9+9=", "1+2="};
    std::vector<std::pair<std::int64_t, std::string>> waiting; // when it came back, spoken form
    std::int64_t longestWait = 0;
    for (now = 1; now <= 30000; ++now) {
        if (now % 700 == 0) {
            const char* problem = problems[(now / 700) % 10];
            reenter(static_cast<int>((now / 700) % 3) + 1, problem);
            waiting.emplace_back(now, spokenProblem(problem));
        }
        if (now % 1500 == 0)
            press("99\n");
        else if (now % 1500 == 1200)
            press("9");
        if (auto text = rules.take(now)) {
            std::erase_if(waiting, [&](const auto& entry) {
                if (text->find(entry.second) == std::string::npos)
                    return false;
                longestWait = std::max(longestWait, now - entry.first);
                return true;
            });
        }
        // Replaced before it was said, a problem is no longer news.
        if (waiting.size() > kNewProblemsSpoken)
            waiting.erase(waiting.begin());
    }
    EXPECT_LE(longestWait, kLongestGapMs + 1500);
    for (const auto& entry : waiting)
        EXPECT_GT(entry.first, 30000 - kLongestGapMs - 1500) << entry.second << " never said";
}

// Ten problems at the fastest speed: a re-entry every 10 ms for twenty
// seconds, delivery asked for at every millisecond.
TEST_F(GameSpeech, AFloodOfReentriesIsThinnedToTheNewestThreeOnceTheLastIsSpoken)
{
    count = "10";
    startThree(); // its phrase holds the next back to 6000 ms
    const char* problems[] = {"1+1=", "2+2=", "3+3=", "4+4=", "5+5=", "6+6=", "7+7=", "8+8=", "9+9=", "1+2="};
    std::vector<std::pair<std::int64_t, std::string>> said;
    for (std::int64_t t = 1; t <= 20000; ++t) {
        if (t % 10 == 0)
            reenter(static_cast<int>((t / 10) % kProblemLabels) + 1, problems[(t / 100) % 10]);
        if (auto text = rules.take(t))
            said.emplace_back(t, *text);
    }
    // Each names the labels that re-entered at its own moment and the two
    // ticks before; "新题" and three problems of three syllables with two
    // commas hold the next back 2 * 340 + 9 * 340 + 2 * 200 + 300 = 4440 ms.
    const std::vector<std::pair<std::int64_t, std::string>> expected{
        {6000, "新题1加2，1加2，1加1"},  // labels 9, 10, 1 at 5980, 5990, 6000
        {10440, "新题5加5，5加5，5加5"}, // labels 3, 4, 5
        {14880, "新题9加9，9加9，9加9"}, // labels 7, 8, 9
        {19320, "新题4加4，4加4，4加4"}, // labels 1, 2, 3
    };
    EXPECT_EQ(expected, said);
}

} // namespace
} // namespace kousuan
