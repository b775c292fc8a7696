#pragma once
// A drill fact: a+b or a-b with operands 0..19, the unit the mistakes book
// and the fact tables count in.
#include <optional>
#include <string>
#include <string_view>

namespace kousuan::records {

inline constexpr int kOperands = 20;             // operands 0..19
inline constexpr int kFactCodes = 2 * kOperands * kOperands; // additions, then subtractions

struct Fact {
    int a = 0;
    char op = '+'; // '+' or '-'
    int b = 0;

    /// 0..399 for a+b, 400..799 for a-b.
    int code() const { return (op == '-' ? kOperands * kOperands : 0) + a * kOperands + b; }
    static Fact fromCode(int code);
    /// As a problem is shown: "7+12=".
    std::string text() const;
    friend bool operator==(const Fact&, const Fact&) = default;
};

/// The fact a problem text shows ("7+12=", "3-15="), or nothing for any
/// other text (the placeholder, an operand out of 0..19, stray characters).
std::optional<Fact> parseFact(std::string_view problem);

} // namespace kousuan::records
