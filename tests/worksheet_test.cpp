#include "core/worksheet.h"

#include "core/random.h"
#include "tests/fake_clock.h"

#include <gtest/gtest.h>

#include <iterator>

namespace kousuan {
namespace {

using test_support::FakeClock;

TEST(Deal, ReseedsOnceThenMakesNinetyDrawsRowByRow)
{
    FakeClock clock{0};
    Random random(clock.clock());
    random.draw(20); // the deal must not continue from here
    Worksheet sheet;
    sheet[4].answer = "typed";
    sheet[6].right = true;

    deal(sheet, random);

    EXPECT_EQ(1, clock.reads);
    // Seeded with 0, the rows start with the generator's known first problems
    // and end, 90 draws later, with 5-19= and the state 4126571246.
    EXPECT_EQ("0+17=", sheet[0].problem);
    EXPECT_EQ("4+13=", sheet[1].problem);
    EXPECT_EQ("6+7=", sheet[2].problem);
    EXPECT_EQ("19-19=", sheet[18].problem);
    EXPECT_EQ("5-19=", sheet[29].problem);
    EXPECT_EQ(4126571246u, random.state());
    for (const auto& row : sheet)
        EXPECT_EQ("", row.answer);
    EXPECT_TRUE(sheet[6].right); // dealing leaves grades alone
}

TEST(Grade, ComparesTypedTextWithTheAnswerCharacterForCharacter)
{
    struct Row {
        const char* typed;
        bool right;
    };
    const Row rows[] = {
        {"-12", true},   {" -12", false},  {"-12 ", false},
        {"-012", false}, {"12", false},    {"\xE2\x88\x92" "12", false}, // U+2212
        {"\xEF\xBC\x8D" "12", false}, // fullwidth hyphen-minus
        {"", false},     {"-12.0", false}, {"$-C", false},
    };
    for (const auto& row : rows) {
        Worksheet sheet;
        for (auto& r : sheet)
            r.problem = "1+1=";
        sheet[9].problem = "3-15=";
        sheet[9].answer = row.typed;
        grade(sheet);
        EXPECT_EQ(row.right, sheet[9].right) << '"' << row.typed << '"';
    }
}

TEST(Grade, RowsWithoutAProblemAreAlwaysWrong)
{
    // Before the first deal every row shows the placeholder: an empty field
    // must not pass for the answer of a problem that is not there.
    Worksheet sheet;
    sheet[0].answer = "";
    sheet[1].answer = "题目";
    grade(sheet);
    for (const auto& row : sheet)
        EXPECT_FALSE(row.right);

    // Nor does such a row borrow the answer of the row above it.
    sheet[0].problem = "3+4=";
    sheet[0].answer = "7";
    sheet[1].answer = "7";
    grade(sheet);
    EXPECT_TRUE(sheet[0].right);
    EXPECT_FALSE(sheet[1].right);
}

TEST(Grade, AllRightThenDealKeepsTheGradesUntilTheNextGrade)
{
    FakeClock clock{777};
    Random random(clock.clock());
    Worksheet sheet;
    const char* const answered[][2] = {{"0+17=", "17"}, {"19-19=", "0"}, {"5-19=", "-14"}, {"19+19=", "38"},
                                       {"0-0=", "0"}, {"9+10=", "19"}};
    for (std::size_t i = 0; i < sheet.size(); ++i) {
        sheet[i].problem = answered[i % std::size(answered)][0];
        sheet[i].answer = answered[i % std::size(answered)][1];
    }
    grade(sheet);
    grade(sheet); // grading twice changes nothing
    for (const auto& row : sheet)
        ASSERT_TRUE(row.right) << row.problem;

    deal(sheet, random);
    for (const auto& row : sheet)
        EXPECT_TRUE(row.right);
    grade(sheet);
    for (const auto& row : sheet)
        EXPECT_FALSE(row.right);
}

TEST(Outcomes, DealAndGradeReportWhatTheyDid)
{
    FakeClock clock{777};
    Random random(clock.clock());
    Worksheet sheet;
    const DealOutcome deal = kousuan::deal(sheet, random);
    for (int i = 0; i < kWorksheetRows; ++i)
        EXPECT_EQ(sheet[i].problem, deal.problems[i]) << "row " << i + 1;
    EXPECT_EQ("", deal.topic);

    sheet[0].problem = "3+4=";
    sheet[0].answer = "7";
    sheet[1].problem = "3-15=";
    sheet[1].answer = "12";
    const GradeOutcome grade = kousuan::grade(sheet);
    EXPECT_EQ(1, grade.right);
    EXPECT_EQ(29, grade.wrong());
    EXPECT_TRUE(grade.rows[0].right);
    EXPECT_EQ("3+4=", grade.rows[0].problem);
    EXPECT_EQ("7", grade.rows[0].answer);
    EXPECT_FALSE(grade.rows[1].right);
    EXPECT_EQ("12", grade.rows[1].answer) << "the typed text, as typed";

    std::array<std::string, kWorksheetRows> given;
    given.fill("8+5=");
    const DealOutcome fromTopic = dealProblems(sheet, given, "进位加法");
    EXPECT_EQ("8+5=", sheet[29].problem);
    EXPECT_EQ("", sheet[0].answer) << "answers are emptied as by a deal";
    EXPECT_EQ("进位加法", fromTopic.topic);
}

} // namespace
} // namespace kousuan
