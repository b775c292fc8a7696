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

// --- worksheet

TEST(WorksheetSpeech, DealSaysThirtyNewProblemsAndEveryFieldIsUngraded)
{
    Speech speech;
    Worksheet sheet;
    sheet[0].indicator = Color::Lime;
    speech.graded(sheet);
    speech.take(0);

    speech.dealt();
    EXPECT_EQ("已出30道新题", speech.take(5000));
    for (int row : {1, 2, 30})
        EXPECT_EQ("未阅卷", speech.fieldGrade(row)) << "row " << row;
}

TEST(WorksheetSpeech, GradingSaysRightAndWrongInOnePhraseAndEachFieldCarriesItsGrade)
{
    Speech speech;
    EXPECT_EQ("未阅卷", speech.fieldGrade(1)) << "nothing graded since start-up";
    Worksheet sheet; // all red
    sheet[0].indicator = Color::Lime;
    sheet[2].indicator = Color::Lime;
    speech.graded(sheet);
    EXPECT_EQ("阅卷：对2道，错28道", speech.take(0));
    EXPECT_EQ("正确", speech.fieldGrade(1));
    EXPECT_EQ("错误", speech.fieldGrade(2));
    EXPECT_EQ("正确", speech.fieldGrade(3));
    EXPECT_EQ("错误", speech.fieldGrade(30));
}

TEST(WorksheetSpeech, AllRightAndAllWrong)
{
    Speech speech;
    Worksheet sheet;
    speech.graded(sheet);
    EXPECT_EQ("阅卷：对0道，错30道", speech.take(0));
    for (auto& row : sheet)
        row.indicator = Color::Lime;
    speech.graded(sheet);
    EXPECT_EQ("阅卷：对30道，错0道", speech.take(5000));
}

// --- game

class GameSpeech : public ::testing::Test {
protected:
    Game game;
    Speech speech;
    std::int64_t now = 0;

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
        game.answers[label - 1] = AnswerOf(problem);
    }
    // A game of three running with 60 s left, already announced and heard.
    void startThree()
    {
        put(1, "0+17=", kParkedTop);
        put(2, "4+13=", kParkedTop);
        put(3, "6+7=", kParkedTop);
        game.label14 = "60";
        game.timer3.enabled = true;
        game.timer1.enabled = true;
        speech.gameStarted(game, "3");
        ASSERT_TRUE(speech.take(now).has_value());
    }
    KeyResult press(const std::string& keys)
    {
        KeyResult last;
        for (char c : keys) {
            last = KeyDown(game, c == '\n' ? vk::Return : c == '-' ? vk::OemMinus : vk::Digit0 + (c - '0'), "3",
                           kOuterHeight);
            speech.keyed(game, last);
        }
        return last;
    }
    // Whatever is due once the last announcement's gap has passed.
    std::optional<std::string> next()
    {
        const auto due = speech.nextDue();
        if (!due)
            return std::nullopt;
        now = std::max(now, *due);
        return speech.take(now);
    }
};

TEST_F(GameSpeech, StartSaysTheTimeAndEveryProblemDealt)
{
    put(1, "0+17=", kParkedTop);
    put(2, "4+13=", kParkedTop);
    put(3, "6+7=", kParkedTop);
    game.label14 = "60";
    speech.gameStarted(game, "3");
    EXPECT_EQ("游戏开始，60秒，3道题：0+17=，4+13=，6+7=", speech.take(0));
}

TEST_F(GameSpeech, StartWithNoProblemsSaysSo)
{
    game.label14 = "5";
    for (const char* count : {"0", "-2", "abc"}) {
        speech.gameStarted(game, count);
        EXPECT_EQ("游戏开始，5秒，没有题目", next()) << "count " << count;
    }
}

TEST_F(GameSpeech, ProblemsDealtAtTheStartAreNotAnnouncedAgainWhenTheyFallIntoView)
{
    startThree();
    put(1, "0+17=", 3);
    put(2, "4+13=", 0);
    speech.fell(game, 0, kView);
    EXPECT_EQ(std::nullopt, next());
}

TEST_F(GameSpeech, AProblemThatReentersIsAnnouncedWithItsNewText)
{
    startThree();
    put(2, "9-2=", 0);
    speech.fell(game, 2, kView);
    EXPECT_EQ("新题：9-2=", next());
}

TEST_F(GameSpeech, AReentryWithTheSameTextIsStillNews)
{
    startThree();
    put(1, "0+17=", 0);
    speech.fell(game, 1, kView);
    EXPECT_EQ("新题：0+17=", next());
}

TEST_F(GameSpeech, OnlyLabelsInViewAreAnnounced)
{
    startThree();
    // Label 4 has a problem of an earlier game; the count was raised.
    put(4, "8+8=", -25); // just above: not one row seen
    speech.fell(game, 0, kView);
    EXPECT_EQ(std::nullopt, next());
    put(4, "8+8=", -24); // its lowest row shows
    speech.fell(game, 0, kView);
    EXPECT_EQ("新题：8+8=", next());
    put(5, "1+1=", kView); // just below the client area
    speech.fell(game, 0, kView);
    EXPECT_EQ(std::nullopt, next());
}

