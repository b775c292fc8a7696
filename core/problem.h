#pragma once
// Drill problems: "7+12=" and its answer "19".
#include "core/fact.h"

#include <string>
#include <string_view>

namespace kousuan {

class Random;

/// Draws a problem: first operand, operator ("+" twice in three, "-" once),
/// second operand, in that order of draws (exactly three).
std::string MakeProblem(Random& random);

/// Writes the answer of a problem text into `answer`. A text with no "+" and
/// no "-" leaves `answer` as it was; returns whether it wrote. Throws when an
/// operand is missing or not a whole number (never for a made problem).
bool ComputeAnswer(std::string_view text, std::string& answer);

/// The answer of a problem text, or empty text when it shows no problem.
std::string answerOf(std::string_view text);

} // namespace kousuan
