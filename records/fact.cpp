/*
 * Converts drill facts between code, parts and problem text.
 */
#include "records/fact.h"

#include "core/problem.h"

namespace kousuan::records {

Fact Fact::fromCode(int code)
{
    Fact fact;
    // The upper half of the codes is subtraction; within each half the code is a * kOperands + b,
    // so b varies fastest.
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

std::optional<Fact> parseFact(std::string_view problem)
{
    const auto parts = parseProblem(problem);
    if (!parts)
        return std::nullopt;
    return Fact{parts->a, parts->op, parts->b};
}

} // namespace kousuan::records
