#pragma once
// A class's practice as the teacher sees it: one row a pupil over a period
// (days practised, worksheets, right answers, right answers a minute, best
// game, facts in the mistakes book, last practice) and the facts the class
// has in its books. Derived from what the school server gives, by the same
// rules a pupil's own record and book follow.
#include "records/fact.h"
#include "records/log.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kousuan::records {

enum class Period { ThisWeek, Last30Days, ThisTerm };
inline constexpr std::array<const char*, 3> kPeriodNames{"本周", "最近30天", "本学期"};

/// Day numbers (days since 1970-01-01), both ends included.
struct DayRange {
    int first = 0;
    int last = 0;
};

/// 本周: Monday of today's week to today; 最近30天: the thirty days up to
/// today; 本学期: the term holding today (the autumn term from 1 September
/// to the end of January, the spring term from 1 February to 31 August).
DayRange periodDays(Period period, int today);

/// Right answers a minute a class aims at unless its teacher sets another.
inline constexpr int kDefaultSpeedGoal = 10;
inline constexpr int kMinSpeedGoal = 1;
inline constexpr int kMaxSpeedGoal = 60;

/// One session of a pupil, as the class view needs it.
struct ClassSession {
    std::int64_t pupil = 0;
    bool game = false;
    int day = 0;
    std::int64_t atMs = 0;
    std::optional<std::int64_t> durationMs; // a worksheet's time from the deal to the grading
    std::optional<std::string> topic;
    int right = 0;
    int wrong = 0;
    std::optional<int> score;
};

/// What the school server gives for one class.
struct ClassRecords {
    std::int64_t classId = 0;
    std::string className;
    int speedGoal = kDefaultSpeedGoal;
    std::vector<std::pair<std::int64_t, std::string>> pupils; // id and name, by name
    std::vector<ClassSession> sessions;                       // of the period, by pupil then time
    std::map<std::int64_t, std::vector<FactAnswer>> answers;  // each pupil's whole history, oldest first
};

struct ClassPupilRow {
    std::int64_t pupil = 0;
    std::string name;
    int daysPractised = 0;
    int worksheets = 0;
    int games = 0;
    double averageRight = 0; // of thirty, over the period's graded worksheets
    int bestRight = 0;
    std::optional<double> rightPerMinute; // none without a timed worksheet in the period
    int bestScore = 0;                    // the period's best game
    int bookFacts = 0;                    // facts in the mistakes book now
    std::optional<int> lastDay;           // the last day practised in the period
    bool practised() const { return daysPractised > 0; }
    bool reachedGoal(int goal) const { return rightPerMinute && *rightPerMinute >= goal; }
};

/// One row a pupil of `records`, by name, over `period`.
std::vector<ClassPupilRow> classRows(const ClassRecords& records, DayRange period);

/// Right answers a minute over the graded worksheets among `sessions`: all
/// their right answers over all their deal-to-grade minutes.
std::optional<double> rightPerMinute(const std::vector<ClassSession>& sessions);

struct ClassFacts {
    std::array<int, kFactCodes> pupilsWithFact{}; // by Fact::code(): pupils with it in their book now
    std::vector<std::pair<Fact, int>> mostMissed; // the ten with most pupils, most first, ties by code
};

ClassFacts classFacts(const ClassRecords& records);

/// The most missed facts in words, for speech and print ("7加8：5人").
std::vector<std::string> mostMissedInWords(const ClassFacts& facts);

/// The class table as CSV: UTF-8 with a byte-order mark, Chinese column
/// names, one row a pupil, CRLF line ends, as the pupils' export is.
std::string classCsv(const std::vector<ClassPupilRow>& rows, int speedGoal);

/// The CSV's bare file name, "一年级1班_2027-01-04.csv"; making it safe for
/// the file system is the caller's.
std::string classCsvName(const std::string& className, int today);

} // namespace kousuan::records
