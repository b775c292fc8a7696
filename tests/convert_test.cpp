/*
 * Pins down which texts StrToInt reads, the error it throws for the others, and the plain decimal
 * that IntToStr writes.
 */
#include "core/convert.h"
#include "core/error.h"

#include <gtest/gtest.h>

#include <climits>

namespace kousuan {
namespace {

TEST(StrToInt, ReadsDecimalAndHexadecimalForms)
{
    struct Row {
        const char* text;
        int expected;
    };
    // Hexadecimal text is read as a 32-bit pattern, so $80000000 is INT_MIN and $FFFFFFFF is -1,
    // while decimal text must fit the signed range. Leading zeros do not count towards the size:
    // 0x000000000FF is 255.
    const Row rows[] = {
        {"0", 0},
        {"300", 300},
        {"0005", 5},
        {"+7", 7},
        {"-12", -12},
        {"   42", 42},
        {" -3", -3},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"00000000002147483647", INT_MAX},
        {"$10", 16},
        {"x1f", 31},
        {"X1F", 31},
        {"0x10", 16},
        {"0XaB", 171},
        {"-$10", -16},
        {"$7FFFFFFF", INT_MAX},
        {"$80000000", INT_MIN},
        {"$FFFFFFFF", -1},
        {"0x000000000FF", 255},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.expected, StrToInt(row.text)) << '"' << row.text << '"';
}

TEST(StrToInt, RefusesEverythingElseQuotingTheText)
{
    const char* const texts[] = {
        "", " ", "   ", "+", "-", "$", "0x", "x", "12 ", "1 2", "\t5", "abc", "5a", "1.5",
        "2147483648", "-2147483649", "99999999999999999999", "$100000000", "--1", "+-1",
        "１２", "题目", "0b1", "1e3", "$ 1", "- 1",
    };
    for (const char* text : texts) {
        try {
            // Getting past this call means that nothing was thrown. An exception of another type
            // is not caught below and fails the test by itself.
            StrToInt(text);
            ADD_FAILURE() << '"' << text << "\" was accepted";
        } catch (const ConvertError& error) {
            EXPECT_EQ(std::string("'") + text + "' is not a valid integer value", error.what());
        }
    }
}

TEST(IntToStr, WritesPlainDecimal)
{
    EXPECT_EQ("0", IntToStr(0));
    EXPECT_EQ("38", IntToStr(38));
    EXPECT_EQ("-19", IntToStr(-19));
    EXPECT_EQ("-2147483648", IntToStr(INT_MIN));
}

} // namespace
} // namespace kousuan
