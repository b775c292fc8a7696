#pragma once
// Drill problems: "7+12=" and its answer "19".
#include <optional>
#include <string>
#include <string_view>

namespace kousuan {

class Random;

/// Largest operand plus one: operands are 0 to 19.
inline constexpr unsigned kOperandRange = 20;

/// Draws a problem: first operand, operator ("+" twice in three, "-" once),
/// second operand, in that order of draws (exactly three).
std::string MakeProblem(Random& random);

/// Writes the answer of a problem text into `answer`. A text with no "+" and
/// no "-" leaves `answer` as it was; returns whether it wrote. Throws when an
/// operand is missing or not a whole number (never for a made problem).
bool ComputeAnswer(std::string_view text, std::string& answer);

/// The answer of a problem text, or empty text when it shows no problem.
std::string answerOf(std::string_view text);

/// A problem's parts, as a deal writes them.
struct ProblemParts {
    int a = 0;
    char op = '+';
    int b = 0;
};

/// Reads a problem exactly as MakeProblem writes it: operands 0..19 without
/// sign, blank or leading zero, "+" or "-", then "="; nothing for any other text.
std::optional<ProblemParts> parseProblem(std::string_view text);

} // namespace kousuan
