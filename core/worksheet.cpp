#include "core/worksheet.h"

#include "core/problem.h"
#include "core/random.h"

namespace kousuan {

void Deal(Worksheet& sheet, Random& random)
{
    random.reseed();
    for (auto& row : sheet) {
        row.answer.clear();
        row.problem = MakeProblem(random);
    }
}

void Grade(Worksheet& sheet)
{
    for (auto& row : sheet) {
        // Each row is judged by its own problem only: a row without one can
        // never be answered right, and never borrows an earlier row's answer.
        std::string answer;
        const bool hasProblem = ComputeAnswer(row.problem, answer);
        row.indicator = hasProblem && row.answer == answer ? Color::Lime : Color::Red;
    }
}

} // namespace kousuan
