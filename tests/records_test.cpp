// The mistakes book and the record as rules over the log, without a file.
#include "core/random.h"
#include "records/book.h"
#include "records/gamelog.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using namespace kousuan;
using namespace kousuan::records;

// A log written by hand: one answer per entry.
FactAnswer sheet(const char* problem, int day, bool right)
{
    // The result of parseFact is used unchecked, so a problem given here must be one it can read.
    // The third value marks a game's answer, and a worksheet's has no time.
    return {parseFact(problem)->code(), day, false, right, 0};
}
FactAnswer game(const char* problem, int day, bool knockedOut, std::int64_t ms)
{
    // A knock-out takes the place of the right mark; false means that the problem fell away.
    return {parseFact(problem)->code(), day, true, knockedOut, ms};
}
FactState stateOf(const FactStates& states, const char* problem)
{
    // The states are indexed by fact code, so a fact the log never mentions can be asked for too.
    return states.state[parseFact(problem)->code()];
}

TEST(MistakesBook, AWrongAnswerEntersAndRightAnswersOnThreeSeparateDaysTakeItOut)
{
    // Right answers count by day, not by number: the two on day 10 make one day, even though the
    // mistake was made that same day. With day 13 that is two, and day 14 below makes the third.
    std::vector<FactAnswer> log{sheet("7+8=", 10, false), sheet("7+8=", 10, true), sheet("7+8=", 10, true),
                                game("7+8=", 11, true, 2000), sheet("7+8=", 13, true)};
    EXPECT_EQ(FactState::InBook, stateOf(deriveStates(log), "7+8=")) << "two days only: a game's day does not count";
    log.push_back(sheet("7+8=", 14, true));
    const FactStates states = deriveStates(log);
    EXPECT_EQ(FactState::Mastered, stateOf(states, "7+8="));
    EXPECT_TRUE(states.book.empty());
}

TEST(MistakesBook, AWrongAnswerInTheBookStartsTheCountAfresh)
{
    // The second mistake on day 3 wipes out days 2 and 3, leaving only days 4 and 5. Without the
    // fresh start there would be four right days and the fact would be mastered.
    const std::vector<FactAnswer> log{sheet("9-3=", 1, false), sheet("9-3=", 2, true), sheet("9-3=", 3, true),
                                      sheet("9-3=", 3, false), sheet("9-3=", 4, true), sheet("9-3=", 5, true)};
    EXPECT_EQ(FactState::InBook, stateOf(deriveStates(log), "9-3="));
}

// What each kind of answer makes of a fact nobody missed before.
TEST(MistakesBook, OnlyAWrongWorksheetAnswerEntersAndMasteryTakesThreeDays)
{
    // A blank row is also marked not right, so the blank flag is all that tells it from a mistake.
    FactAnswer blank = sheet("5+5=", 1, false);
    blank.blank = true;
    const struct {
        const char* name;
        std::vector<FactAnswer> log;
        FactState state;
    } rows[] = {
        {"a slow knock-out", {game("3+4=", 1, true, 60000)}, FactState::Practised},
        {"a quick knock-out", {game("3+4=", 1, true, 500)}, FactState::Practised},
        {"knock-outs on three days", {game("3+4=", 1, true, 500), game("3+4=", 2, true, 500), game("3+4=", 3, true, 500)},
         FactState::Practised},
        {"fell away unanswered", {game("3+4=", 1, false, 0)}, FactState::Unseen},
        {"a row left blank", {blank}, FactState::Unseen},
        {"right once", {sheet("3+4=", 1, true)}, FactState::Practised},
        {"right three times in a day", {sheet("3+4=", 1, true), sheet("3+4=", 1, true), sheet("3+4=", 1, true)},
         FactState::Practised},
        {"right on three days", {sheet("3+4=", 1, true), sheet("3+4=", 4, true), sheet("3+4=", 9, true)},
         FactState::Mastered},
        {"wrong", {sheet("3+4=", 1, false)}, FactState::InBook},
    };
    for (const auto& row : rows) {
        const FactStates states = deriveStates(row.log);
        // Only the blank row's log is about 5+5=; a new row on any other fact than these two would
        // look up the wrong state.
        const char* problem = row.log.front().fact == parseFact("5+5=")->code() ? "5+5=" : "3+4=";
        EXPECT_EQ(row.state, stateOf(states, problem)) << row.name;
        // The state and the list must agree: the book has an entry exactly when the fact's state
        // is InBook.
        EXPECT_EQ(row.state == FactState::InBook, !states.book.empty()) << row.name;
    }
}

