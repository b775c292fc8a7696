#pragma once
// The mistakes book (错题本) and the pupil's record, derived from the log.
#include "records/fact.h"
#include "records/log.h"

#include "core/topic.h"
#include "core/worksheet.h"

#include <array>
#include <string>
#include <vector>

namespace kousuan {
class Random;
}

namespace kousuan::records {

class Store;

/// A game knock-out slower than this puts the fact in the book.
inline constexpr std::int64_t kSlowKnockOutMs = 8000;
/// Right answers on this many separate days take a fact out of the book.
inline constexpr int kRightDaysToLeave = 3;
/// A review deal repeats a book fact at most this often.
inline constexpr int kMostRepeats = 2;
inline constexpr int kRecordDays = 30;

enum class FactState { Unseen, InBook, Mastered };

struct FactStates {
    std::array<FactState, kFactCodes> state{}; // by Fact::code()
    std::vector<Fact> book; // in the book, by when they entered, oldest first
};

/// Replays the answers in order: a wrong worksheet answer or a slow knock-out
/// puts a fact in the book (and starts its count afresh); right answers on
/// kRightDaysToLeave separate days since take it out again. A fact answered
/// and not in the book is mastered; a problem that fell away unanswered in a
/// game changes nothing.
FactStates DeriveStates(const std::vector<FactAnswer>& answers);

/// The facts in a pupil's mistakes book, oldest entry first (for a review
/// deal or a printed sheet of them).
std::vector<Fact> BookFacts(Store& store, const std::string& pupil);

/// The mistakes book's worksheet: the book's facts first (up to thirty, each
/// once, then again while rows are left, never more than kMostRepeats times),
/// the remaining rows dealt by `topic` from `random`, reseeded once first.
std::array<std::string, kWorksheetRows> ReviewProblems(const std::vector<Fact>& book, Random& random,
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
};

/// The kRecordDays days up to and including `today`, oldest first, with
/// the totals of the days that have any and zeros for the rest.
std::vector<DayRow> LastDays(const std::vector<DayTotals>& totals, int today);

/// Year, month, day of a day number (days since 1970-01-01).
struct CivilDate {
    int year, month, day;
};
CivilDate DateOfDay(int day);
int DayOfDate(CivilDate date);

/// The export as CSV: UTF-8 with a byte-order mark, Chinese column names,
/// fields quoted where they need it, CRLF line ends as spreadsheets expect.
std::string ExportCsv(const std::vector<ExportRow>& rows);

} // namespace kousuan::records
