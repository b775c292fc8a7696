#pragma once
// A failed property ends the fuzz run like a crash, so libFuzzer keeps the
// input that broke it.
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition, what)                                                                   \
    do {                                                                                              \
        if (!(condition)) {                                                                           \
            std::fprintf(stderr, "%s:%d: property failed: %s\n  %s\n", __FILE__, __LINE__, #condition, \
                         std::string(what).c_str());                                                  \
            std::abort();                                                                             \
        }                                                                                             \
    } while (false)

namespace kousuan::fuzz {

/// A text as a C++ literal, so a report shows blanks and control bytes.
inline std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out + "\"";
}

} // namespace kousuan::fuzz
