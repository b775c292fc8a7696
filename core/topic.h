#pragma once
// Topics (题型): what a worksheet practises. The usual rule is the default;
// the others are tables of the problems a first-grade topic holds, dealt
// from a generator other than the program's, so the program's sequence goes
// on as if no topic had ever been chosen.
#include "core/worksheet.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kousuan {

class Random;

enum class Topic {
    Within20,     // 20以内加减: the usual rule, negative answers included
    CarryAdd,     // 进位加法: two numbers below ten whose sum crosses ten
    BorrowSub,    // 退位减法: a teen minus a one-digit number that borrows
    NoCarryAdd,   // 不进位加法: sums within 20 whose ones do not cross ten
    NoBorrowSub,  // 不退位减法: differences within 20 that need no borrowing
    NonNegative,  // 得数不为负: the usual rule without negative answers
};

inline constexpr Topic kDefaultTopic = Topic::Within20;

struct TopicInfo {
    Topic topic;
    const char* name; // shown and spoken
    const char* key;  // stored between runs; never changes
};

/// Every topic, the default first, in the order a menu lists them.
const std::array<TopicInfo, 6>& Topics();
std::string TopicName(Topic topic);
std::string TopicKey(Topic topic);
/// The topic stored under `key`, or nothing for a key no topic has.
std::optional<Topic> TopicFromKey(std::string_view key);

/// Whether a problem text is one the topic deals.
bool BelongsTo(Topic topic, std::string_view problem);

/// Every problem a table topic holds, in a fixed order; empty for the two
/// topics drawn by the usual rule (Within20, NonNegative).
const std::vector<std::string>& TopicFacts(Topic topic);

/// One problem of the topic, as the game needs them one at a time.
std::string MakeTopicProblem(Topic topic, Random& random);

/// Thirty problems of the topic. A table topic with enough problems deals
/// thirty different ones.
std::array<std::string, kWorksheetRows> TopicProblems(Topic topic, Random& random);

/// A deal of the topic on the sheet, named for the topic unless it is the
/// default.
DealOutcome DealTopic(Worksheet& sheet, Topic topic, Random& random);

} // namespace kousuan
