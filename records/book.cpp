/*
 * Replays a pupil's logged answers into the state of every fact and the mistakes book, deals
 * review worksheets from that book, and lays out daily totals and exported sessions as rows. The
 * states are not stored here: bookFacts runs deriveStates over the pupil's answers afresh at each
 * call, and the list it returns is what reviewProblems takes. The record side works on day
 * numbers, which dateOfDay and dayOfDate turn into calendar dates and back.
 */
#include "records/book.h"

#include "records/csv.h"

#include "core/problem.h"
#include "core/random.h"
#include "records/store.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace kousuan::records {

namespace {

constexpr double kMsPerMinute = 60'000;

struct Progress {
    bool answered = false;
    bool inBook = false;
    std::int64_t entered = 0; // order of entry, for the book's order
    int rightDays = 0;        // separate days right since the last miss
    // Means something only while rightDays is above 0, so its initial 0 is not taken for day
    // number 0.
    int lastRightDay = 0;
};

} // namespace

bool isBlankAnswer(std::string_view typed)
{
    // An empty string is blank too; a tab or other character counts as typed.
    return typed.find_first_not_of(' ') == std::string_view::npos;
}

// One pass over the answers, which must come oldest first: a miss wipes the days counted before
// it, and a day is compared only with the last right one.
FactStates deriveStates(const std::vector<FactAnswer>& answers)
{
    std::array<Progress, kFactCodes> progress{};
    std::int64_t order = 0;
    for (const auto& answer : answers) {
        // The code indexes progress directly, so one outside the table is skipped.
        if (answer.fact < 0 || answer.fact >= kFactCodes)
            continue;
        auto& fact = progress[answer.fact];
        if (answer.game) {
            fact.answered = fact.answered || answer.right; // knocked out; one that fell away is not seen
            continue;
        }
        if (answer.blank)
            continue;
        fact.answered = true;
        if (!answer.right) {
            fact.inBook = true;
            // A new number at each miss moves a fact already in the book behind those missed
            // earlier: misses of A, B, A give the order B, A.
            fact.entered = ++order;
            fact.rightDays = 0;
        } else if (fact.rightDays == 0 || answer.day != fact.lastRightDay) {
            // Right on days 5, 5, 7 and 9 counts 1, 1, 2, 3, so the fact leaves the book on day 9.
            fact.lastRightDay = answer.day;
            if (++fact.rightDays >= kRightDaysToLeave)
                fact.inBook = false;
        }
    }
    FactStates states;
    std::vector<std::pair<std::int64_t, int>> book;
    for (int code = 0; code < kFactCodes; ++code) {
        const auto& fact = progress[code];
        // A fact in the book has fewer than kRightDaysToLeave right days, as reaching that number
        // takes it out. One that left stays mastered until its next miss.
        if (fact.inBook) {
            states.state[code] = FactState::InBook;
            book.emplace_back(fact.entered, code);
        } else if (fact.rightDays >= kRightDaysToLeave) {
            states.state[code] = FactState::Mastered;
        } else {
            states.state[code] = fact.answered ? FactState::Practised : FactState::Unseen;
        }
    }
    std::sort(book.begin(), book.end());
    for (const auto& [entered, code] : book) {
        states.book.push_back(Fact::fromCode(code));
        states.bookDays.push_back(progress[code].rightDays);
    }
    return states;
}

std::vector<Fact> bookFacts(Store& store, const std::string& pupil)
{
    return deriveStates(store.factAnswers(pupil)).book;
}

std::array<std::string, kWorksheetRows> reviewProblems(const std::vector<Fact>& book, Random& random, Topic topic)
{
    // With thirty rows, a book of 12 facts fills 24 and leaves 6 to the topic; a book of 40 gives
    // its oldest 30, each once.
    std::array<std::string, kWorksheetRows> problems;
    std::size_t row = 0;
    for (int round = 0; round < kMostRepeats; ++round)
        for (std::size_t i = 0; i < book.size() && row < problems.size(); ++i)
            problems[row++] = book[i].text();
    random.reseed();
    // The usual rule draws one MakeProblem a row, as the review deal always has.
    for (auto& rest : topicProblems(topic, random, problems.size() - row))
        problems[row++] = std::move(rest);
    return problems;
}

