/*
 * Converts text to 32-bit integers and back. Parsing is one left-to-right pass over spaces, sign,
 * prefix and digits, and a value comes back only when the whole text was accepted. Rejections
 * throw an error that quotes the full original text, not the part that failed.
 */
#include "core/convert.h"

#include "core/error.h"

#include <cstdint>

namespace kousuan {

ConvertError::ConvertError(const std::string& text)
    : Error("'" + text + "' is not a valid integer value")
{
}

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

int StrToInt(std::string_view text)
{
    const auto fail = [&] { return ConvertError(std::string(text)); };
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i == text.size())
        throw fail(); // empty, blanks only, a sign or a prefix only

    std::uint64_t value = 0;
    // The sign has to be known by now because the decimal limit depends on it: "-2147483648"
    // passes, "2147483648" does not.
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
    for (; i < text.size(); ++i) {
        const int digit = hex ? hexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0)
            throw fail();
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        // Checking after each digit keeps value within 32 bits before the next multiplication, so
        // a text of any length cannot overflow the 64-bit accumulator.
        if (value > limit)
            throw fail();
    }
    // A hexadecimal value keeps all 32 bits and reads as negative when the top
    // bit is set; the sign then negates it modulo 2^32.
    auto bits = static_cast<std::uint32_t>(value);
    // For example, "-$FFFFFFFF" gives 1.
    if (negative)
        bits = 0u - bits;
    return static_cast<int>(bits);
}

std::string IntToStr(int value)
{
    return std::to_string(value);
}

} // namespace kousuan
