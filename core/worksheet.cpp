#include "core/worksheet.h"

#include "core/problem.h"
#include "core/random.h"

#include <utility>

namespace kousuan {

DealOutcome deal(Worksheet& sheet, Random& random)
{
    random.reseed();
    DealOutcome outcome;
    for (int i = 0; i < kWorksheetRows; ++i) {
        sheet[i].answer.clear();
        sheet[i].problem = MakeProblem(random);
        outcome.problems[i] = sheet[i].problem;
    }
    return outcome;
}

DealOutcome dealProblems(Worksheet& sheet, const std::array<std::string, kWorksheetRows>& problems,
                         std::string topic)
{
    for (int i = 0; i < kWorksheetRows; ++i) {
        sheet[i].answer.clear();
        sheet[i].problem = problems[i];
    }
    return DealOutcome{problems, std::move(topic)};
}

GradeOutcome grade(Worksheet& sheet)
{
    GradeOutcome outcome;
    for (int i = 0; i < kWorksheetRows; ++i) {
        auto& row = sheet[i];
        // Each row is judged by its own problem only: a row without one can
        // never be answered right, and never borrows an earlier row's answer.
        std::string answer;
        row.right = ComputeAnswer(row.problem, answer) && row.answer == answer;
        outcome.rows[i] = GradedRow{row.problem, row.answer, row.right};
        outcome.right += row.right ? 1 : 0;
    }
    return outcome;
}

} // namespace kousuan