TEST(MistakesBook, ABlankRowInTheBookIsNotARightAnswer)
{
    // Days 2 and 3 are right, so if the blank on day 4 counted as right it would be the third day
    // and take the fact out.
    std::vector<FactAnswer> log{sheet("6+7=", 1, false), sheet("6+7=", 2, true), sheet("6+7=", 3, true)};
    FactAnswer blank = sheet("6+7=", 4, false);
    blank.blank = true;
    log.push_back(blank);
    EXPECT_EQ(FactState::InBook, stateOf(deriveStates(log), "6+7="));
}

TEST(MistakesBook, OnlyTrulyEmptyTextIsBlank)
{
    EXPECT_TRUE(isBlankAnswer(""));
    EXPECT_TRUE(isBlankAnswer("   "));
    EXPECT_FALSE(isBlankAnswer("0"));
    EXPECT_FALSE(isBlankAnswer(" 7"));
}

TEST(MistakesBook, ListsItsFactsByWhenTheyLastEntered)
{
    // 5+5= enters first but is missed again on day 3, which moves it behind 0+9= instead of
    // listing it twice. 12-12= was only ever right, so it is not listed.
    const FactStates states = deriveStates({sheet("5+5=", 1, false), sheet("6-1=", 1, false), sheet("0+9=", 2, false),
                                            sheet("5+5=", 3, false), sheet("12-12=", 3, true)});
    EXPECT_EQ((std::vector<Fact>{{6, '-', 1}, {0, '+', 9}, {5, '+', 5}}), states.book);
}

TEST(ReviewDeal, PutsTheBookFirstAtMostTwiceAndFillsFromItsOwnGenerator)
{
    const std::vector<Fact> book{{6, '-', 1}, {0, '+', 9}};
    // Counts the calls for a starting state: the whole deal may ask for just one, not one for each
    // row.
    int reseeds = 0;
    Random own([&] { return ++reseeds, 1234u; });
    const auto problems = reviewProblems(book, own);
    EXPECT_EQ(1, reseeds);
    // Rows 5 to 30: the generator's sequence from state 1234, worked out by
    // hand from state = state * 134775813 + 1 and draw(n) = n * state >> 32.
    const std::array<std::string, kWorksheetRows> expected{
        "6-1=", "0+9=", "6-1=", "0+9=", // the book, twice
        "14+6=", "0+2=", "14+6=", "6+13=", "12+5=", "5+6=", "9-9=", "2+11=", "1+15=", "15+9=", "1+9=", "6+16=", "8+0=",
        "0+1=", "5+16=", "16+10=", "15+16=", "8+0=", "13+16=", "16+7=", "2+6=", "3+6=", "15-15=", "0-16=", "11+9=",
        "5+5="};
    EXPECT_EQ(expected, problems);
}

TEST(ReviewDeal, TakesTheFirstThirtyOfALargeBook)
{
    // Forty facts are more than the sheet holds: codes 100 to 129 fill it in book order, and the
    // last ten are left out with no second round.
    std::vector<Fact> book;
    for (int code = 100; code < 140; ++code)
        book.push_back(Fact::fromCode(code));
    Random own([] { return 0u; });
    const auto problems = reviewProblems(book, own);
    for (int row = 0; row < kWorksheetRows; ++row)
        EXPECT_EQ(book[row].text(), problems[row]);
}