TEST_F(GameSpeech, EnterSaysWhatItKnockedOutAndTheScore)
{
    startThree();
    game.correctCount = 4;
    press("13\n"); // 6+7=
    EXPECT_EQ("答对6+7=，得分5", next());
}

TEST_F(GameSpeech, OneEnterThatKnocksOutTwoNamesBoth)
{
    startThree();
    put(1, "3+4=", 100);
    put(2, "9-2=", 200);
    press("7\n");
    EXPECT_EQ("答对3+4=，9-2=，得分2", next());
}

TEST_F(GameSpeech, EnterThatMatchesNothingSaysSo)
{
    startThree();
    press("99\n");
    EXPECT_EQ("没有答对", next());
}

TEST_F(GameSpeech, KeysOtherThanEnterAndEnterOutsideAGameSayNothing)
{
    startThree();
    press("17");
    EXPECT_EQ(std::nullopt, next());
    game.timer3.enabled = false; // the game has ended
    press("17\n");
    EXPECT_EQ(std::nullopt, next());
}

TEST_F(GameSpeech, AProblemAnsweredBeforeItWasAnnouncedIsNotAnnounced)
{
    startThree();
    put(2, "9-2=", 0);
    speech.fell(game, 2, kView);
    press("7\n");
    EXPECT_EQ("答对9-2=，得分1", next());
}

TEST(SecondsSpoken, AtThirtyTenFiveToOneAndFullMinutes)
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
        EXPECT_EQ(c.spoken, SecondsSpoken(c.seconds)) << c.seconds << " s";
}

TEST_F(GameSpeech, TheCountdownSpeaksAtItsPointsAndTheEndLeavesTheBoxToSpeak)
{
    startThree();
    game.label14 = "11";
    speech.ticked(game, false);
    EXPECT_EQ(std::nullopt, next());
    game.label14 = "10";
    speech.ticked(game, false);
    EXPECT_EQ("还剩10秒", next());
    game.label14 = "1";
    speech.ticked(game, false);
    put(2, "9-2=", 0);
    speech.fell(game, 2, kView);
    game.label14 = "0";
    speech.ticked(game, true);
    EXPECT_EQ(std::nullopt, next()) << "what was queued before the end is dropped";
}

TEST_F(GameSpeech, ACountdownThatDoesNotConvertSaysNothing)
{
    startThree();
    game.label14 = "abc";
    speech.ticked(game, false);
    EXPECT_EQ(std::nullopt, next());
}

TEST_F(GameSpeech, ReadAllListsProblemsInViewLowestFirstWithScoreAndSeconds)
{
    startThree();
    put(1, "0+17=", 300);
    put(2, "4+13=", 450);
    put(3, "6+7=", -40); // not yet in view
    put(4, "8+8=", 120);
    game.correctCount = 2;
    game.label14 = "42";
    speech.readAll(game, kView);
    EXPECT_EQ("题目：4+13=，0+17=，8+8=。得分2，还剩42秒", next());
}

TEST_F(GameSpeech, ReadAllSaysTheSecondsAsTheyAreWhenItIsSpoken)
{
    startThree();
    put(1, "0+17=", 300);
    game.label14 = "5";
    speech.readAll(game, kView);
    game.label14 = "4"; // a tick before it is spoken
    speech.ticked(game, false);
    EXPECT_EQ("题目：0+17=。得分0，还剩4秒", next());
    EXPECT_EQ(std::nullopt, next()) << "the seconds were in the list";
}

TEST_F(GameSpeech, ReadAllWithNothingInViewSaysSo)
{
    game.label14 = "0";
    speech.readAll(game, kView); // after a game: all parked
    EXPECT_EQ("现在没有题目。得分0，还剩0秒", speech.take(0));
}

TEST_F(GameSpeech, ReadAllTakesThePlaceOfQueuedNewProblems)
{
    startThree();
    put(2, "9-2=", 0);
    speech.fell(game, 2, kView);
    speech.readAll(game, kView);
    EXPECT_EQ("题目：9-2=。得分0，还剩60秒", next());
}

// --- the ceiling

TEST(SpeakingTime, AQuarterSecondACharacterWithinOneAndSixSeconds)
{
    EXPECT_EQ(1000, SpeakingTimeMs(""));
    EXPECT_EQ(1000, SpeakingTimeMs("还剩4秒"));       // 4 characters
    EXPECT_EQ(1250, SpeakingTimeMs("还剩10秒"));      // 5
    EXPECT_EQ(1750, SpeakingTimeMs("已出30道新题"));  // 7
    EXPECT_EQ(4500, SpeakingTimeMs("新题：9-2=，1+1=，4+13="));  // 18
    EXPECT_EQ(6000, SpeakingTimeMs("游戏开始，60秒，3道题：0+17=，4+13=，6+7=")); // 29, held to 6 s
}

