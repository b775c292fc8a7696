#pragma once
// The mistakes book (错题本) and the pupil's record, derived from the log.
#include "records/fact.h"
#include "records/log.h"

#include "core/topic.h"
#include "core/worksheet.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kousuan {
class Random;
}

namespace kousuan::records {

class Store;

/// Right answers on this many separate days take a fact out of the book,
/// and make a fact never missed since mastered.
inline constexpr int kRightDaysToLeave = 3;
/// A review deal repeats a book fact at most this often.
inline constexpr int kMostRepeats = 2;
inline constexpr int kRecordDays = 30;

enum class FactState {
    Unseen,
    InBook,    // missed, and not yet right on kRightDaysToLeave days since
    Practised, // answered, never missed since, but not yet on enough days
    Mastered,  // right on kRightDaysToLeave separate days, no miss since
};

struct FactStates {
    std::array<FactState, kFactCodes> state{}; // by Fact::code()
    std::vector<Fact> book; // in the book, by when they entered, oldest first
    std::vector<int> bookDays; // for each of `book`: days right so far of kRightDaysToLeave
};

/// Replays the answers in order: a wrong worksheet answer puts a fact in the
/// book (and starts its count afresh); right worksheet answers on
/// kRightDaysToLeave separate days since take it out again and master it. A
/// row left blank is neither right nor wrong. A game's knock-out marks a fact
/// practised and nothing more: in a game a slow answer is a slow search for
/// the problem as often as a fact not known, so games keep their times for
/// speed and leave the book alone; a problem that fell away changes nothing.
FactStates deriveStates(const std::vector<FactAnswer>& answers);

/// The facts in a pupil's mistakes book, oldest entry first (for a review
/// deal or a printed sheet of them).
std::vector<Fact> bookFacts(Store& store, const std::string& pupil);

/// The mistakes book's worksheet: the book's facts first (up to thirty, each
/// once, then again while rows are left, never more than kMostRepeats times),
/// the remaining rows dealt by `topic` from `random`, reseeded once first.
std::array<std::string, kWorksheetRows> reviewProblems(const std::vector<Fact>& book, Random& random,
                                                       Topic topic = kDefaultTopic);

/// One row of the record window.
struct DayRow {
    int day = 0;
    std::string date; // "12月15日"
    int worksheets = 0;
    int bestRight = 0;
    double averageRight = 0; // of the worksheets that day
    int games = 0;
    int bestScore = 0;
    double minutes = 0; // the worksheets' time from deal to grade, where known
    std::optional<double> rightPerMinute; // over those worksheets; none without one
    std::int64_t timedMs = 0; // what the two above are made of
    int timedRight = 0;
};

/// Right answers a minute: `right` over `ms` milliseconds; none for no time.
std::optional<double> perMinute(int right, std::int64_t ms);

/// The kRecordDays days up to and including `today`, oldest first, with
/// the totals of the days that have any and zeros for the rest.
std::vector<DayRow> lastDays(const std::vector<DayTotals>& totals, int today);

/// Year, month, day of a day number (days since 1970-01-01).
struct CivilDate {
    int year, month, day;
};
CivilDate dateOfDay(int day);
int dayOfDate(CivilDate date);

/// The export as CSV: UTF-8 with a byte-order mark, Chinese column names,
/// fields quoted where they need it, CRLF line ends as spreadsheets expect.
/// `computer` names the computer the rows were exported on, in a column of
/// its own, so that the files of a room can be put together; `usualTopic`
/// names the topic of a worksheet dealt by the usual rule.
std::string exportCsv(const std::vector<ExportRow>& rows, const std::string& computer = {},
                      const std::string& usualTopic = {});

} // namespace kousuan::records