TEST(Days, CountFromTheEpochInTheCivilCalendar)
{
    struct Row {
        CivilDate date;
        int day;
    } rows[] = {{{1970, 1, 1}, 0}, {{2024, 2, 29}, 19782}, {{2026, 12, 15}, 20802}, {{2000, 3, 1}, 11017}};
    // Each date is converted both ways, so the two functions must stay inverses, including on and
    // just after a leap day.
    for (const auto& row : rows) {
        EXPECT_EQ(row.day, dayOfDate(row.date));
        const CivilDate back = dateOfDay(row.day);
        EXPECT_EQ(row.date.year, back.year);
        EXPECT_EQ(row.date.month, back.month);
        EXPECT_EQ(row.date.day, back.day);
    }
}

TEST(Days, TheRecordShowsThirtyDaysUpToTodayWithZerosBetween)
{
    const int today = 20802; // 2026-12-15
    // The window includes today, so it starts at today - 29; the entry at today - 30 falls just
    // outside and must not show. The average is the total right over the worksheets, 50 / 2 = 25,
    // while 28 is the best single sheet.
    const auto rows = lastDays({{today - 29, 2, 28, 50, 1, 7}, {today - 30, 9, 30, 270, 0, 0}, {today, 0, 0, 0, 3, 12}}, today);
    ASSERT_EQ(30u, rows.size());
    EXPECT_EQ("11月16日", rows.front().date);
    EXPECT_EQ(2, rows.front().worksheets);
    EXPECT_EQ(28, rows.front().bestRight);
    EXPECT_DOUBLE_EQ(25.0, rows.front().averageRight);
    EXPECT_EQ(7, rows.front().bestScore);
    // The day after the first has no entry in the input, yet still gets a row.
    EXPECT_EQ(0, rows[1].worksheets);
    EXPECT_EQ("12月15日", rows.back().date);
    EXPECT_EQ(3, rows.back().games);
    EXPECT_EQ(12, rows.back().bestScore);
}

TEST(Export, IsUtf8WithAMarkChineseHeadsAndQuotedFields)
{
    ExportRow sheet{1, "王小明", "2026-12-15 08:00:01", false, 28, 2, 0};
    sheet.durationMs = 95'400;
    sheet.wrongFacts = "9+5 8+7";
    // The copy differs in having its own topic, which replaces the default passed to exportCsv,
    // and in having no time, which must give an empty field and not a 0.
    ExportRow review = sheet;
    review.topic = "20以内进位加法";
    review.durationMs.reset();
    review.wrongFacts.clear();
    const std::string csv = exportCsv({sheet, review,
                                       {2, "Li, \"Lei\"", "2026-12-15 08:10:00", true, 5, 1, 5},
                                       {3, "=HYPERLINK(1)", "2026-12-15 08:20:00", true, 0, 0, 0}},
                                      "机房-07", "20以内加减（含负数）");
    // The leading bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding. A worksheet leaves the score empty, and a game leaves time, topic and mistakes
    // empty. Quotes inside a field are doubled, and a name starting with = gets an apostrophe so
    // that it is read as text, not as a formula.
    EXPECT_EQ("\xEF\xBB\xBF"
              "学生,时间,类型,答对,答错,得分,用时（秒）,题型,错题,电脑\r\n"
              "王小明,2026-12-15 08:00:01,练习卷,28,2,,95,20以内加减（含负数）,9+5 8+7,机房-07\r\n"
              "王小明,2026-12-15 08:00:01,练习卷,28,2,,,20以内进位加法,,机房-07\r\n"
              "\"Li, \"\"Lei\"\"\",2026-12-15 08:10:00,游戏,5,1,5,,,,机房-07\r\n"
              "'=HYPERLINK(1),2026-12-15 08:20:00,游戏,0,0,0,,,,机房-07\r\n",
              csv);
}

