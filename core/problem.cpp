/*
 * Makes drill problems and works out their answers. MakeProblem turns three draws into text, and
 * ComputeAnswer reads such text back by cutting it at its operator, converting the first two
 * pieces and writing the result as decimal text. answerOf starts from an empty string, so text
 * without an operator yields an empty answer.
 */
#include "core/problem.h"

#include "core/convert.h"
#include "core/error.h"
#include "core/random.h"

#include <cstdint>
#include <iterator>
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
    constexpr auto kRange = static_cast<std::uint32_t>(kOperandRange);
    // Separate statements fix the order of the draws, on which a replay from a known state
    // depends: from state 0 they give 0, '+' and 17, so "0+17=".
    const auto first = static_cast<int>(random.draw(kRange));
    const char op = kOperatorChars[random.draw(std::size(kOperatorChars))];
    const auto second = static_cast<int>(random.draw(kRange));
    return Fact{first, op, second}.text();
}

bool ComputeAnswer(std::string_view text, std::string& answer)
{
    char op;
    // Plus is looked for first, so "-3+5=" splits into "-3" and "5" and gives 2.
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
    // For "3-15=" the difference wraps to 4294967284, which becomes -12 as an int.
    answer = IntToStr(static_cast<int>(op == '+' ? a + b : a - b));
    return true;
}

std::string answerOf(std::string_view text)
{
    std::string answer;
    ComputeAnswer(text, answer);
    return answer;
}

} // namespace kousuan
