#pragma once
// What is recorded: each graded worksheet and each game as it happened.
// Everything shown (the mistakes book, the daily rows, the export) is
// derived from these by queries, so a rule change needs no data migration.
#include "core/clock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kousuan::records {

/// When something happened, as the program's clock told it.
using kousuan::Moment;

struct WorksheetAnswer {
    std::string problem;
    std::string typed;
    bool right = false;
};

struct WorksheetRecord {
    Moment at;                      // when it was graded
    std::int64_t dealToGradeMs = 0; // time from the deal to the grading
    std::string topic;              // empty for the usual rule
    std::vector<WorksheetAnswer> rows;
    /// A grading of a sheet graded before: kept, but not another worksheet,
    /// no new best, and no right answer for the mistakes book.
    bool correction = false;
};

/// A problem that came into view in a game.
struct GameProblem {
    std::string problem;
    bool knockedOut = false;
    std::int64_t ms = 0; // from entering the view to the knock-out
};

struct GameRecord {
    Moment at; // when it ended
    std::string speed, count, seconds; // the settings as typed
    int score = 0;
    std::vector<GameProblem> problems;
    std::vector<std::string> unmatched; // typed answers that knocked out nothing
};

/// One answer to a fact, as the mistakes book reads the log.
struct FactAnswer {
    int fact = 0;      // Fact::code()
    int day = 0;
    bool game = false; // a knock-out in a game, else a graded worksheet row
    bool right = false; // worksheet: right; game: knocked out
    std::int64_t ms = 0; // game: time to the knock-out
    bool blank = false;  // worksheet: the row was left empty (not a mistake, not right)
};

/// Whether a typed answer counts as left blank: nothing in it but spaces.
bool isBlankAnswer(std::string_view typed);

/// A day's totals as the store sums them.
struct DayTotals {
    int day = 0;
    int worksheets = 0;
    int bestRight = 0;
    int rightSum = 0;
    int games = 0;
    int bestScore = 0;
    std::int64_t timedMs = 0; // deal to grade, summed over the worksheets whose time is known
    int timedRight = 0;       // right answers on those worksheets
};

/// One row of the export: a worksheet or a game.
struct ExportRow {
    std::int64_t id = 0;
    std::string pupil;
    std::string local;
    bool game = false;
    int right = 0;
    int wrong = 0;
    int score = 0; // games only
    std::optional<std::int64_t> durationMs; // worksheets: from the deal to the grading
    std::string topic;                      // worksheets: as dealt; empty for the usual rule
    std::string wrongFacts;                 // worksheets: the facts answered wrong, "9+5 8+7"
    bool correction = false;                // a later grading of a sheet graded before
};

/// One answer of a session as the school server keeps it: the columns of
/// the local file's answers table.
struct OutgoingAnswer {
    int seq = 0;
    std::optional<int> fact; // Fact::code(), none for a placeholder or an unmatched answer
    std::string problem;
    std::string typed;
    bool right = false;
    std::optional<std::int64_t> ms;
};

/// A session as it travels between the local file and the school server:
/// its id made on the computer (UUID text), the server's pupil id, and the
/// columns of the local file's sessions table.
struct OutgoingSession {
    std::string uid;
    std::int64_t rosterId = 0;
    bool game = false;
    Moment at;
    std::optional<std::int64_t> durationMs;
    std::optional<std::string> topic, speed, count, seconds;
    int right = 0;
    int wrong = 0;
    std::optional<int> score;
    bool correction = false; // a later grading of a sheet graded before
    std::vector<OutgoingAnswer> answers;
};

} // namespace kousuan::records
