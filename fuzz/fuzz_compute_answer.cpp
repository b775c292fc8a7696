// ComputeAnswer on any text: it writes an answer, leaves it alone (a text
// with no "+" and no "-"), or throws kousuan::Error, and nothing else; what it
// writes is a whole number as IntToStr writes it; answerOf agrees with it.
// For the problems the program makes ("a+b=", "a-b=", a and b 0..19), and
// for any two unsigned whole numbers in that shape, the answer is the sum or
// difference, wrapped to 32 bits as the program's integers are.
#include "core/convert.h"
#include "core/error.h"
#include "core/problem.h"
#include "core/random.h"
#include "fuzz/check.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using kousuan::fuzz::Quoted;

constexpr char kUntouched[] = "\x01untouched";

struct Outcome {
    bool threw = false;
    bool wrote = false;
    std::string answer = kUntouched;
};

Outcome Compute(std::string_view text)
{
    Outcome outcome;
    try {
        outcome.wrote = kousuan::ComputeAnswer(text, outcome.answer);
    } catch (const kousuan::Error&) {
        outcome.threw = true;
    }
    return outcome;
}

// "a+b=" or "a-b=" with a and b unsigned decimal numbers without leading
// zeros that fit in an int: the answer the rules give.
std::optional<std::string> ShapedAnswer(std::string_view text)
{
    if (!text.ends_with('='))
        return std::nullopt;
    text.remove_suffix(1);
    const std::size_t at = text.find_first_of("+-");
    if (at == std::string_view::npos)
        return std::nullopt;
    const auto number = [](std::string_view digits) -> std::optional<std::uint32_t> {
        if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits[0] == '0'))
            return std::nullopt;
        std::uint64_t value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (value > 2147483647u)
            return std::nullopt;
        return static_cast<std::uint32_t>(value);
    };
    const auto a = number(text.substr(0, at));
    const auto b = number(text.substr(at + 1));
    if (!a || !b)
        return std::nullopt;
    const std::uint32_t result = text[at] == '+' ? *a + *b : *a - *b;
    return std::to_string(static_cast<std::int32_t>(result));
}

void CheckText(std::string_view text)
{
    const Outcome outcome = Compute(text);
    const std::string shown = Quoted(std::string(text));
    const bool hasOperator = text.find_first_of("+-") != std::string_view::npos;

    if (!hasOperator) {
        FUZZ_CHECK(!outcome.threw && !outcome.wrote, "a text without + or - is no problem: " + shown);
    }
    if (!outcome.wrote) {
        FUZZ_CHECK(outcome.answer == kUntouched, "answer changed without being written for " + shown);
    } else {
        std::optional<int> value;
        try {
            value = kousuan::StrToInt(outcome.answer);
        } catch (const kousuan::Error&) {
        }
        FUZZ_CHECK(value && kousuan::IntToStr(*value) == outcome.answer,
                   "answer " + Quoted(outcome.answer) + " of " + shown + " is no whole number as IntToStr writes it");
    }

    std::optional<std::string> viaAnswerOf;
    try {
        viaAnswerOf = kousuan::answerOf(text);
    } catch (const kousuan::Error&) {
    }
    FUZZ_CHECK(viaAnswerOf.has_value() == !outcome.threw, "answerOf and ComputeAnswer disagree on throwing for " + shown);
    if (viaAnswerOf) {
        FUZZ_CHECK(*viaAnswerOf == (outcome.wrote ? outcome.answer : std::string()),
                   "answerOf(" + shown + ") = " + Quoted(*viaAnswerOf));
    }

    if (const auto expected = ShapedAnswer(text)) {
        FUZZ_CHECK(outcome.wrote && outcome.answer == *expected,
                   "answer of " + shown + " is " + (outcome.wrote ? Quoted(outcome.answer) : "not written")
                       + ", expected " + *expected);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckText(std::string_view(reinterpret_cast<const char*>(data), size));

    if (size >= 4) {
        // A problem in the program's own shape, operands 0..19, chosen by the
        // first bytes.
        const unsigned a = data[0] % 20;
        const unsigned b = data[2] % 20;
        const bool minus = data[1] & 1;
        const std::string problem = std::to_string(a) + (minus ? '-' : '+') + std::to_string(b) + '=';
        std::string answer;
        const bool wrote = kousuan::ComputeAnswer(problem, answer);
        const int expected = minus ? static_cast<int>(a) - static_cast<int>(b) : static_cast<int>(a + b);
        FUZZ_CHECK(wrote && answer == std::to_string(expected), problem + " answered " + Quoted(answer));

        // And one the generator makes from a state taken from the input.
        kousuan::Random random([] { return 0u; });
        random.setState(static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8
                        | static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24);
        const std::string made = kousuan::MakeProblem(random);
        const auto shaped = ShapedAnswer(made);
        FUZZ_CHECK(shaped.has_value(), "MakeProblem made " + Quoted(made));
        const int first = std::stoi(made);
        const int second = std::stoi(made.substr(made.find_first_of("+-") + 1));
        FUZZ_CHECK(first >= 0 && first <= 19 && second >= 0 && second <= 19, "operands out of 0..19 in " + made);
        CheckText(made);
    }
    return 0;
}
