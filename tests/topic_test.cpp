#include "core/topic.h"

#include "core/game.h"
#include "core/problem.h"
#include "core/random.h"
#include "tests/fake_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace kousuan {

void PrintTo(const FactGrid& grid, std::ostream* out)
{
    *out << grid.first.low << ".." << grid.first.high << " by " << grid.second.low << ".." << grid.second.high;
}

namespace {

using test_support::FakeClock;

const Topic kTableTopics[] = {Topic::Within10, Topic::Grade1Within20, Topic::CarryAdd, Topic::BorrowSub,
                              Topic::NoCarryAdd, Topic::NoBorrowSub};

std::string sum(int a, int b)
{
    return std::to_string(a) + '+' + std::to_string(b) + '=';
}

std::string difference(int a, int b)
{
    return std::to_string(a) + '-' + std::to_string(b) + '=';
}

// Each topic's problems as the textbook lists them, built one by one rather
// than tested against a rule, with their number counted by hand.
struct Expected {
    Topic topic;
    std::size_t count;
    std::function<void(std::set<std::string>&)> list;
};

const Expected kExpected[] = {
    // 0+0 .. 10+0: 11 + 10 + ... + 1 = 66 sums, and as many differences.
    {Topic::Within10, 132, [](auto& set) {
         for (int a = 0; a <= 10; ++a)
             for (int b = 0; a + b <= 10; ++b)
                 set.insert(sum(a, b));
         for (int a = 0; a <= 10; ++a)
             for (int b = 0; b <= a; ++b)
                 set.insert(difference(a, b));
     }},
    // 21 + 20 + ... + 1 = 231 of each.
    {Topic::Grade1Within20, 462, [](auto& set) {
         for (int a = 0; a <= 20; ++a)
             for (int b = 0; a + b <= 20; ++b)
                 set.insert(sum(a, b));
         for (int a = 0; a <= 20; ++a)
             for (int b = 0; b <= a; ++b)
                 set.insert(difference(a, b));
     }},
    // Sum s from 11 to 18 has 19 - s ways with both parts 2 to 9: 8 + 7 + ... + 1.
    {Topic::CarryAdd, 36, [](auto& set) {
         for (int s = 11; s <= 18; ++s)
             for (int a = s - 9; a <= 9; ++a)
                 set.insert(sum(a, s - a));
     }},
    // 十几 with ones digit u (1 to 8) minus u + 1 .. 9: 8 + 7 + ... + 1.
    {Topic::BorrowSub, 36, [](auto& set) {
         for (int u = 1; u <= 8; ++u)
             for (int b = u + 1; b <= 9; ++b)
                 set.insert(difference(10 + u, b));
     }},
    // Ones u + v <= 9 (55 pairs) with at most one ten among the two, and 10+10.
    {Topic::NoCarryAdd, 166, [](auto& set) {
         for (int u = 0; u <= 9; ++u)
             for (int v = 0; u + v <= 9; ++v) {
                 set.insert(sum(u, v));
                 set.insert(sum(10 + u, v));
                 set.insert(sum(u, 10 + v));
             }
         set.insert("10+10=");
     }},
    // Ones u >= v (55 pairs) with tens 0-0, 10-0, 10-10.
    {Topic::NoBorrowSub, 165, [](auto& set) {
         for (int u = 0; u <= 9; ++u)
             for (int v = 0; v <= u; ++v) {
                 set.insert(difference(u, v));
                 set.insert(difference(10 + u, v));
                 set.insert(difference(10 + u, 10 + v));
             }
     }},
};

TEST(Topic, EachTableTopicHoldsExactlyTheProblemsTheTextbookTeaches)
{
    for (const auto& expected : kExpected) {
        SCOPED_TRACE(topicName(expected.topic));
        std::set<std::string> listed;
        expected.list(listed);
        ASSERT_EQ(expected.count, listed.size());
        const auto& facts = topicFacts(expected.topic);
        EXPECT_EQ(expected.count, facts.size()); // no problem twice
        EXPECT_EQ(listed, std::set<std::string>(facts.begin(), facts.end()));
        for (const auto& fact : facts)
            EXPECT_TRUE(belongsTo(expected.topic, fact)) << fact;
    }
    EXPECT_TRUE(topicFacts(kDefaultTopic).empty()); // drawn by the usual rule
}

TEST(Topic, EachProblemIsJudgedByEveryTopicsRule)
{
    struct Case {
        const char* problem;
        bool mixed, within10, within20, carry, borrow, noCarry, noBorrow;
    };
    const Case cases[] = {
        // problem  mixed  w10    w20    carry  borrow noCarry noBorrow
        {"1+9=",    true,  true,  true,  false, false, false,  false}, // ten: 凑十, neither carry nor none
        {"9+2=",    true,  false, true,  true,  false, false,  false},
        {"9+9=",    true,  false, true,  true,  false, false,  false},
        {"8+5=",    true,  false, true,  true,  false, false,  false},
        {"12+5=",   true,  false, true,  false, false, true,   false},
        {"10+10=",  true,  false, true,  false, false, true,   false},
        {"13+7=",   true,  false, true,  false, false, false,  false}, // ones cross ten
        {"0+20=",   false, false, true,  false, false, false,  false}, // 20 is no operand of the mix
        {"19+19=",  true,  false, false, false, false, false,  false}, // 38
        {"10-1=",   true,  true,  true,  false, false, false,  false}, // 10 is no 十几, yet its ones borrow
        {"10-9=",   true,  true,  true,  false, false, false,  false},
        {"11-2=",   true,  false, true,  false, true,  false,  false},
        {"18-9=",   true,  false, true,  false, true,  false,  false},
        {"13-3=",   true,  false, true,  false, false, false,  true},  // no borrow
        {"19-9=",   true,  false, true,  false, false, false,  true},
        {"20-3=",   false, false, true,  false, false, false,  false},
        {"20-20=",  false, false, true,  false, false, false,  false},
        {"18-12=",  true,  false, true,  false, false, false,  true},
        {"13-16=",  true,  false, false, false, false, false,  false}, // negative
        {"5-14=",   true,  false, false, false, false, false,  false},
        {"7-7=",    true,  true,  true,  false, false, false,  true},
        // texts no deal makes
        {"21+0=",   false, false, false, false, false, false,  false},
        {"08+5=",   false, false, false, false, false, false,  false},
        {"8+5",     false, false, false, false, false, false,  false},
        {"8*5=",    false, false, false, false, false, false,  false},
        {"题目",    false, false, false, false, false, false,  false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        EXPECT_EQ(c.mixed, belongsTo(Topic::Mixed20, c.problem));
        EXPECT_EQ(c.within10, belongsTo(Topic::Within10, c.problem));
        EXPECT_EQ(c.within20, belongsTo(Topic::Grade1Within20, c.problem));
        EXPECT_EQ(c.carry, belongsTo(Topic::CarryAdd, c.problem));
        EXPECT_EQ(c.borrow, belongsTo(Topic::BorrowSub, c.problem));
        EXPECT_EQ(c.noCarry, belongsTo(Topic::NoCarryAdd, c.problem));
        EXPECT_EQ(c.noBorrow, belongsTo(Topic::NoBorrowSub, c.problem));
    }
}

// The record window's tables span these operands: a grid too small hides a
// fact, one too large shows a first grader rows the topic never deals.
TEST(Topic, EachTopicsFactsOfAnOperatorSpanTheirGrid)
{
    struct Case {
        Topic topic;
        char op;
        std::optional<FactGrid> grid; // first operands, then second
    };
    const Case cases[] = {
        {Topic::Mixed20, '+', FactGrid{{0, 19}, {0, 19}}},
        {Topic::Mixed20, '-', FactGrid{{0, 19}, {0, 19}}},
        {Topic::Within10, '+', FactGrid{{0, 10}, {0, 10}}},
        {Topic::Within10, '-', FactGrid{{0, 10}, {0, 10}}},
        {Topic::Grade1Within20, '+', FactGrid{{0, 20}, {0, 20}}}, // 20+0 and 0+20
        {Topic::Grade1Within20, '-', FactGrid{{0, 20}, {0, 20}}}, // 20-20
        {Topic::CarryAdd, '+', FactGrid{{2, 9}, {2, 9}}},         // 2+9 to 9+2
        {Topic::CarryAdd, '-', std::nullopt},
        {Topic::BorrowSub, '+', std::nullopt},
        {Topic::BorrowSub, '-', FactGrid{{11, 18}, {2, 9}}}, // 11-2 to 18-9
        {Topic::NoCarryAdd, '+', FactGrid{{0, 19}, {0, 19}}},
        {Topic::NoCarryAdd, '-', std::nullopt},
        {Topic::NoBorrowSub, '+', std::nullopt},
        {Topic::NoBorrowSub, '-', FactGrid{{0, 19}, {0, 19}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(topicName(c.topic) + c.op);
        EXPECT_EQ(c.grid, factGrid(c.topic, c.op));
    }
    // Every problem a topic deals has its cell, and is the topic's by its fact as by its text.
    for (Topic topic : kTableTopics)
        for (const auto& problem : topicFacts(topic)) {
            const auto fact = parseFact(problem);
            ASSERT_TRUE(fact) << problem;
            EXPECT_TRUE(belongsTo(topic, *fact)) << problem;
            const auto grid = factGrid(topic, fact->op);
            ASSERT_TRUE(grid) << problem;
            EXPECT_TRUE(grid->first.low <= fact->a && fact->a <= grid->first.high) << problem;
            EXPECT_TRUE(grid->second.low <= fact->b && fact->b <= grid->second.high) << problem;
        }
    EXPECT_FALSE(belongsTo(Topic::Mixed20, Fact{20, '-', 3}));
    EXPECT_TRUE(belongsTo(Topic::Mixed20, Fact{3, '-', 19}));
}

TEST(Topic, EveryProblemOfATopicIsGradedWithAnAnswerInItsRange)
{
    struct Range {
        Topic topic;
        int low, high;
    };
    const Range ranges[] = {{Topic::Within10, 0, 10},  {Topic::Grade1Within20, 0, 20},   {Topic::CarryAdd, 11, 18},
                            {Topic::BorrowSub, 2, 9},  {Topic::NoCarryAdd, 0, 20}, {Topic::NoBorrowSub, 0, 19}};
    for (const auto& range : ranges)
        for (const auto& fact : topicFacts(range.topic)) {
            const int answer = std::stoi(answerOf(fact));
            EXPECT_LE(range.low, answer) << fact;
            EXPECT_GE(range.high, answer) << fact;
        }
}

TEST(Topic, ADealDrawsOnlyFromItsTopicAndEveryProblemBeforeAnyAgain)
{
    FakeClock clock;
    for (Topic topic : kTableTopics) {
        const auto& facts = topicFacts(topic);
        const std::set<std::string> table(facts.begin(), facts.end());
        for (std::size_t count : {30u, 50u, 100u}) {
            SCOPED_TRACE(topicName(topic) + " " + std::to_string(count));
            Random random(clock.clock());
            random.setState(12345);
            std::set<std::string> seen;
            for (int deal = 0; deal < 200; ++deal) {
                const auto problems = topicProblems(topic, random, count);
                ASSERT_EQ(count, problems.size());
                std::map<std::string, std::size_t> times;
                for (const auto& p : problems) {
                    EXPECT_TRUE(table.count(p)) << p;
                    ++times[p];
                }
                // A table of 36 gives 50 as all 36 and 14 of them again.
                const std::size_t fewest = count / table.size(), most = (count + table.size() - 1) / table.size();
                for (const auto& [p, n] : times) {
                    EXPECT_LE(fewest, n) << p;
                    EXPECT_GE(most, n) << p;
                }
                EXPECT_EQ(std::min(count, table.size()), times.size());
                seen.insert(problems.begin(), problems.end());
            }
            EXPECT_EQ(table, seen);
        }
    }
    EXPECT_EQ(0, clock.reads); // a topic's generator is never reseeded by a deal
}

TEST(Topic, TheDefaultDealsEveryProblemOfTheUsualRuleAndNoOther)
{
    // Operands 0 to 19 either way: 400 sums and 400 differences, negative ones among them.
    FakeClock clock;
    Random random(clock.clock());
    std::set<std::string> seen;
    for (const auto& p : topicProblems(kDefaultTopic, random, 40000)) {
        ASSERT_TRUE(belongsTo(kDefaultTopic, p)) << p;
        seen.insert(p);
    }
    EXPECT_EQ(800u, seen.size());
    EXPECT_TRUE(seen.count("0-19=") && seen.count("19+19=") && seen.count("0+0="));
}

TEST(Topic, TheDefaultDealsTheUsualSequence)
{
    // From state 0 the usual rule makes 0+17=, 4+13=, 6+7= ... and, as the
    // thirtieth problem, 5-19=; the default topic makes exactly these.
    FakeClock clock;
    Random topicRandom(clock.clock());
    Worksheet sheet;
    const DealOutcome deal = dealTopic(sheet, kDefaultTopic, topicRandom);
    EXPECT_EQ("0+17=", deal.problems[0]);
    EXPECT_EQ("4+13=", deal.problems[1]);
    EXPECT_EQ("6+7=", deal.problems[2]);
    EXPECT_EQ("19-19=", deal.problems[18]);
    EXPECT_EQ("5-19=", deal.problems[29]);
    EXPECT_EQ(4126571246u, topicRandom.state());
    EXPECT_EQ("6+7=", sheet[2].problem);
    EXPECT_EQ("", deal.topic); // the deal is spoken as the usual one
    EXPECT_EQ("20以内进位加法", dealTopic(sheet, Topic::CarryAdd, topicRandom).topic);

    // A longer sheet of the default goes on with the same sequence.
    topicRandom.setState(0);
    const auto hundred = topicProblems(kDefaultTopic, topicRandom, 100);
    EXPECT_TRUE(std::equal(deal.problems.begin(), deal.problems.end(), hundred.begin()));
}

TEST(Topic, ATopicsGameLeavesTheProgramsSequenceWhereItWas)
{
    // The game start draws from the unseeded sequence after start-up; games
    // of a topic in between must not move it.
    FakeClock clock;
    Random program(clock.clock());
    Random topicRandom(clock.clock());
    topicRandom.setState(777);
    const GameSettings settings{"300", "10", "60"};

    Game usual;
    Random untouched(clock.clock());
    startGame(usual, settings, untouched);

    Game topical;
    const ProblemSource carry = [&] { return makeTopicProblem(Topic::CarryAdd, topicRandom); };
    startGame(topical, settings, program, carry);
    for (const auto& label : topical.labels)
        EXPECT_TRUE(belongsTo(Topic::CarryAdd, label.caption)) << label.caption;
    EXPECT_EQ(0u, program.state());

    // A re-entry takes its moves and place from the program's generator and
    // only its problem from the topic's: two draws, not five.
    topical.labels[0].top = 558;
    clock.value = 0;
    const FallOutcome fall = fallStep(topical, settings.count, 557, program, carry);
    EXPECT_EQ(1, fall.reentered);
    EXPECT_TRUE(belongsTo(Topic::CarryAdd, fall.problem));
    Random twoDraws(clock.clock());
    twoDraws.draw(20);
    twoDraws.draw(800);
    EXPECT_EQ(twoDraws.state(), program.state());

    Game back;
    program.setState(0); // as after start-up: only reseeds moved it
    startGame(back, settings, program);
    for (int i = 0; i < kProblemLabels; ++i)
        EXPECT_EQ(usual.labels[i].caption, back.labels[i].caption);
    EXPECT_EQ(usual.labels[0].caption, "0+17=");
}

TEST(Topic, KeysNameTopicsForGoodAndEarlierKeysTheCorrectedTopics)
{
    struct Case {
        const char* key;
        std::optional<Topic> topic;
    };
    const Case cases[] = {
        // each topic's own key, as stored by this and every later release
        {"within20", Topic::Mixed20},
        {"within10", Topic::Within10},
        {"grade1within20", Topic::Grade1Within20},
        {"carry20", Topic::CarryAdd},
        {"borrow20", Topic::BorrowSub},
        {"nocarry", Topic::NoCarryAdd},
        {"noborrow", Topic::NoBorrowSub},
        // keys of the earlier, uncorrected topics
        {"carry", Topic::CarryAdd},
        {"borrow", Topic::BorrowSub},
        {"nonnegative", Topic::Grade1Within20},
        // keys no topic has
        {"", std::nullopt},
        {"Carry", std::nullopt},
        {"进位加法", std::nullopt},
        {"within20 ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.topic, topicFromKey(c.key)) << c.key;
    std::set<std::string> keys;
    for (const auto& info : topics()) {
        EXPECT_EQ(info.topic, topicFromKey(topicKey(info.topic)));
        keys.insert(info.key);
    }
    EXPECT_EQ(kTopicCount, keys.size());
    EXPECT_EQ(kDefaultTopic, topics()[0].topic);
    EXPECT_EQ("20以内加减（含负数）", topicName(kDefaultTopic));
}

// A deal names its topic; the usual rule's names none, and the mistakes
// book's is no topic of the list.
TEST(TopicOfDeal, IsTheTopicNamedOrTheUsualRuleOrNone)
{
    EXPECT_EQ(kDefaultTopic, topicOfDeal(""));
    for (const auto& info : topics())
        EXPECT_EQ(info.topic, topicOfDeal(info.name)) << info.name;
    EXPECT_EQ(std::nullopt, topicOfDeal("错题练习"));
}

} // namespace
} // namespace kousuan
