#include "records/fact.h"

namespace kousuan::records {

namespace {

// An operand as MakeProblem writes it: one or two digits, no sign, no blank.
std::optional<int> operand(std::string_view text)
{
    if (text.empty() || text.size() > 2)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (text.size() == 2 && text[0] == '0')
        return std::nullopt;
    if (value >= kOperands)
        return std::nullopt;
    return value;
}

} // namespace

Fact Fact::fromCode(int code)
{
    Fact fact;
    fact.op = code >= kOperands * kOperands ? '-' : '+';
    code %= kOperands * kOperands;
    fact.a = code / kOperands;
    fact.b = code % kOperands;
    return fact;
}

std::string Fact::text() const
{
    return std::to_string(a) + op + std::to_string(b) + '=';
}

std::optional<Fact> ParseFact(std::string_view problem)
{
    if (problem.empty() || problem.back() != '=')
        return std::nullopt;
    problem.remove_suffix(1);
    const auto at = problem.find_first_of("+-", 1);
    if (at == std::string_view::npos)
        return std::nullopt;
    const auto a = operand(problem.substr(0, at));
    const auto b = operand(problem.substr(at + 1));
    if (!a || !b)
        return std::nullopt;
    return Fact{*a, problem[at], *b};
}

} // namespace kousuan::records
