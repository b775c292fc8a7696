// The mistakes book's sheet filled by a topic: the book first, the rest the topic's.
#include "core/random.h"
#include "core/topic.h"
#include "records/book.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace kousuan;
using namespace kousuan::records;

TEST(ReviewDealByTopic, PutsTheBookFirstAndFillsEveryOtherRowFromTheTopic)
{
    // Facts outside most topics: 3-15= is a negative answer, 19+19= too large.
    const std::vector<Fact> book{{3, '-', 15}, {19, '+', 19}, {7, '+', 8}};
    for (const auto& info : Topics()) {
        SCOPED_TRACE(info.name);
        Random own([] { return 99u; });
        const auto problems = ReviewProblems(book, own, info.topic);
        const std::vector<std::string> first(problems.begin(), problems.begin() + 6);
        EXPECT_EQ((std::vector<std::string>{"3-15=", "19+19=", "7+8=", "3-15=", "19+19=", "7+8="}), first);
        std::set<std::string> rest;
        for (std::size_t row = 6; row < problems.size(); ++row) {
            EXPECT_TRUE(BelongsTo(info.topic, problems[row])) << "row " << row + 1 << ": " << problems[row];
            rest.insert(problems[row]);
        }
        // A table topic deals every problem it holds before any comes again;
        // each holds more than the 24 rows left here.
        if (info.topic != kDefaultTopic)
            EXPECT_EQ(problems.size() - 6, rest.size());
    }
}

TEST(ReviewDealByTopic, AnEmptyBookIsAWholeSheetOfTheTopicAndAFullOneLeavesNoRowToIt)
{
    Random own([] { return 5u; });
    for (const auto& problem : ReviewProblems({}, own, Topic::BorrowSub))
        EXPECT_TRUE(BelongsTo(Topic::BorrowSub, problem)) << problem;

    std::vector<Fact> book;
    for (int code = 0; code < kWorksheetRows; ++code)
        book.push_back(Fact::fromCode(code + 400)); // 0-0= ... 1-9=: none a borrowing
    const auto problems = ReviewProblems(book, own, Topic::BorrowSub);
    for (int row = 0; row < kWorksheetRows; ++row)
        EXPECT_EQ(book[row].text(), problems[row]);
}

} // namespace
