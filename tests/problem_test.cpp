/*
 * Checks dealing a problem and working out its answer, two steps joined only by a text such as
 * 7+12=. The dealing tests fix the generator's state, so the draws repeat from run to run, and a
 * change in their number or order shows as a different text. The answer tests look at both the
 * return value and what became of the caller's variable.
 */
#include "core/error.h"
#include "core/problem.h"
#include "core/random.h"

#include <gtest/gtest.h>

#include <regex>

namespace kousuan {
namespace {

TEST(MakeProblem, FromTheInitialStateDealsTheKnownFirstProblems)
{
    Random random([] { return 0u; });
    EXPECT_EQ("0+17=", MakeProblem(random));
    EXPECT_EQ("4+13=", MakeProblem(random));
    EXPECT_EQ("6+7=", MakeProblem(random));
}

TEST(MakeProblem, DrawsFirstOperandThenOperatorThenSecondOperand)
{
    // Seeds found by hand whose next three draws are (0, 1, 19) and (7, 2, 12).
    Random random([] { return 0u; });
    random.setState(97);
    // An operator draw of 1 means minus; the 2 in the next case means plus.
    EXPECT_EQ("0-19=", MakeProblem(random));
    random.setState(172);
    EXPECT_EQ("7+12=", MakeProblem(random));
}

TEST(MakeProblem, KeepsOperandsInRangeAndAddsTwiceAsOftenAsItSubtracts)
{
    Random random([] { return 0u; });
    random.setState(20240917u);
    const std::regex shape(R"((1?[0-9])([+-])(1?[0-9])=)");
    int plus = 0, minus = 0;
    bool sawNineteen = false;
    for (int i = 0; i < 30000; ++i) {
        const auto text = MakeProblem(random);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, shape)) << text;
        for (int g : {1, 3}) {
            ASSERT_LE(std::stoi(m[g]), 19) << text;
            ASSERT_FALSE(m[g].length() == 2 && m[g].str()[0] == '0') << text;
            // Seeing a 19 shows that the upper limit is itself dealt, which the range checks alone
            // would not.
            sawNineteen |= m[g] == "19";
        }
        (m[2] == "+" ? plus : minus) += 1;
    }
    EXPECT_TRUE(sawNineteen);
    EXPECT_NEAR(2.0, double(plus) / minus, 0.1);
}

TEST(ComputeAnswer, WorksOutSumsAndDifferences)
{
    const std::pair<const char*, const char*> rows[] = {
        {"0+0=", "0"}, {"19+19=", "38"}, {"0-19=", "-19"}, {"19-0=", "19"},
        {"7-7=", "0"}, {"3-15=", "-12"}, {"12-7=", "5"}, {"7+12=", "19"},
    };
    for (const auto& [text, expected] : rows) {
        // The old text shows that a result replaces what the variable held.
        std::string answer = "stale";
        EXPECT_TRUE(ComputeAnswer(text, answer));
        EXPECT_EQ(expected, answer) << text;
    }
}

TEST(ComputeAnswer, LeavesTheVariableAloneWithoutAnOperator)
{
    for (const char* text : {"题目", "Label1", ""}) {
        std::string empty, twelve = "12";
        EXPECT_FALSE(ComputeAnswer(text, empty));
        EXPECT_FALSE(ComputeAnswer(text, twelve));
        EXPECT_EQ("", empty);
        EXPECT_EQ("12", twelve);
    }
    EXPECT_EQ("", answerOf("Label1"));
    EXPECT_EQ("-12", answerOf("3-15="));
}

TEST(ComputeAnswer, RaisesInsteadOfGuessingOnABrokenText)
{
    // Both texts have an operator but a bad operand. The 5 must outlast both throws, so nothing
    // may be stored before both operands are read.
    std::string answer = "5";
    EXPECT_THROW(ComputeAnswer("+=", answer), Error);
    EXPECT_THROW(ComputeAnswer("1+a=", answer), ConvertError);
    EXPECT_EQ("5", answer);
    // Blanks before an operand are skipped; hexadecimal operands still read.
    EXPECT_TRUE(ComputeAnswer(" 2+ $10=", answer));
    // $10 is sixteen, so the sum is 2 + 16.
    EXPECT_EQ("18", answer);
    // Arithmetic wraps rather than overflowing.
    EXPECT_TRUE(ComputeAnswer("2147483647+1=", answer));
    EXPECT_EQ("-2147483648", answer);
}

} // namespace
} // namespace kousuan
