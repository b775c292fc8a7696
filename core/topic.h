#pragma once
// Topics (题型): what a worksheet practises, as the first-grade textbook
// teaches them. The design's own mix is the default; the others are tables
// of the problems a topic holds, dealt from a generator other than the
// program's, so the program's sequence goes on as if no topic had ever been
// chosen.
#include "core/fact.h"
#include "core/worksheet.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kousuan {

class Random;

enum class Topic {
    Mixed20,        // 20以内加减（含负数）: the design's mix, negative answers included
    Within10,       // 10以内加减: operands and answers 0 to 10
    Grade1Within20, // 20以内加减（一年级）: operands and answers 0 to 20, none negative
    CarryAdd,       // 20以内进位加法: one-digit + one-digit, sum 11 to 18
    BorrowSub,      // 20以内退位减法: 11 to 18 minus a one-digit number above its ones digit
    NoCarryAdd,     // 不进位加法: sums within 20 whose ones do not cross ten
    NoBorrowSub,    // 不退位减法: differences within 20 that need no borrowing
};

inline constexpr Topic kDefaultTopic = Topic::Mixed20;
inline constexpr std::size_t kTopicCount = 7;

/// A row of the topic table: whether a problem a op b is one of the topic's.
using TopicRule = bool (*)(int a, char op, int b);

struct TopicInfo {
    Topic topic;
    const char* name; // shown and spoken
    const char* key;  // stored between runs; never changes meaning
    TopicRule rule;
};

/// Every topic, the default first, in the order a menu lists them.
const std::array<TopicInfo, kTopicCount>& topics();
std::string topicName(Topic topic);
std::string topicKey(Topic topic);
/// The topic stored under `key`: a topic's own key, or the key of an earlier
/// topic whose rule was corrected, which names the corrected topic; nothing
/// for a key no topic ever had.
std::optional<Topic> topicFromKey(std::string_view key);

/// The topic a deal was drawn from, by the name the deal carries (empty
/// for the usual rule); nothing for a deal of no topic (the mistakes book's).
std::optional<Topic> topicOfDeal(std::string_view dealTopic);

/// Whether a problem text is one the topic deals.
bool belongsTo(Topic topic, std::string_view problem);
/// Whether the fact is one the topic deals.
bool belongsTo(Topic topic, const Fact& fact);

/// Operands from `low` to `high`, both included.
struct OperandSpan {
    int low = 0;
    int high = 0;
    int size() const { return high - low + 1; }
    friend bool operator==(const OperandSpan&, const OperandSpan&) = default;
};

/// Where a topic's facts of one operator lie: the first operands and the
/// second operands they use.
struct FactGrid {
    OperandSpan first;
    OperandSpan second;
    friend bool operator==(const FactGrid&, const FactGrid&) = default;
};

/// The smallest grid that holds every fact of the topic with operator `op`
/// ('+' or '-'); nothing if the topic has no such fact.
std::optional<FactGrid> factGrid(Topic topic, char op);

/// Every problem a table topic holds, in a fixed order; empty for the
/// default, which is drawn by the usual rule.
const std::vector<std::string>& topicFacts(Topic topic);

/// One problem of the topic, as the game needs them one at a time.
std::string makeTopicProblem(Topic topic, Random& random);

/// `count` problems of the topic. A table topic deals all its problems in a
/// shuffled order before any comes again.
std::vector<std::string> topicProblems(Topic topic, Random& random, std::size_t count);

/// Thirty problems of the topic, as a worksheet holds.
std::array<std::string, kWorksheetRows> topicProblems(Topic topic, Random& random);

/// A deal of the topic on the sheet, named for the topic unless it is the
/// default.
DealOutcome dealTopic(Worksheet& sheet, Topic topic, Random& random);

} // namespace kousuan
