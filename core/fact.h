#pragma once
// A drill fact: a+b or a-b, what a problem shows ("7+12=") and the unit the
// mistakes book and the fact tables count in.
#include <optional>
#include <string>
#include <string_view>

namespace kousuan {

/// Largest operand plus one: the design's operands are 0 to 19.
inline constexpr int kOperandRange = 20;
/// No topic goes beyond 20 (20以内加减（一年级）deals 20-7 and 0+20).
inline constexpr int kLargestOperand = 20;
/// The facts of the design's operands, additions then subtractions, coded
/// as they were first stored...
inline constexpr int kDesignFactCodes = 2 * kOperandRange * kOperandRange;
/// ...then those with an operand of 20, after them, so that no stored code
/// changes its meaning: for each operator, 20 op b (b 0..20), then a op 20
/// (a 0..19).
inline constexpr int kTwentyFacts = 2 * kLargestOperand + 1;
inline constexpr int kFactCodes = kDesignFactCodes + 2 * kTwentyFacts;

struct Fact {
    int a = 0;
    char op = '+'; // '+' or '-'
    int b = 0;

    /// 0..399 for a+b, 400..799 for a-b with operands 0..19; 800..881 for
    /// the facts with an operand of 20.
    int code() const
    {
        const bool minus = op == '-';
        if (a < kOperandRange && b < kOperandRange)
            return (minus ? kOperandRange * kOperandRange : 0) + a * kOperandRange + b;
        return kDesignFactCodes + (minus ? kTwentyFacts : 0) + (a == kLargestOperand ? b : kLargestOperand + 1 + a);
    }
    static Fact fromCode(int code);
    /// As a problem is shown: "7+12=".
    std::string text() const;
    friend bool operator==(const Fact&, const Fact&) = default;
};

/// The fact a problem text shows exactly as a deal writes it ("7+12=",
/// "3-15="): operands 0..`largest` without sign, blank or leading zero, "+"
/// or "-", then "="; nothing for any other text (the placeholder, an operand
/// out of range, stray characters).
std::optional<Fact> parseFact(std::string_view text, int largest = kLargestOperand);

} // namespace kousuan
