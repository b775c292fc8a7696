#pragma once
// The worksheet: thirty rows of problem, typed answer and indicator.
#include <array>
#include <cstdint>
#include <string>

namespace kousuan {

class Random;

/// Colours as 24-bit values with red in the low byte.
enum class Color : std::uint32_t {
    Red = 0x0000FF,  // clRed
    Lime = 0x00FF00, // clLime
};

inline constexpr int kWorksheetRows = 30;
inline constexpr char kPlaceholderProblem[] = "题目";

struct WorksheetRow {
    std::string problem = kPlaceholderProblem; // caption of Label n
    std::string answer;                        // text of Edit n, as typed
    Color indicator = Color::Red;              // colour of Panel n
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
/// gives it a new problem (exactly ninety draws). Indicators stay as they are.
DealOutcome deal(Worksheet& sheet, Random& random);

/// Puts the given problems on rows 1..30 with empty answers, as a deal does,
/// for deals whose problems come from elsewhere (a topic, the mistakes book).
DealOutcome dealProblems(Worksheet& sheet, const std::array<std::string, kWorksheetRows>& problems,
                         std::string topic = {});

/// Grade: a row turns Lime when its typed text equals its problem's answer
/// character for character, otherwise Red. A row that shows no problem is
/// always Red. Changes nothing but the indicators.
GradeOutcome grade(Worksheet& sheet);

} // namespace kousuan
