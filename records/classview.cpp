/*
 * Turns a class's sessions and answers into one row a pupil, the facts most often in the class's
 * books, and the CSV of the table. periodDays gives the days that classRows then filters the
 * sessions by. The mistakes books come from replaying each pupil's whole history, so they do not
 * change with the period. classFacts counts the same books across pupils, and mostMissedInWords
 * puts its ranking into words.
 */
#include "records/classview.h"

#include "records/book.h"
#include "records/csv.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace kousuan::records {

namespace {

constexpr int kDaysAWeek = 7;
constexpr int kLastDays = 30;
// 1970-01-01, day 0, was a Thursday: three days after a Monday.
constexpr int kMondayOffset = 3;
constexpr int kAutumnMonth = 9;  // the autumn term starts on 1 September
constexpr int kSpringMonth = 2;  // the spring term on 1 February
constexpr int kMostMissedShown = 10;
constexpr double kMsAMinute = 60'000.0;

// One decimal with a point, whatever the program's locale says.
std::string oneDecimal(double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1).ptr;
    // to_chars writes no closing zero, so the text is bounded by the end it returns.
    return std::string(text, end);
}

std::string isoDate(int day)
{
    const CivilDate date = DateOfDay(day);
    // Pads to two digits, so 4 January 2027 reads 2027-01-04.
    const auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
    return std::to_string(date.year) + "-" + two(date.month) + "-" + two(date.day);
}

std::string factInWords(const Fact& fact)
{
    return std::to_string(fact.a) + (fact.op == '-' ? "减" : "加") + std::to_string(fact.b);
}

} // namespace

DayRange periodDays(Period period, int today)
{
    switch (period) {
    case Period::ThisWeek: {
        // Day 0, a Thursday, gives 3, so its week starts on day -3. The added week and second
        // remainder keep days before 1970 from 0 to 6: day -5, a Saturday, gives 5.
        const int sinceMonday = ((today + kMondayOffset) % kDaysAWeek + kDaysAWeek) % kDaysAWeek;
        return {today - sinceMonday, today};
    }
    case Period::Last30Days:
        // Both ends count, so thirty days reach back 29.
        return {today - (kLastDays - 1), today};
    case Period::ThisTerm: {
        const CivilDate date = DateOfDay(today);
        // January belongs to the term begun the year before: 4 January 2027 gives 1 September
        // 2026. What passes both tests is February to August.
        if (date.month >= kAutumnMonth)
            return {DayOfDate({date.year, kAutumnMonth, 1}), today};
        if (date.month < kSpringMonth)
            return {DayOfDate({date.year - 1, kAutumnMonth, 1}), today};
        return {DayOfDate({date.year, kSpringMonth, 1}), today};
    }
    }
    return {today, today};
}

std::optional<double> rightPerMinute(const std::vector<ClassSession>& sessions)
{
    // Pools the sums instead of averaging each worksheet's rate: 20 right in 2 minutes and 30 in 8
    // give 50 / 10 = 5, where the mean of the rates 10 and 3.75 would be about 6.9.
    std::int64_t right = 0;
    std::int64_t ms = 0;
    for (const auto& session : sessions) {
        // A worksheet without its time (an old record) says nothing of speed.
        if (session.game || !session.durationMs || *session.durationMs <= 0)
            continue;
        right += session.right;
        ms += *session.durationMs;
    }
    // Only times above zero were added, so 0 means that no worksheet counted.
    if (ms == 0)
        return std::nullopt;
    return static_cast<double>(right) / (static_cast<double>(ms) / kMsAMinute);
}

