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

/// Deal: reseeds once, then for each row in order empties the answer and
/// gives it a new problem (exactly ninety draws). Indicators stay as they are.
void Deal(Worksheet& sheet, Random& random);

/// Grade: a row turns Lime when its typed text equals its problem's answer
/// character for character, otherwise Red. A row that shows no problem is
/// always Red. Changes nothing but the indicators.
void Grade(Worksheet& sheet);

} // namespace kousuan
