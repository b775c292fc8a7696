// The class view as rules over what the server gives: the periods, a row a
// pupil, the facts the class has in its books, and the table as CSV.
#include "records/book.h"
#include "records/classview.h"

#include <gtest/gtest.h>

namespace {

using namespace kousuan::records;

// Days are plain whole numbers here, so a test can write monday + 2 for a Wednesday and compare
// ranges with ==.
int day(int year, int month, int dayOfMonth)
{
    return DayOfDate({year, month, dayOfMonth});
}

TEST(ClassPeriod, WeeksStartOnMondayAndTermsOnFirstSeptemberAndFirstFebruary)
{
    // Each range runs to today and not to the period's own end: on Wednesday 30 December the week
    // is 28 to 30 December. Thirty days count today as one of them, so the first is today minus
    // 29: 6 December to 4 January is 26 + 4 days, and 10 February to 10 March 2028 is 20 + 10.
    const struct {
        const char* name;
        Period period;
        int today;
        DayRange expected;
    } rows[] = {
        {"a Monday is its week's first day", Period::ThisWeek, day(2027, 1, 4), {day(2027, 1, 4), day(2027, 1, 4)}},
        {"a Sunday is its week's last, back over the year's turn", Period::ThisWeek, day(2027, 1, 3),
         {day(2026, 12, 28), day(2027, 1, 3)}},
        {"a Wednesday", Period::ThisWeek, day(2026, 12, 30), {day(2026, 12, 28), day(2026, 12, 30)}},
        {"thirty days, back over the year's turn", Period::Last30Days, day(2027, 1, 4),
         {day(2026, 12, 6), day(2027, 1, 4)}},
        {"thirty days over 29 February", Period::Last30Days, day(2028, 3, 10), {day(2028, 2, 10), day(2028, 3, 10)}},
        {"1 September starts the autumn term", Period::ThisTerm, day(2026, 9, 1), {day(2026, 9, 1), day(2026, 9, 1)}},
        {"31 December", Period::ThisTerm, day(2026, 12, 31), {day(2026, 9, 1), day(2026, 12, 31)}},
        {"1 January is still the autumn term", Period::ThisTerm, day(2027, 1, 1), {day(2026, 9, 1), day(2027, 1, 1)}},
        {"31 January ends it", Period::ThisTerm, day(2027, 1, 31), {day(2026, 9, 1), day(2027, 1, 31)}},
        {"1 February starts the spring term", Period::ThisTerm, day(2027, 2, 1), {day(2027, 2, 1), day(2027, 2, 1)}},
        {"31 August ends it", Period::ThisTerm, day(2027, 8, 31), {day(2027, 2, 1), day(2027, 8, 31)}},
    };
    for (const auto& row : rows) {
        const DayRange range = periodDays(row.period, row.today);
        EXPECT_EQ(row.expected.first, range.first) << row.name;
        EXPECT_EQ(row.expected.last, range.last) << row.name;
    }
}

// A sheet has 30 problems, so the wrong answers follow from the right ones: 28 right leaves 2.
// Keep right within 0 to 30. An empty durationMs stands for a sheet without a known time, which is
// not the same as one of 0 ms.
ClassSession worksheet(std::int64_t pupil, int onDay, int right, std::optional<std::int64_t> durationMs)
{
    return {pupil, false, onDay, 0, durationMs, std::nullopt, right, 30 - right, std::nullopt};
}

// The score goes in twice, as the number of right answers and as the last field, which a worksheet
// leaves empty.
ClassSession game(std::int64_t pupil, int onDay, int score)
{
    return {pupil, true, onDay, 0, std::nullopt, std::nullopt, score, 0, score};
}

// The problem must be one that ParseFact can read, because its result is used without a check.
FactAnswer answer(const char* problem, int onDay, bool right)
{
    return {ParseFact(problem)->code(), onDay, false, right, 0};
}

// A knock-out is a right answer by its nature, so what can bring its fact into the book is the
// time it took.
FactAnswer knockOut(const char* problem, int onDay, std::int64_t ms)
{
    return {ParseFact(problem)->code(), onDay, true, true, ms};
}

TEST(ClassRate, IsAllRightAnswersOverAllTimedMinutesOfWorksheets)
{
    // Rights and minutes are each summed before dividing: 30 + 15 = 45 right over 3 + 1.5 = 4.5
    // minutes is 10.0. An untimed sheet stays out of both sums, or the 12 would become 42. With no
    // timed minutes at all, a sheet of 0 ms included, there is no rate instead of a division by
    // zero.
    const struct {
        const char* name;
        std::vector<ClassSession> sessions;
        std::optional<double> expected;
    } rows[] = {
        {"nothing", {}, std::nullopt},
        {"games only", {game(1, 1, 20)}, std::nullopt},
        {"a worksheet without its time", {worksheet(1, 1, 30, std::nullopt)}, std::nullopt},
        {"a worksheet of no time", {worksheet(1, 1, 30, 0)}, std::nullopt},
        {"30 in 3 minutes and 15 in 1.5", {worksheet(1, 1, 30, 180'000), worksheet(1, 2, 15, 90'000)}, 10.0},
        {"the untimed one counts for nothing", {worksheet(1, 1, 12, 60'000), worksheet(1, 2, 30, std::nullopt)},
         12.0},
        {"games beside it count for nothing", {worksheet(1, 1, 25, 120'000), game(1, 1, 99)}, 12.5},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.expected, rightPerMinute(row.sessions)) << row.name;
}

// A class of three over the week of 28 December: one who never practised,
// one with worksheets (one of them from before the week, one without its
// time) and a game, one with games only.
class ClassRowsTest : public ::testing::Test {
protected:
    // Must stay above week, which is initialised from it. 28 December 2026 is a Monday, so the
    // week ends on Sunday 3 January 2027.
    const int monday = day(2026, 12, 28);
    const DayRange week{monday, monday + 6};
    ClassRecords records;

    void SetUp() override
    {
        // The ids run 3, 1, 2, so rows sorted by id would fail the tests, which pick rows by
        // index: row 0 is pupil 3, row 1 pupil 1 and row 2 pupil 2.
        records.pupils = {{3, "安安"}, {1, "贝贝"}, {2, "丁丁"}};
        records.sessions = {
            worksheet(1, monday - 1, 30, 60'000), worksheet(1, monday, 20, 120'000),
            worksheet(1, monday + 2, 28, std::nullopt), game(1, monday + 2, 7),
            game(2, monday + 4, 5), game(2, monday + 4, 12),
        };
        // 3+4 is missed once and then right on Monday, Tuesday and Wednesday, which takes it out
        // of the book; 7+8 has only its wrong answer and stays.
        records.answers[1] = {answer("7+8=", monday, false), answer("3+4=", monday, false),
                              answer("3+4=", monday, true), answer("3+4=", monday + 1, true),
                              answer("3+4=", monday + 2, true)};
        // Both answers are right, so the time decides: 9000 ms puts 9+9 in the book, 900 ms keeps
        // 1+1 out.
        records.answers[2] = {knockOut("9+9=", monday + 4, 9000), knockOut("1+1=", monday + 4, 900)};
    }
};

TEST_F(ClassRowsTest, EachPupilGetsARowInTheClassesOrderEvenWithoutPractice)
{
    const auto rows = classRows(records, week);
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ("安安", rows[0].name);
    EXPECT_EQ(3, rows[0].pupil);
    EXPECT_FALSE(rows[0].practised());
    // One sum checks five counts, which holds as long as none of them can be negative.
    EXPECT_EQ(0, rows[0].worksheets + rows[0].games + rows[0].bookFacts + rows[0].bestRight + rows[0].bestScore);
    EXPECT_EQ(std::nullopt, rows[0].rightPerMinute);
    EXPECT_EQ(std::nullopt, rows[0].lastDay);
    // Without a rate even the lowest goal is not reached.
    EXPECT_FALSE(rows[0].reachedGoal(1));
}

TEST_F(ClassRowsTest, WorksheetsCountInThePeriodAndOnlyTimedOnesInTheRate)
{
    const ClassPupilRow row = classRows(records, week)[1];
    EXPECT_EQ("贝贝", row.name);
    // Monday and Wednesday; Wednesday's worksheet and game share one day.
    EXPECT_EQ(2, row.daysPractised);
    EXPECT_EQ(2, row.worksheets);
    // (20 + 28) / 2. The 30 right from the Sunday before is outside the week, so it raises neither
    // this nor the best.
    EXPECT_DOUBLE_EQ(24.0, row.averageRight);
    EXPECT_EQ(28, row.bestRight);
    // 20 right in 2 minutes; the 28 of the untimed sheet count for the average but not here.
    EXPECT_EQ(std::optional<double>(10.0), row.rightPerMinute);
    // A rate equal to the goal reaches it.
    EXPECT_TRUE(row.reachedGoal(10));
    EXPECT_FALSE(row.reachedGoal(11));
    EXPECT_EQ(1, row.games);
    EXPECT_EQ(7, row.bestScore);
    EXPECT_EQ(std::optional<int>(monday + 2), row.lastDay);
    EXPECT_EQ(1, row.bookFacts) << "7+8 stays, 3+4 left after three right days";
}

TEST_F(ClassRowsTest, GamesAloneGiveNoRateButTheirBestAndTheirSlowFacts)
{
    const ClassPupilRow row = classRows(records, week)[2];
    EXPECT_EQ("丁丁", row.name);
    EXPECT_EQ(1, row.daysPractised);
    EXPECT_EQ(0, row.worksheets);
    // No worksheets gives an average of 0 and not a division by zero, while the rate is left
    // empty.
    EXPECT_DOUBLE_EQ(0.0, row.averageRight);
    EXPECT_EQ(std::nullopt, row.rightPerMinute);
    EXPECT_EQ(2, row.games);
    EXPECT_EQ(12, row.bestScore);
    EXPECT_EQ(1, row.bookFacts) << "the slow 9+9";
}

TEST_F(ClassRowsTest, TheBookIsTheWholeHistorysThoughThePeriodHasNoPractice)
{
    // The range is the week after all the sessions. Only the session figures follow the range: 7+8
    // is still in the book.
    const auto rows = classRows(records, {monday + 7, monday + 13});
    EXPECT_FALSE(rows[1].practised());
    EXPECT_EQ(1, rows[1].bookFacts);
}

TEST(ClassFactsTest, RanksFactsByPupilsThenByCodeAndShowsTen)
{
    ClassRecords records;
    records.pupils = {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "moved away"}};
    records.answers[1] = {answer("7+8=", 1, false), answer("9-3=", 1, false)};
    records.answers[2] = {answer("2+2=", 1, false), answer("7+8=", 1, false), answer("5+5=", 1, true)};
    records.answers[3] = {answer("9-3=", 1, false), answer("2+2=", 1, false), answer("7+8=", 1, false)};
    // Twelve facts with one pupil each, more than the list has room for: after the three shared
    // facts seven places remain, so 0+0 to 0+6 get in and 0+7 to 0+11 do not.
    for (int b = 0; b < 12; ++b)
        records.answers[4].push_back(answer(("0+" + std::to_string(b) + "=").c_str(), 1, false));
    records.answers[6] = {answer("19-19=", 1, false)}; // not in the class
    const ClassFacts facts = classFacts(records);
    // The inner parentheses are needed: braces do not shield their commas from the macro, which
    // would read them as further arguments.
    EXPECT_EQ(3, facts.pupilsWithFact[(Fact{7, '+', 8}.code())]);
    EXPECT_EQ(0, facts.pupilsWithFact[(Fact{5, '+', 5}.code())]);
    EXPECT_EQ(0, facts.pupilsWithFact[(Fact{19, '-', 19}.code())]);
    // Equal counts go by code, and additions have the lower codes: 2+2 is 2 * 20 + 2 = 42, 9-3 is
    // 400 + 9 * 20 + 3 = 583.
    EXPECT_EQ((std::vector<std::string>{"7加8：3人", "2加2：2人", "9减3：2人", "0加0：1人", "0加1：1人", "0加2：1人",
                                        "0加3：1人", "0加4：1人", "0加5：1人", "0加6：1人"}),
              mostMissedInWords(facts));
    ASSERT_EQ(10u, facts.mostMissed.size());
    EXPECT_EQ((Fact{2, '+', 2}), facts.mostMissed[1].first);
    EXPECT_TRUE(mostMissedInWords(classFacts(ClassRecords{})).empty());
}

// RFC 4180 as a spreadsheet reads it: quoted fields, doubled quotes, line
// ends inside quotes.
std::vector<std::vector<std::string>> parseCsv(const std::string& text)
{
    // There is always a row to append to, so rows.back() is valid from the first character on.
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // The next character is looked at first, since a doubled quote is one quote of the
            // text and a single one closes the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // A line end closes the field as a comma does, then opens the next row; the extra step
            // of i passes over the line feed.
            rows.back().push_back(field);
            field.clear();
            rows.emplace_back();
            ++i;
        } else {
            field += c;
        }
    }
    // The last CRLF has opened one more row, which must be empty and is dropped. Without that CRLF
    // the pop would take away a real row.
    EXPECT_TRUE(field.empty() && rows.back().empty()) << "the last line ends in CRLF";
    rows.pop_back();
    return rows;
}

TEST(ClassCsvTest, ReadsBackAsTheTableWithNamesKeptAsText)
{
    // 27.25 lies exactly between two tenths and comes out as 27.2, the even one; 12.34 gives 12.3.
    ClassPupilRow fast{1, "王小明", 3, 4, 2, 27.25, 30, 12.34, 15, 2, day(2027, 1, 4)};
    // The name has a comma, quotes and a line end, each of which would break the table if the
    // field were not quoted.
    ClassPupilRow slow{2, "Li, \"Lei\"\r\n二", 1, 1, 0, 20, 20, 6.0, 0, 5, day(2026, 12, 30)};
    // The name starts like a formula and is written with an apostrophe before it. Figures that do
    // not exist become empty cells, while counts stay 0.
    ClassPupilRow none{3, "=HYPERLINK(1)", 0, 0, 0, 0, 0, std::nullopt, 0, 0, std::nullopt};
    const std::string csv = classCsv({fast, slow, none}, 10);
    // The file starts with the three bytes of the UTF-8 mark. They are cut off before parsing, or
    // they would stick to the first heading.
    ASSERT_EQ(0u, csv.rfind("\xEF\xBB\xBF", 0));
    using Row = std::vector<std::string>;
    EXPECT_EQ((std::vector<Row>{
                  {"学生", "练习天数", "练习卷", "平均答对", "最多答对", "每分钟答对", "达到每分钟10题", "游戏", "最高得分",
                   "错题本", "最近练习"},
                  {"王小明", "3", "4", "27.2", "30", "12.3", "是", "2", "15", "2", "2027-01-04"},
                  {"Li, \"Lei\"\r\n二", "1", "1", "20.0", "20", "6.0", "否", "0", "", "5", "2026-12-30"},
                  {"'=HYPERLINK(1)", "0", "0", "", "", "", "", "0", "", "0", ""},
              }),
              parseCsv(csv.substr(3)));
    EXPECT_EQ("一年级1班_2027-01-04.csv", classCsvName("一年级1班", day(2027, 1, 4)));
}

} // namespace
