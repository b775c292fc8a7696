#pragma once
// The worksheet: thirty rows of problem, typed answer and its grade.
#include <array>
#include <string>

namespace kousuan {

class Random;

/// The worksheet's title, on its window and on paper.
inline constexpr char kWorksheetTitle[] = "小学整数加减练习";

inline constexpr int kWorksheetRows = 30;
inline constexpr char kPlaceholderProblem[] = "题目";

struct WorksheetRow {
    std::string problem = kPlaceholderProblem; // caption of Label n
    std::string answer;                        // text of Edit n, as typed
    bool right = false;                        // as the last grading judged it (Panel n)
};

/// Rows 1..30 live at indices 0..29.
using Worksheet = std::array<WorksheetRow, kWorksheetRows>;

/// What a deal did: the problems it put on rows 1..30, in order, and the
/// name of the topic they were drawn from (empty for the usual rule).
struct DealOutcome {
    std::array<std::string, kWorksheetRows> problems;
    std::string topic;
};

/// One row as a grading judged it.
struct GradedRow {
    std::string problem;
    std::string answer; // as typed
    bool right = false;
};

/// What a grading found, row by row, and how many were right.
struct GradeOutcome {
    std::array<GradedRow, kWorksheetRows> rows;
    int right = 0;
    int wrong() const { return kWorksheetRows - right; }
};

/// Deal: reseeds once, then for each row in order empties the answer and
/// gives it a new problem (exactly ninety draws). Grades stay as they are.
DealOutcome deal(Worksheet& sheet, Random& random);

/// Puts the given problems on rows 1..30 with empty answers, as a deal does,
/// for deals whose problems come from elsewhere (a topic, the mistakes book).
DealOutcome dealProblems(Worksheet& sheet, const std::array<std::string, kWorksheetRows>& problems,
                         std::string topic = {});

/// Grade: a row is right when its typed text equals its problem's answer
/// character for character, otherwise wrong. A row that shows no problem is
/// always wrong. Changes nothing but the rows' grades.
GradeOutcome grade(Worksheet& sheet);

} // namespace kousuan
