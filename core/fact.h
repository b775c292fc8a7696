#pragma once
// A drill fact: a+b or a-b, what a problem shows ("7+12=") and the unit the
// mistakes book and the fact tables count in.
#include <optional>
#include <string>
#include <string_view>

namespace kousuan {

/// Largest operand plus one: the design's operands are 0 to 19.
inline constexpr int kOperandRange = 20;
/// The facts of the design's operands: additions, then subtractions.
inline constexpr int kFactCodes = 2 * kOperandRange * kOperandRange;

struct Fact {
    int a = 0;
    char op = '+'; // '+' or '-'
    int b = 0;

    /// 0..399 for a+b, 400..799 for a-b, for operands 0..19.
    int code() const { return (op == '-' ? kOperandRange * kOperandRange : 0) + a * kOperandRange + b; }
    static Fact fromCode(int code);
    /// As a problem is shown: "7+12=".
    std::string text() const;
    friend bool operator==(const Fact&, const Fact&) = default;
};

/// The fact a problem text shows exactly as a deal writes it ("7+12=",
/// "3-15="): operands 0..`largest` without sign, blank or leading zero, "+"
/// or "-", then "="; nothing for any other text (the placeholder, an operand
/// out of range, stray characters).
std::optional<Fact> parseFact(std::string_view text, int largest = kOperandRange - 1);

} // namespace kousuan