// Howard Hinnant's days-from-civil and civil-from-days.
CivilDate dateOfDay(int day)
{
    // Counts from 1 March of year 0, so that a leap day is the last day of its year. Day 0 becomes
    // 719468: era 4, year 1969, day 306 of it, which is 1 January 1970.
    const int z = day + 719468;
    // An era is 400 years, 146097 days. Division truncates towards zero, so a negative day is
    // shifted first to keep doe from 0 to 146096.
    const int era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int y = static_cast<int>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the year begun the March before, hence the added year.
    return {y + (m <= 2), static_cast<int>(m), static_cast<int>(d)};
}

int dayOfDate(CivilDate date)
{
    const int y = date.year - (date.month <= 2);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned m = static_cast<unsigned>(date.month);
    // Days since 1 March: 1 September gives (153 * 6 + 2) / 5 = 184. The date is not checked, so a
    // day past its month's end runs on into the next month.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + static_cast<unsigned>(date.day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int>(doe) - 719468;
}

std::optional<double> perMinute(int right, std::int64_t ms)
{
    if (ms <= 0)
        return std::nullopt;
    return static_cast<double>(right) * kMsPerMinute / static_cast<double>(ms);
}

std::vector<DayRow> lastDays(const std::vector<DayTotals>& totals, int today)
{
    std::vector<DayRow> rows;
    // Both ends count. A day without totals keeps the zeros of DayRow, so there are kRecordDays
    // rows whatever `totals` holds.
    for (int day = today - kRecordDays + 1; day <= today; ++day) {
        DayRow row;
        row.day = day;
        const CivilDate date = dateOfDay(day);
        row.date = std::to_string(date.month) + "月" + std::to_string(date.day) + "日";
        const auto found = std::find_if(totals.begin(), totals.end(), [day](const DayTotals& t) { return t.day == day; });
        if (found != totals.end()) {
            row.worksheets = found->worksheets;
            row.bestRight = found->bestRight;
            // A day of games alone has no worksheets to divide by.
            row.averageRight = found->worksheets ? static_cast<double>(found->rightSum) / found->worksheets : 0;
            row.games = found->games;
            row.bestScore = found->bestScore;
            row.minutes = static_cast<double>(found->timedMs) / kMsPerMinute;
            row.rightPerMinute = perMinute(found->timedRight, found->timedMs);
            // Kept unrounded beside the rate, since days can be added up from these but not from
            // their rates.
            row.timedMs = found->timedMs;
            row.timedRight = found->timedRight;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}


std::string exportCsv(const std::vector<ExportRow>& rows, const std::string& computer, const std::string& usualTopic)
{
    std::string out = "\xEF\xBB\xBF学生,时间,类型,答对,答错,得分,用时（秒）,题型,错题,电脑\r\n";
    out.reserve(rows.size() * 64 + out.size());
    for (const auto& row : rows) {
        appendCsvText(out, row.pupil);
        out += ',';
        appendCsvField(out, row.local);
        // Each text brings the commas on both its sides, and a game is tested for first.
        out += row.game ? ",游戏," : row.correction ? ",订正," : ",练习卷,";
        out += std::to_string(row.right);
        out += ',';
        out += std::to_string(row.wrong);
        out += ',';
        if (row.game)
            out += std::to_string(row.score);
        out += ',';
        // Rounds to the nearest second: 1499 ms gives 1, 1500 gives 2. An unknown or zero time
        // leaves the field empty.
        if (!row.game && row.durationMs && *row.durationMs > 0)
            out += std::to_string((*row.durationMs + 500) / 1000);
        out += ',';
        if (!row.game)
            appendCsvText(out, row.topic.empty() ? usualTopic : row.topic);
        out += ',';
        appendCsvText(out, row.wrongFacts);
        out += ',';
        appendCsvText(out, computer);
        out += "\r\n";
    }
    return out;
}

} // namespace kousuan::records
