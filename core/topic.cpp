/*
 * Decides which problems belong to a topic and deals them. The predicate fits defines the topics:
 * tableOf runs it over all operand pairs to build the fact tables, and BelongsTo applies it to a
 * parsed text. Table topics draw from their facts by index, while the two usual-rule topics filter
 * what MakeProblem produces.
 */
#include "core/topic.h"

#include "core/problem.h"
#include "core/random.h"

#include <algorithm>
#include <numeric>

namespace kousuan {

namespace {

// Entries must stand in the order of the Topic values, because TopicName and TopicKey index this
// array by the enum value.
constexpr std::array<TopicInfo, 6> kTopics{{
    {Topic::Within20, "20以内加减", "within20"},
    {Topic::CarryAdd, "进位加法", "carry"},
    {Topic::BorrowSub, "退位减法", "borrow"},
    {Topic::NoCarryAdd, "不进位加法", "nocarry"},
    {Topic::NoBorrowSub, "不退位减法", "noborrow"},
    {Topic::NonNegative, "得数不为负", "nonnegative"},
}};

constexpr int kMaxOperand = static_cast<int>(kOperandRange) - 1;
constexpr int kWithin = 20; // a sum within 20 may be 20 itself

bool fits(Topic topic, int a, char op, int b)
{
    const bool add = op == '+';
    switch (topic) {
    case Topic::Within20:
        return true;
    case Topic::NonNegative:
        return add || a >= b;
    case Topic::CarryAdd:
        return add && a <= 9 && b <= 9 && a + b >= 10;
    case Topic::BorrowSub:
        // "13-5=" fits because 3 is less than 5; "15-3=" does not, as nothing is borrowed.
        return !add && a >= 10 && b <= 9 && a % 10 < b;
    case Topic::NoCarryAdd:
        // "10+10=" fits with ones 0 and sum 20; "15+12=" has ones 7 but fails on its sum of 27.
        return add && a % 10 + b % 10 < 10 && a + b <= kWithin;
    case Topic::NoBorrowSub:
        return !add && a >= b && a % 10 >= b % 10;
    }
    return false;
}

std::string text(int a, char op, int b)
{
    return std::to_string(a) + op + std::to_string(b) + '=';
}

std::vector<std::string> tableOf(Topic topic)
{
    std::vector<std::string> facts;
    // The loop order fixes each fact's index, so changing it changes which problem a given
    // generator state deals.
    for (char op : {'+', '-'})
        for (int a = 0; a <= kMaxOperand; ++a)
            for (int b = 0; b <= kMaxOperand; ++b)
                if (fits(topic, a, op, b))
                    facts.push_back(text(a, op, b));
    return facts;
}

bool usesUsualRule(Topic topic)
{
    return topic == Topic::Within20 || topic == Topic::NonNegative;
}

} // namespace

const std::array<TopicInfo, 6>& Topics()
{
    return kTopics;
}

std::string TopicName(Topic topic)
{
    return kTopics[static_cast<std::size_t>(topic)].name;
}

std::string TopicKey(Topic topic)
{
    return kTopics[static_cast<std::size_t>(topic)].key;
}

std::optional<Topic> TopicFromKey(std::string_view key)
{
    for (const auto& info : kTopics)
        if (key == info.key)
            return info.topic;
    return std::nullopt;
}

bool BelongsTo(Topic topic, std::string_view problem)
{
    const auto parsed = ParseProblem(problem);
    // A text that does not parse, such as "7 + 5=", stops here before parsed is dereferenced.
    return parsed && fits(topic, parsed->a, parsed->op, parsed->b);
}

const std::vector<std::string>& TopicFacts(Topic topic)
{
    // Built once, on the first call, so the references handed out stay valid across later calls.
    static const std::array<std::vector<std::string>, kTopics.size()> tables = [] {
        std::array<std::vector<std::string>, kTopics.size()> all;
        for (const auto& info : kTopics)
            if (!usesUsualRule(info.topic))
                all[static_cast<std::size_t>(info.topic)] = tableOf(info.topic);
        return all;
    }();
    return tables[static_cast<std::size_t>(topic)];
}

std::string MakeTopicProblem(Topic topic, Random& random)
{
    if (usesUsualRule(topic)) {
        // The usual rule's own draws, skipping what the topic leaves out, so
        // the mix of "+" and "-" and of operands stays the usual one.
        for (;;) {
            // A rejected try such as "3-8=" for NonNegative still uses three draws, so the number
            // of draws per problem varies.
            auto problem = MakeProblem(random);
            if (BelongsTo(topic, problem))
                return problem;
        }
    }
    const auto& facts = TopicFacts(topic);
    // draw needs n of at least 1, which holds because each table topic has facts, such as "9+1="
    // for CarryAdd.
    return facts[random.draw(static_cast<std::uint32_t>(facts.size()))];
}

std::array<std::string, kWorksheetRows> TopicProblems(Topic topic, Random& random)
{
    std::array<std::string, kWorksheetRows> problems;
    const auto& facts = TopicFacts(topic);
    // The usual-rule topics have an empty table and take this branch, so their problems may
    // repeat. The carry and borrow tables hold 45 facts each, enough for the shuffle.
    if (facts.size() < problems.size()) {
        for (auto& problem : problems)
            problem = MakeTopicProblem(topic, random);
        return problems;
    }
    // Thirty different facts: the first thirty steps of a Fisher-Yates shuffle.
    std::vector<std::size_t> order(facts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    for (std::size_t i = 0; i < problems.size(); ++i) {
        const auto left = static_cast<std::uint32_t>(order.size() - i);
        // The draw can pick position i itself. With 45 facts the first step chooses among 45 and
        // the last among 16; positions before i are not touched again, so no fact comes twice.
        std::swap(order[i], order[i + random.draw(left)]);
        problems[i] = facts[order[i]];
    }
    return problems;
}

DealOutcome DealTopic(Worksheet& sheet, Topic topic, Random& random)
{
    // Unlike Deal, this does not reseed: the state of the generator passed in decides the
    // problems.
    return DealProblems(sheet, TopicProblems(topic, random), topic == kDefaultTopic ? std::string{} : TopicName(topic));
}

} // namespace kousuan
