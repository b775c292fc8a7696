#pragma once
#include <string>
#include <string_view>

namespace kousuan {

/// Text to whole number: leading spaces, an optional sign, then decimal digits
/// (-2147483648..2147483647) or a 32-bit hexadecimal number after "$", "x",
/// "X", "0x" or "0X", and nothing after. Throws ConvertError otherwise.
int StrToInt(std::string_view text);

/// Whole number to decimal text: "-" before a negative value, no leading zeros.
std::string IntToStr(int value);

} // namespace kousuan