TEST(SpeechCeiling, ThePupilsOwnActionsAreAnsweredNoSoonerThanASecondAfterTheLast)
{
    Speech speech;
    speech.dealt();
    EXPECT_EQ("已出30道新题", speech.take(200));
    Worksheet sheet;
    speech.graded(sheet);
    EXPECT_EQ(std::optional<std::int64_t>(1200), speech.nextDue());
    EXPECT_EQ(std::nullopt, speech.take(1199));
    EXPECT_EQ("阅卷：对0道，错30道", speech.take(1200));
    EXPECT_EQ(std::nullopt, speech.nextDue()) << "nothing left";
    EXPECT_EQ(std::nullopt, speech.take(9000));
}

TEST_F(GameSpeech, TheAnswerToAnEnterCutsInWithTheSecondsAndNewProblemsWaitTheirTurn)
{
    startThree();
    put(2, "9-2=", 0);
    speech.fell(game, 2, kView);
    press("13\n"); // 6+7=
    game.label14 = "5";
    speech.ticked(game, false);
    // The hit answers the pupil's Enter: it cuts into the start's long
    // phrase after a second, merged with the seconds.
    EXPECT_EQ(std::optional<std::int64_t>(1000), speech.nextDue());
    EXPECT_EQ(std::nullopt, speech.take(999));
    EXPECT_EQ("答对6+7=，得分1。还剩5秒", speech.take(1000));
    // 15 characters later: 1000 + 15 * 250.
    EXPECT_EQ(std::optional<std::int64_t>(4750), speech.nextDue());
    EXPECT_EQ("新题：9-2=", speech.take(4750));
}

TEST_F(GameSpeech, NewProblemsWaitUntilTheLastAnnouncementHasHadTimeToBeSpoken)
{
    startThree(); // 29 characters: held to 6 s
    put(2, "9-2=", 0);
    speech.fell(game, 2, kView);
    EXPECT_EQ(std::optional<std::int64_t>(6000), speech.nextDue());
    EXPECT_EQ(std::nullopt, speech.take(5999));
    EXPECT_EQ("新题：9-2=", speech.take(6000));
}

TEST_F(GameSpeech, TheSecondsCutInAfterASecondAndAreNeverSaidStale)
{
    startThree();
    game.label14 = "10";
    speech.ticked(game, false);
    EXPECT_EQ(std::optional<std::int64_t>(1000), speech.nextDue());
    game.label14 = "9"; // not a point that speaks, but the queued count follows it
    speech.ticked(game, false);
    EXPECT_EQ("还剩9秒", speech.take(1000));
}

TEST_F(GameSpeech, LaterNewsOfTheSameKindReplacesEarlier)
{
    startThree();
    game.label14 = "5";
    speech.ticked(game, false);
    game.label14 = "4";
    speech.ticked(game, false);
    put(2, "9-2=", 0);
    speech.fell(game, 2, kView);
    put(2, "1+1=", 0); // the same label again before anything was said
    speech.fell(game, 2, kView);
    EXPECT_EQ("还剩4秒", next());
    EXPECT_EQ("新题：1+1=", next());
}

// Ten problems at the fastest speed: a re-entry every 10 ms for twenty
// seconds, delivery asked for at every millisecond.
TEST_F(GameSpeech, AFloodOfReentriesIsThinnedToTheNewestThreeOnceTheLastIsSpoken)
{
    startThree(); // its phrase holds the next back to 6000 ms
    const char* problems[] = {"1+1=", "2+2=", "3+3=", "4+4=", "5+5=", "6+6=", "7+7=", "8+8=", "9+9=", "1+2="};
    std::vector<std::pair<std::int64_t, std::string>> said;
    for (std::int64_t t = 1; t <= 20000; ++t) {
        if (t % 10 == 0) {
            const int label = static_cast<int>((t / 10) % kProblemLabels) + 1;
            put(label, problems[(t / 100) % 10], 0);
            speech.fell(game, label, kView);
        }
        if (auto text = speech.take(t))
            said.emplace_back(t, *text);
    }
    // Each names the labels that re-entered at its own moment and the two
    // ticks before; each of 17 characters holds the next back 4250 ms.
    const std::vector<std::pair<std::int64_t, std::string>> expected{
        {6000, "新题：1+2=，1+2=，1+1="},  // labels 9, 10, 1 at 5980, 5990, 6000
        {10250, "新题：3+3=，3+3=，3+3="}, // labels 4, 5, 6
        {14500, "新题：5+5=，5+5=，6+6="}, // labels 9, 10, 1
        {18750, "新题：8+8=，8+8=，8+8="}, // labels 4, 5, 6
    };
    EXPECT_EQ(expected, said);
}

} // namespace
} // namespace kousuan
