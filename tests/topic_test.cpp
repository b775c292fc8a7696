/*
 * Checks how arithmetic problems are sorted into practice topics, how the fact tables of those
 * topics are built, and how deals and games draw from them. Problem texts such as 8+5= link the
 * steps: tables and deals produce them, BelongsTo judges them and AnswerOf supplies their answers.
 * Generators are built on a FakeClock and start from known states, so the tests can expect exact
 * problems and compare generator states. The later tests pin the usual sequence for the default
 * topic and keep a topic's draws apart from the program's own.
 */
#include "core/topic.h"

#include "core/game.h"
#include "core/problem.h"
#include "core/random.h"
#include "tests/fake_clock.h"

#include <gtest/gtest.h>

#include <set>

namespace kousuan {
namespace {

using test_support::FakeClock;

// One problem text taken apart, so that the table test can check a topic's rule on the digits
// themselves.
struct Operands {
    int a;
    char op;
    int b;
};

Operands operandsOf(const std::string& problem)
{
    // Splits at the first sign: 13-6= gives 13, '-' and 6, because stoi stops reading at the
    // equals sign. The text must contain a + or -, since the position found is used as an index
    // without a check.
    const auto at = problem.find_first_of("+-");
    return {std::stoi(problem.substr(0, at)), problem[at], std::stoi(problem.substr(at + 1))};
}

// The topics that draw from a table of facts. Within20 and NonNegative are left out because
// TopicFacts gives an empty list for them.
const Topic kTableTopics[] = {Topic::CarryAdd, Topic::BorrowSub, Topic::NoCarryAdd, Topic::NoBorrowSub};

TEST(Topic, EachProblemIsJudgedByItsOwnTopicsRule)
{
    // A problem and the verdict expected from five topics. The topics do not divide the problems
    // between them: 13+7= fits neither addition topic, since 3+7 reaches ten but 13 is not a
    // single digit, while 7-7= is both NoBorrowSub and NonNegative.
    struct Case {
        const char* problem;
        bool carry, borrow, noCarry, noBorrow, nonNegative;
    };
    const Case cases[] = {
        // problem   carry  borrow noCarry noBorrow nonNeg
        {"8+5=",     true,  false, false,  false,   true},
        {"9+1=",     true,  false, false,  false,   true},
        {"5+4=",     false, false, true,   false,   true},
        {"12+5=",    false, false, true,   false,   true},
        {"10+10=",   false, false, true,   false,   true},  // within 20 includes 20
        {"13+7=",    false, false, false,  false,   true},  // ones cross ten
        {"11+9=",    false, false, false,  false,   true},
        {"19+19=",   false, false, false,  false,   true},
        {"13-6=",    false, true,  false,  false,   true},
        {"10-9=",    false, true,  false,  false,   true},
        {"10-1=",    false, true,  false,  false,   true},
        {"16-3=",    false, false, false,  true,    true},
        {"18-12=",   false, false, false,  true,    true},
        {"10-0=",    false, false, false,  true,    true},
        {"7-7=",     false, false, false,  true,    true},
        {"15-17=",   false, false, false,  false,   false}, // negative
        {"5-14=",    false, false, false,  false,   false},
        {"11-12=",   false, false, false,  false,   false},
        {"13-16=",   false, false, false,  false,   false}, // no teen minus a teen borrows here
        // texts no deal makes
        {"08+5=",    false, false, false,  false,   false},
        {"20+0=",    false, false, false,  false,   false},
        {"8+5",      false, false, false,  false,   false},
        {"8*5=",     false, false, false,  false,   false},
        {"题目",     false, false, false,  false,   false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.carry, BelongsTo(Topic::CarryAdd, c.problem)) << c.problem;
        EXPECT_EQ(c.borrow, BelongsTo(Topic::BorrowSub, c.problem)) << c.problem;
        EXPECT_EQ(c.noCarry, BelongsTo(Topic::NoCarryAdd, c.problem)) << c.problem;
        EXPECT_EQ(c.noBorrow, BelongsTo(Topic::NoBorrowSub, c.problem)) << c.problem;
        EXPECT_EQ(c.nonNegative, BelongsTo(Topic::NonNegative, c.problem)) << c.problem;
    }
}

TEST(Topic, EveryFactOfATableIsOfItsTopicAndAnsweredAsThePupilWouldBeGraded)
{
    // 进位加法: for a = 1..9 there are a partners b <= 9 with a + b >= 10,
    // 1 + 2 + ... + 9 = 45; 退位减法 likewise: ones digit u leaves 9 - u.
    EXPECT_EQ(45u, TopicFacts(Topic::CarryAdd).size());
    // For 13-b the ones digit 3 needs b from 4 to 9, which is 9 - 3 = 6 facts; over the ones
    // digits 0 to 9 that makes 9 + 8 + ... + 0 = 45.
    EXPECT_EQ(45u, TopicFacts(Topic::BorrowSub).size());
    EXPECT_TRUE(TopicFacts(Topic::Within20).empty());
    EXPECT_TRUE(TopicFacts(Topic::NonNegative).empty());
    for (Topic topic : kTableTopics) {
        const auto& facts = TopicFacts(topic);
        // A set drops repeats, so equal sizes mean that no fact is listed twice.
        EXPECT_EQ(facts.size(), std::set<std::string>(facts.begin(), facts.end()).size()) << TopicName(topic);
        for (const auto& fact : facts) {
            const auto [a, op, b] = operandsOf(fact);
            const int answer = std::stoi(AnswerOf(fact));
            SCOPED_TRACE(fact);
            // Rebuilding the text from its parsed numbers shows that it has no leading zeros or
            // extra characters; 08+5= would come back as 8+5= and fail.
            EXPECT_EQ(fact, std::to_string(a) + op + std::to_string(b) + "=");
            switch (topic) {
            case Topic::CarryAdd:
                EXPECT_TRUE(op == '+' && a < 10 && b < 10 && answer >= 10);
                break;
            case Topic::BorrowSub:
                // In 13-6= the ones digit 3 is less than 6 and the answer is 7, so all the
                // conditions hold; 16-3= fails on 6 < 3.
                EXPECT_TRUE(op == '-' && a >= 10 && a < 20 && b < 10 && answer >= 0 && answer < 10 && a % 10 < b);
                break;
            case Topic::NoCarryAdd:
                EXPECT_TRUE(op == '+' && answer <= 20 && a % 10 + b % 10 < 10);
                break;
            // Stands for NoBorrowSub, the one topic of kTableTopics without a case of its own. For
            // 18-12= the ones digits give 8 >= 2.
            default:
                EXPECT_TRUE(op == '-' && answer >= 0 && a % 10 >= b % 10);
            }
        }
    }
}

TEST(Topic, ATableTopicDealsThirtyDifferentFactsAndEveryFactOverEnoughDeals)
{
    FakeClock clock;
    for (Topic topic : kTableTopics) {
        Random random(clock.clock());
        // A fixed starting state makes every run deal the same problems, so the coverage check
        // below cannot pass or fail by chance.
        random.setState(12345);
        std::set<std::string> seen;
        // One deal of 30 leaves 15 facts of a 45-fact table unseen, so coverage has to be gathered
        // over many deals.
        for (int deal = 0; deal < 60; ++deal) {
            const auto problems = TopicProblems(topic, random);
            const std::set<std::string> distinct(problems.begin(), problems.end());
            EXPECT_EQ(30u, distinct.size()) << TopicName(topic);
            for (const auto& p : problems)
                EXPECT_TRUE(BelongsTo(topic, p)) << TopicName(topic) << ' ' << p;
            seen.insert(problems.begin(), problems.end());
        }
        const auto& facts = TopicFacts(topic);
        // Comparing whole sets works both ways: a fact that was not dealt and a dealt problem
        // missing from the table both fail.
        EXPECT_EQ(std::set<std::string>(facts.begin(), facts.end()), seen) << TopicName(topic);
    }
    EXPECT_EQ(0, clock.reads); // a topic's generator is never reseeded by a deal
}

TEST(Topic, NonNegativeKeepsTheUsualRuleButNeverANegativeAnswer)
{
    FakeClock clock;
    Random random(clock.clock());
    std::set<std::string> seen;
    int additions = 0;
    // 1000 deals of 30 problems give the 30000 that the share of additions is divided by below.
    for (int deal = 0; deal < 1000; ++deal)
        for (const auto& p : TopicProblems(Topic::NonNegative, random)) {
            ASSERT_GE(std::stoi(AnswerOf(p)), 0) << p;
            // With operands from 0 to 19 there are 20 * 20 = 400 sums and 20 * 21 / 2 = 210
            // differences that do not go below zero, which is the total expected of this set.
            seen.insert(p);
            additions += p.find('+') != std::string::npos;
        }
    // All 400 sums and the 210 differences a - b with a >= b.
    EXPECT_EQ(610u, seen.size());
    // Sums come twice in three draws and are never dropped: 2/3 / (2/3 + 1/3 * 210/400) = 0.792.
    EXPECT_NEAR(0.792, additions / 30000.0, 0.01);
}

TEST(Topic, TheDefaultDealsTheUsualSequence)
{
    // From state 0 the usual rule makes 0+17=, 4+13=, 6+7= ... and, as the
    // thirtieth problem, 5-19=; the default topic makes exactly these.
    FakeClock clock;
    Random topicRandom(clock.clock());
    Worksheet sheet;
    const DealOutcome deal = DealTopic(sheet, kDefaultTopic, topicRandom);
    EXPECT_EQ("0+17=", deal.problems[0]);
    EXPECT_EQ("4+13=", deal.problems[1]);
    EXPECT_EQ("6+7=", deal.problems[2]);
    EXPECT_EQ("19-19=", deal.problems[18]);
    EXPECT_EQ("5-19=", deal.problems[29]);
    // The final state also pins the number of draws: an extra draw after the last problem would
    // leave the texts above right but change this value.
    EXPECT_EQ(4126571246u, topicRandom.state());
    EXPECT_EQ("6+7=", sheet[2].problem);
    EXPECT_EQ("", deal.topic); // the deal is spoken as the usual one
    EXPECT_EQ("进位加法", DealTopic(sheet, Topic::CarryAdd, topicRandom).topic);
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
    // The reference game gets a generator of its own, so that program is still at its first state
    // when the topic's game starts.
    Random untouched(clock.clock());
    StartGame(usual, settings, untouched);

    Game topical;
    // Captures topicRandom by reference, so each problem asked for moves that generator on and
    // leaves program alone.
    const ProblemSource carry = [&] { return MakeTopicProblem(Topic::CarryAdd, topicRandom); };
    StartGame(topical, settings, program, carry);
    for (const auto& label : topical.labels)
        EXPECT_TRUE(BelongsTo(Topic::CarryAdd, label.caption)) << label.caption;
    EXPECT_EQ(0u, program.state());

    // A re-entry takes its moves and place from the program's generator and
    // only its problem from the topic's: two draws, not five.
    topical.labels[0].top = 558;
    clock.value = 0;
    // Label 0 was put at 558, past the limit of 557 passed here, so it is the one label to
    // re-enter.
    const FallOutcome fall = FallStep(topical, settings.count, 557, program, carry);
    EXPECT_EQ(1, fall.reentered);
    EXPECT_TRUE(BelongsTo(Topic::CarryAdd, fall.problem));
    // Repeats the two draws on a fresh generator; equal states afterwards show that the re-entry
    // took no further draws from program.
    Random twoDraws(clock.clock());
    twoDraws.draw(20);
    twoDraws.draw(800);
    EXPECT_EQ(twoDraws.state(), program.state());

    Game back;
    program.setState(0); // as after start-up: only reseeds moved it
    StartGame(back, settings, program);
    for (int i = 0; i < kProblemLabels; ++i)
        EXPECT_EQ(usual.labels[i].caption, back.labels[i].caption);
    EXPECT_EQ(usual.labels[0].caption, "0+17=");
}

TEST(Topic, KeysNameTopicsForGood)
{
    // Each topic must survive the trip to its key and back, so two topics cannot share a key.
    for (const auto& info : Topics())
        EXPECT_EQ(info.topic, TopicFromKey(TopicKey(info.topic)));
    // The literal key is pinned as well, because the round trip above would still pass if a key
    // were renamed. Case matters, and the displayed name is not accepted as a key.
    EXPECT_EQ(Topic::CarryAdd, TopicFromKey("carry"));
    EXPECT_EQ(std::nullopt, TopicFromKey(""));
    EXPECT_EQ(std::nullopt, TopicFromKey("Carry"));
    EXPECT_EQ(std::nullopt, TopicFromKey("进位加法"));
    EXPECT_EQ(kDefaultTopic, Topics()[0].topic);
}

} // namespace
} // namespace kousuan
