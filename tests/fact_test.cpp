// Drill facts: how a problem text is read and a fact is coded.
#include "core/fact.h"

#include <gtest/gtest.h>

namespace kousuan {
namespace {

TEST(Fact, IsReadFromAProblemTextAndNothingElse)
{
    struct Row {
        const char* text;
        std::optional<Fact> fact;
    } rows[] = {
        {"7+12=", Fact{7, '+', 12}},
        {"19-19=", Fact{19, '-', 19}},
        {"0+0=", Fact{0, '+', 0}},
        {"3-15=", Fact{3, '-', 15}},
        {"题目", std::nullopt},
        {"", std::nullopt},
        {"7+12", std::nullopt},
        {"20+1=", Fact{20, '+', 1}},
        {"1+20=", Fact{1, '+', 20}},
        {"20-20=", Fact{20, '-', 20}},
        {"21+1=", std::nullopt},
        {"1-21=", std::nullopt},
        {"-1+2=", std::nullopt},
        {"07+1=", std::nullopt},
        {"7 +1=", std::nullopt},
        {"7*1=", std::nullopt},
        {"7+1+1=", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.fact, parseFact(row.text)) << row.text;
}

TEST(Fact, ReadsOperandsUpToTheLargestAsked)
{
    // The topics' tables go up to 20; nothing else changes.
    EXPECT_EQ((Fact{20, '-', 3}), parseFact("20-3=", 20));
    EXPECT_EQ((Fact{0, '+', 20}), parseFact("0+20=", 20));
    EXPECT_EQ(std::nullopt, parseFact("21-3=", 20));
    EXPECT_EQ(std::nullopt, parseFact("020-3=", 20));
    EXPECT_EQ(std::nullopt, parseFact("10+1=", 9));
}

TEST(Fact, EveryCodeStandsForOneFactAndItsText)
{
    for (int code = 0; code < kFactCodes; ++code) {
        const Fact fact = Fact::fromCode(code);
        ASSERT_EQ(code, fact.code());
        ASSERT_EQ(fact, parseFact(fact.text()));
    }
    // The codes stored before facts with 20 were counted keep their meaning.
    EXPECT_EQ(7 * 20 + 12, (Fact{7, '+', 12}.code()));
    EXPECT_EQ(400 + 19 * 20 + 19, (Fact{19, '-', 19}.code()));
    EXPECT_EQ(800, (Fact{20, '+', 0}.code()));
    EXPECT_EQ(881, (Fact{19, '-', 20}.code()));
    EXPECT_EQ(882, kFactCodes);
}

} // namespace
} // namespace kousuan