// Rows follow the pupil list, not the sessions: a pupil who did nothing still gets a row, and a
// session of a pupil not in the list is left out.
std::vector<ClassPupilRow> classRows(const ClassRecords& records, DayRange period)
{
    std::map<std::int64_t, std::vector<ClassSession>> byPupil;
    for (const auto& session : records.sessions)
        if (session.day >= period.first && session.day <= period.last)
            byPupil[session.pupil].push_back(session);
    // Empty lists for pupils without sessions or answers. They have the type of the lists in the
    // maps, so the choices below yield references and copy nothing.
    static const std::vector<ClassSession> kNone;
    static const std::vector<FactAnswer> kNoAnswers;
    std::vector<ClassPupilRow> rows;
    rows.reserve(records.pupils.size());
    for (const auto& [id, name] : records.pupils) {
        ClassPupilRow row;
        row.pupil = id;
        row.name = name;
        const auto found = byPupil.find(id);
        const auto& sessions = found == byPupil.end() ? kNone : found->second;
        // Holds each day once however many sessions it had, games included, and in order, so its
        // last element is the last day practised.
        std::set<int> days;
        int rightSum = 0;
        for (const auto& session : sessions) {
            days.insert(session.day);
            if (session.game) {
                ++row.games;
                // A game without a score counts as 0.
                row.bestScore = std::max(row.bestScore, session.score.value_or(0));
            } else {
                ++row.worksheets;
                rightSum += session.right;
                row.bestRight = std::max(row.bestRight, session.right);
            }
        }
        row.daysPractised = static_cast<int>(days.size());
        if (!days.empty())
            row.lastDay = *days.rbegin();
        if (row.worksheets > 0)
            row.averageRight = static_cast<double>(rightSum) / row.worksheets;
        row.rightPerMinute = rightPerMinute(sessions);
        // Takes all the pupil's answers, not just the period's: a miss from before the period can
        // still be in the book.
        const auto answers = records.answers.find(id);
        row.bookFacts = static_cast<int>(
            DeriveStates(answers == records.answers.end() ? kNoAnswers : answers->second).book.size());
        rows.push_back(std::move(row));
    }
    return rows;
}

ClassFacts classFacts(const ClassRecords& records)
{
    ClassFacts facts;
    for (const auto& [id, name] : records.pupils) {
        const auto answers = records.answers.find(id);
        if (answers == records.answers.end())
            continue;
        // A book lists a fact at most once, so this counts pupils, not misses.
        for (const Fact& fact : DeriveStates(answers->second).book)
            ++facts.pupilsWithFact[static_cast<std::size_t>(fact.code())];
    }
    std::vector<std::pair<int, int>> ranked; // pupils, code
    for (int code = 0; code < kFactCodes; ++code)
        if (const int pupils = facts.pupilsWithFact[static_cast<std::size_t>(code)]; pupils > 0)
            ranked.emplace_back(pupils, code);
    // Most pupils first, then the lower code: (5, 40), (7, 12), (5, 3) become (7, 12), (5, 3), (5,
    // 40). Codes differ, so the order is the same on each run.
    std::sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) {
        return x.first != y.first ? x.first > y.first : x.second < y.second;
    });
    // resize would also lengthen a shorter list, with entries of no pupils, hence the test.
    if (ranked.size() > kMostMissedShown)
        ranked.resize(kMostMissedShown);
    for (const auto& [pupils, code] : ranked)
        facts.mostMissed.emplace_back(Fact::fromCode(code), pupils);
    return facts;
}

std::vector<std::string> mostMissedInWords(const ClassFacts& facts)
{
    std::vector<std::string> words;
    for (const auto& [fact, pupils] : facts.mostMissed)
        words.push_back(factInWords(fact) + "：" + std::to_string(pupils) + "人");
    return words;
}

std::string classCsv(const std::vector<ClassPupilRow>& rows, int speedGoal)
{
    std::string out = "\xEF\xBB\xBF学生,练习天数,练习卷,平均答对,最多答对,每分钟答对,达到每分钟" + std::to_string(speedGoal)
                      + "题,游戏,最高得分,错题本,最近练习\r\n";
    for (const auto& row : rows) {
        appendCsvText(out, row.name);
        out += ',' + std::to_string(row.daysPractised) + ',' + std::to_string(row.worksheets) + ',';
        // Either branch writes one comma, so an empty pair of fields keeps the later columns in
        // place.
        if (row.worksheets > 0)
            out += oneDecimal(row.averageRight) + ',' + std::to_string(row.bestRight);
        else
            out += ',';
        out += ',';
        // The goal is compared with the unrounded rate: 9.96 is written as 10.0 but does not reach
        // a goal of 10.
        if (row.rightPerMinute)
            out += oneDecimal(*row.rightPerMinute) + (row.reachedGoal(speedGoal) ? ",是" : ",否");
        else
            out += ',';
        out += ',' + std::to_string(row.games) + ',';
        // Left empty without a game, so a written 0 is a real score.
        if (row.games > 0)
            out += std::to_string(row.bestScore);
        out += ',' + std::to_string(row.bookFacts) + ',';
        if (row.lastDay)
            out += isoDate(*row.lastDay);
        out += "\r\n";
    }
    return out;
}

std::string classCsvName(const std::string& className, int today)
{
    return className + "_" + isoDate(today) + ".csv";
}

} // namespace kousuan::records