// Plays a game by hand: a test changes the labels itself, then reports the step to the log with a
// time of its choosing, so no real timer runs. The labels must be set before the call, since the
// log reads their positions from the game.
class GameLogTest : public ::testing::Test {
protected:
    static constexpr int kLabelHeight = 25;
    Game game;
    GameLog log{kLabelHeight};

    void start(std::vector<std::string> problems, std::int64_t now)
    {
        for (std::size_t i = 0; i < problems.size(); ++i) {
            game.labels[i].caption = problems[i];
            // Labels start parked, so no problem counts as seen until a test moves its label and
            // reports a fall.
            game.labels[i].top = kParkedTop;
        }
        game.countdownTimer.enabled = true;
        log.started(game, {"300", std::to_string(problems.size()), "60"}, {static_cast<int>(problems.size())}, now);
    }
    // Label numbers start at 1 here, so 0 can mean that none came back; labels[2] is reported as
    // 3.
    void fall(int inPlay, std::int64_t now, int reentered = 0, std::string problem = {})
    {
        log.fell(game, {inPlay, reentered, std::move(problem)}, now);
    }
};

TEST_F(GameLogTest, TimesAKnockOutFromWhenTheProblemCameIntoView)
{
    start({"1+2=", "3+4=", "5+6="}, 0);
    game.labels[0].top = -kLabelHeight; // its last row still above the top
    fall(3, 1000);
    // One pixel lower, the label's last row shows, so timing starts with the fall at 1300 and the
    // knock-out at 4300 gives 3000 ms.
    game.labels[0].top = -kLabelHeight + 1;
    fall(3, 1300);
    game.labels[2].top = 400;
    game.labels[2].caption = "9-9=";
    fall(3, 1600, 3, "9-9=");
    log.keyed(game, {true, 1, {1}, 3}, "3", 4300);
    // An entry that hits nothing is kept as unmatched, while the empty one after it, not marked as
    // entered, leaves no trace.
    log.keyed(game, {true, 0, {}, 3}, "77", 4400);
    log.keyed(game, {false, 0, {}, 0}, "", 4500);
    game.correctCount = 1;
    // Ending the game closes what is still in view as not knocked out, which is how 9-9= gets its
    // entry.
    const GameRecord record = log.ended(game, {99, 1, "x"});
    EXPECT_EQ("300", record.speed);
    EXPECT_EQ("3", record.count);
    EXPECT_EQ(1, record.score);
    // 3+4= never came into view; 5+6= came back as 9-9= before its first row showed.
    ASSERT_EQ(2u, record.problems.size());
    EXPECT_EQ("1+2=", record.problems[0].problem);
    EXPECT_TRUE(record.problems[0].knockedOut);
    EXPECT_EQ(3000, record.problems[0].ms);
    EXPECT_EQ("9-9=", record.problems[1].problem);
    EXPECT_FALSE(record.problems[1].knockedOut);
    EXPECT_EQ(std::vector<std::string>{"77"}, record.unmatched);
    EXPECT_FALSE(log.running());
}

TEST_F(GameLogTest, AProblemThatFellAwayIsRecordedWhenItsLabelComesBack)
{
    start({"1+2="}, 0);
    game.labels[0].top = 10;
    fall(1, 100);
    // The caption in the game stays 1+2=, so 4+4= can only reach the record through this argument.
    // The label is still at 10, in view, so the new problem counts as seen at once.
    fall(1, 400, 1, "4+4=");
    const GameRecord record = log.ended(game, {});
    ASSERT_EQ(2u, record.problems.size());
    EXPECT_EQ("1+2=", record.problems[0].problem);
    EXPECT_FALSE(record.problems[0].knockedOut);
    EXPECT_EQ("4+4=", record.problems[1].problem);
}

} // namespace
