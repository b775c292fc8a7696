/*
 * Decides which facts belong to a topic and deals problems from them. A topic is a row of kTopics
 * whose rule is a predicate on a, op and b; the same rule answers belongsTo, bounds factGrid and
 * fills the tables behind topicFacts, so a changed rule reaches all three. The default topic has
 * no table: its problems come from MakeProblem, and its deals carry an empty name, which
 * topicOfDeal reads back as the default.
 */
#include "core/topic.h"

#include "core/fact.h"
#include "core/problem.h"
#include "core/random.h"

#include <algorithm>
#include <numeric>

namespace kousuan {

namespace {

constexpr int kMixedMax = kOperandRange - 1; // the design's operands, 0 to 19
constexpr int kOneDigit = 9;

bool mixed20(int a, char, int b)
{
    return a <= kMixedMax && b <= kMixedMax;
}

// Operands and answers from 0 to `limit`.
template <int limit>
bool within(int a, char op, int b)
{
    // For limit 20, 20-7 passes, 13+8 fails on its sum and 3-5 on its negative answer.
    return a <= limit && b <= limit && (op == '+' ? a + b <= limit : a >= b);
}

bool carryAdd(int a, char op, int b)
{
    return op == '+' && a <= kOneDigit && b <= kOneDigit && a + b >= 11;
}

bool borrowSub(int a, char op, int b)
{
    // 13-5 qualifies because 5 exceeds the ones digit 3. A first operand of 19 never could, since
    // no digit exceeds 9.
    return op == '-' && a >= 11 && a <= 18 && b <= kOneDigit && b > a % 10;
}

bool noCarryAdd(int a, char op, int b)
{
    // 12+7 passes with ones adding to 9; 19+1 fails because they reach 10, and 12+13 because the
    // sum exceeds 20.
    return op == '+' && mixed20(a, op, b) && a % 10 + b % 10 < 10 && a + b <= 20;
}

bool noBorrowSub(int a, char op, int b)
{
    // Comparing the ones digits is not enough: 5-12 has 5 >= 2 but a negative answer, so a >= b is
    // tested too.
    return op == '-' && mixed20(a, op, b) && a >= b && a % 10 >= b % 10;
}

// infoOf indexes this array by the enum value, so the rows must stay in the order of Topic.
constexpr std::array<TopicInfo, kTopicCount> kTopics{{
    {Topic::Mixed20, "20以内加减（含负数）", "within20", mixed20},
    {Topic::Within10, "10以内加减", "within10", within<10>},
    {Topic::Grade1Within20, "20以内加减（一年级）", "grade1within20", within<20>},
    {Topic::CarryAdd, "20以内进位加法", "carry20", carryAdd},
    {Topic::BorrowSub, "20以内退位减法", "borrow20", borrowSub},
    {Topic::NoCarryAdd, "不进位加法", "nocarry", noCarryAdd},
    {Topic::NoBorrowSub, "不退位减法", "noborrow", noBorrowSub},
}};

// Keys of earlier topics whose rules did not match the textbook's: each now
// names the topic a teacher who chose it meant.
struct FormerKey {
    const char* key;
    Topic topic;
};
constexpr FormerKey kFormerKeys[] = {
    {"carry", Topic::CarryAdd},             // sums 10 to 18: 1+9= was among them
    {"borrow", Topic::BorrowSub},           // 10 minus a digit: 10-1= was among them
    {"nonnegative", Topic::Grade1Within20}, // answers up to 37
};

const TopicInfo& infoOf(Topic topic)
{
    return kTopics[static_cast<std::size_t>(topic)];
}

// Tries all 882 combinations, additions first, then by a and by b. The order matters: a draw is an
// index into the table, so reordering changes which problem a given generator state deals.
std::vector<std::string> tableOf(TopicRule rule)
{
    std::vector<std::string> facts;
    for (char op : {'+', '-'})
        for (int a = 0; a <= kLargestOperand; ++a)
            for (int b = 0; b <= kLargestOperand; ++b)
                if (rule(a, op, b))
                    facts.push_back(Fact{a, op, b}.text());
    return facts;
}

} // namespace

const std::array<TopicInfo, kTopicCount>& topics()
{
    return kTopics;
}

std::string topicName(Topic topic)
{
    return infoOf(topic).name;
}

std::string topicKey(Topic topic)
{
    return infoOf(topic).key;
}

std::optional<Topic> topicFromKey(std::string_view key)
{
    for (const auto& info : kTopics)
        if (key == info.key)
            return info.topic;
    for (const auto& former : kFormerKeys)
        if (key == former.key)
            return former.topic;
    return std::nullopt;
}

std::optional<Topic> topicOfDeal(std::string_view dealTopic)
{
    if (dealTopic.empty())
        return kDefaultTopic;
    // Matched by the shown name, not the key, so rewording a name cuts off deals that carry the
    // old one.
    for (const auto& info : kTopics)
        if (dealTopic == info.name)
            return info.topic;
    return std::nullopt;
}

bool belongsTo(Topic topic, std::string_view problem)
{
    const auto parts = parseFact(problem, kLargestOperand);
    return parts && infoOf(topic).rule(parts->a, parts->op, parts->b);
}

bool belongsTo(Topic topic, const Fact& fact)
{
    return infoOf(topic).rule(fact.a, fact.op, fact.b);
}

std::optional<FactGrid> factGrid(Topic topic, char op)
{
    const TopicRule rule = infoOf(topic).rule;
    std::optional<FactGrid> grid;
    for (int a = 0; a <= kLargestOperand; ++a)
        for (int b = 0; b <= kLargestOperand; ++b) {
            if (!rule(a, op, b))
                continue;
            if (!grid) {
                grid = FactGrid{{a, a}, {b, b}};
                continue;
            }
            // For CarryAdd the first hit, 2+9, starts the second span at 9 to 9; later rows lower
            // it to 2, giving 2 to 9 for both operands.
            grid->first.high = a; // rows come in order
            grid->second.low = std::min(grid->second.low, b);
            grid->second.high = std::max(grid->second.high, b);
        }
    return grid;
}

const std::vector<std::string>& topicFacts(Topic topic)
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const std::array<std::vector<std::string>, kTopicCount> tables = [] {
        std::array<std::vector<std::string>, kTopicCount> all;
        for (const auto& info : kTopics)
            if (info.topic != kDefaultTopic)
                all[static_cast<std::size_t>(info.topic)] = tableOf(info.rule);
        return all;
    }();
    return tables[static_cast<std::size_t>(topic)];
}

