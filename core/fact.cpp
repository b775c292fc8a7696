/*
 * Converts a fact between its three forms: operands with an operator, an integer code and problem
 * text. fromCode undoes code() from the header, so the two must change together, while parseFact
 * accepts only text that text() would write for operands from 0 to the given largest.
 */
#include "core/fact.h"

namespace kousuan {

namespace {

constexpr int kDigitsAtMost = 2;

// An operand as a deal writes it: digits without sign, blank or leading zero.
std::optional<int> operandOf(std::string_view text, int largest)
{
    if (text.empty() || text.size() > kDigitsAtMost || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value <= largest ? std::optional<int>(value) : std::nullopt;
}

} // namespace

Fact Fact::fromCode(int code)
{
    Fact fact;
    // Code 866 leaves 66, which is past the 41 additions, so the operator is minus; the remaining
    // 25 is above 20 and gives 25 - 20 - 1 = 4, hence 4-20.
    if (code >= kDesignFactCodes) {
        code -= kDesignFactCodes;
        fact.op = code >= kTwentyFacts ? '-' : '+';
        code %= kTwentyFacts;
        if (code <= kLargestOperand)
            fact = {kLargestOperand, fact.op, code};
        else
            fact = {code - kLargestOperand - 1, fact.op, kLargestOperand};
        return fact;
    }
    fact.op = code >= kOperandRange * kOperandRange ? '-' : '+';
    code %= kOperandRange * kOperandRange;
    fact.a = code / kOperandRange;
    fact.b = code % kOperandRange;
    return fact;
}

std::string Fact::text() const
{
    return std::to_string(a) + op + std::to_string(b) + '=';
}

std::optional<Fact> parseFact(std::string_view text, int largest)
{
    if (text.empty() || text.back() != '=')
        return std::nullopt;
    text.remove_suffix(1);
    // A second sign lands in the right-hand operand, where operandOf refuses it; a leading sign
    // leaves the left one empty.
    const auto at = text.find_first_of("+-");
    if (at == std::string_view::npos)
        return std::nullopt;
    const auto a = operandOf(text.substr(0, at), largest);
    const auto b = operandOf(text.substr(at + 1), largest);
    if (!a || !b)
        return std::nullopt;
    return Fact{*a, text[at], *b};
}

} // namespace kousuan
