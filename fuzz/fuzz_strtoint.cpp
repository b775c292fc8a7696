// StrToInt on any bytes: it returns or throws ConvertError, never anything
// else; what it returns agrees with a second, independent reading of the
// rules in core/convert.h; and every value survives IntToStr and back.
#include "core/convert.h"
#include "core/error.h"
#include "fuzz/check.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using kousuan::fuzz::Quoted;

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The rules read the other way round: split the text into blanks, sign,
// prefix and digits first, then judge the digits as a whole.
std::optional<int> Expected(std::string_view text)
{
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos)
        return std::nullopt;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-')
        negative = text[i++] == '-';
    std::string_view rest = text.substr(i);

    bool hex = false;
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
        hex = true;
        rest.remove_prefix(1);
    } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
        hex = true;
        rest.remove_prefix(2);
    }
    if (rest.empty())
        return std::nullopt;
    for (char c : rest) {
        if (!(hex ? IsHex(c) : IsDecimal(c)))
            return std::nullopt;
    }
    const std::string_view significant = rest.substr(std::min(rest.find_first_not_of('0'), rest.size()));
    if (significant.size() > (hex ? 8u : 10u))
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : significant)
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(IsDecimal(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    if (hex) {
        auto bits = static_cast<std::uint32_t>(value);
        return static_cast<int>(negative ? 0u - bits : bits);
    }
    if (value > (negative ? 2147483648ull : 2147483647ull))
        return std::nullopt;
    return static_cast<int>(negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value));
}

std::optional<int> Converted(const std::string& text)
{
    try {
        return kousuan::StrToInt(text);
    } catch (const kousuan::ConvertError& error) {
        // what() is a C string: a text with a NUL byte shows up to the NUL
        const std::string message = "'" + text + "' is not a valid integer value";
        FUZZ_CHECK(std::string(error.what()) == message.c_str(),
                   "error text for " + Quoted(text) + ": " + Quoted(error.what()));
        return std::nullopt;
    }
}

void CheckRoundTrip(int value)
{
    const std::string text = kousuan::IntToStr(value);
    FUZZ_CHECK(text == std::to_string(value), "IntToStr(" + std::to_string(value) + ") = " + Quoted(text));
    const auto back = Converted(text);
    FUZZ_CHECK(back && *back == value, "StrToInt(IntToStr(" + std::to_string(value) + ")) does not give it back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto got = Converted(text);
    const auto expected = Expected(text);
    FUZZ_CHECK(got == expected, "StrToInt(" + Quoted(text) + ") gave " + (got ? std::to_string(*got) : "an error")
                                    + ", expected " + (expected ? std::to_string(*expected) : "an error"));
    if (got)
        CheckRoundTrip(*got);

    // A plain decimal text made from the first bytes, written as a person
    // might: blanks, a "+", leading zeros. It is always in range, so it reads.
    if (size >= 6) {
        std::int32_t value = 0;
        for (int k = 0; k < 4; ++k)
            value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << 8 | data[k]);
        const std::string blanks(data[4] % 4, ' ');
        const std::string zeros(data[5] % 4, '0');
        std::string digits = std::to_string(value);
        const bool negative = digits.front() == '-';
        if (negative)
            digits.erase(0, 1);
        const std::string sign = negative ? "-" : (data[4] & 0x80 ? "+" : "");
        const std::string plain = blanks + sign + zeros + digits;
        const auto read = Converted(plain);
        FUZZ_CHECK(read && *read == value, "plain decimal " + Quoted(plain) + " did not read as " + std::to_string(value));
        CheckRoundTrip(value);
    }

    // Texts at the ends of the range, chosen by the first byte: the last
    // values in range read, the first ones past them do not.
    if (size >= 1) {
        const std::int64_t edges[] = {2147483647, -2147483648ll, 4294967295ll, -4294967295ll};
        const std::int64_t value = edges[data[0] % 4] + (data[0] / 4) % 5 - 2;
        const std::string edge = std::to_string(value);
        const bool inRange = value >= -2147483648ll && value <= 2147483647;
        const auto read = Converted(edge);
        FUZZ_CHECK(read.has_value() == inRange && (!read || *read == value),
                   Quoted(edge) + (inRange ? " must read" : " must not read"));
    }
    return 0;
}