std::string makeTopicProblem(Topic topic, Random& random)
{
    if (topic == kDefaultTopic)
        return MakeProblem(random);
    const auto& facts = topicFacts(topic);
    // Each call draws independently, so a problem may repeat at once, unlike within one shuffled
    // pass of topicProblems.
    return facts[random.draw(static_cast<std::uint32_t>(facts.size()))];
}

std::vector<std::string> topicProblems(Topic topic, Random& random, std::size_t count)
{
    std::vector<std::string> problems;
    problems.reserve(count);
    if (topic == kDefaultTopic) {
        while (problems.size() < count)
            problems.push_back(MakeProblem(random));
        return problems;
    }
    // Fisher-Yates, one step a problem; a table used up is shuffled afresh.
    const auto& facts = topicFacts(topic);
    std::vector<std::size_t> order(facts.size());
    std::size_t next = order.size();
    while (problems.size() < count) {
        if (next == order.size()) {
            std::iota(order.begin(), order.end(), std::size_t{0});
            next = 0;
        }
        const auto left = static_cast<std::uint32_t>(order.size() - next);
        // Picks among the positions not yet dealt. CarryAdd has 36 facts, so a request for 40
        // deals each once and then 4 from a fresh shuffle.
        std::swap(order[next], order[next + random.draw(left)]);
        problems.push_back(facts[order[next++]]);
    }
    return problems;
}

std::array<std::string, kWorksheetRows> topicProblems(Topic topic, Random& random)
{
    const auto dealt = topicProblems(topic, random, kWorksheetRows);
    std::array<std::string, kWorksheetRows> problems;
    std::copy(dealt.begin(), dealt.end(), problems.begin());
    return problems;
}

DealOutcome dealTopic(Worksheet& sheet, Topic topic, Random& random)
{
    return dealProblems(sheet, topicProblems(topic, random), topic == kDefaultTopic ? std::string{} : topicName(topic));
}

} // namespace kousuan
