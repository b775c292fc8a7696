#include "core/problem.h"

#include "core/convert.h"
#include "core/error.h"
#include "core/random.h"

#include <cstdint>
#include <vector>

namespace kousuan {

namespace {

constexpr char kOperatorChars[] = {'+', '-', '+'};

// Cuts at each separator and at "=", skips blanks at the start of a piece and
// drops empty pieces.
std::vector<std::string_view> splitOperands(std::string_view text, char op)
{
    std::vector<std::string_view> pieces;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        std::size_t end = i;
        while (end < text.size() && text[end] != op && text[end] != '=')
            ++end;
        if (end > i)
            pieces.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    return pieces;
}

} // namespace

std::string MakeProblem(Random& random)
{
    const auto first = random.draw(kOperandRange);
    const char op = kOperatorChars[random.draw(3)];
    const auto second = random.draw(kOperandRange);
    return std::to_string(first) + op + std::to_string(second) + '=';
}

bool ComputeAnswer(std::string_view text, std::string& answer)
{
    char op;
    if (text.find('+') != std::string_view::npos)
        op = '+';
    else if (text.find('-') != std::string_view::npos)
        op = '-';
    else
        return false;

    const auto pieces = splitOperands(text, op);
    if (pieces.size() < 2)
        throw Error("List index out of bounds (" + std::to_string(pieces.size()) + ")");
    // Whole-number arithmetic wraps modulo 2^32, as the program's integers do.
    const auto a = static_cast<std::uint32_t>(StrToInt(pieces[0]));
    const auto b = static_cast<std::uint32_t>(StrToInt(pieces[1]));
    answer = IntToStr(static_cast<int>(op == '+' ? a + b : a - b));
    return true;
}

std::string answerOf(std::string_view text)
{
    std::string answer;
    ComputeAnswer(text, answer);
    return answer;
}

namespace {

// An operand as MakeProblem writes it: one or two digits, no sign, no leading zero.
std::optional<int> operandOf(std::string_view text)
{
    if (text.empty() || text.size() > 2 || (text.size() == 2 && text[0] == '0'))
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value >= static_cast<int>(kOperandRange))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<ProblemParts> parseProblem(std::string_view text)
{
    if (text.empty() || text.back() != '=')
        return std::nullopt;
    text.remove_suffix(1);
    const auto at = text.find_first_of("+-");
    if (at == std::string_view::npos)
        return std::nullopt;
    const auto a = operandOf(text.substr(0, at));
    const auto b = operandOf(text.substr(at + 1));
    if (!a || !b)
        return std::nullopt;
    return ProblemParts{*a, text[at], *b};
}

} // namespace kousuan
