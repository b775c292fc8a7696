#pragma once
// Five years of daily practice for fifty pupils in a real records file: a
// worksheet of thirty on even days and a game of twelve problems on odd ones
// (91,300 sessions, 2.0 million answers). The records-at-scale test checks
// the program's results over it; bench/records_scale_bench.cpp times them.
#include "core/problem.h"
#include "core/random.h"
#include "core/worksheet.h"
#include "records/sqlitestore.h"

#include <QString>

#include <string>

namespace kousuan::test_support {

inline constexpr int kScalePupils = 50;
inline constexpr int kScaleDays = 5 * 365 + 1;
inline constexpr int kScaleLastDay = 20802; // 2026-12-15

inline QString scalePupilName(int n)
{
    return QStringLiteral("学生%1").arg(n, 2, 10, QLatin1Char('0'));
}

/// Writes the five years into the records file at `path`, in one transaction.
inline void fillFiveYears(const std::string& path)
{
    records::SqliteStore store(path);
    Random random([] { return 42u; });
    store.batch([&] {
        for (int p = 0; p < kScalePupils; ++p) {
            const std::string pupil = scalePupilName(p).toStdString();
            for (int d = 0; d < kScaleDays; ++d) {
                const int day = kScaleLastDay - kScaleDays + 1 + d;
                const records::Moment at{std::int64_t{day} * 86'400'000 + p, day, "2026-12-15 08:00:00"};
                if (d % 2 == 0) {
                    records::WorksheetRecord sheet{at, 300'000, "", {}};
                    for (int row = 0; row < kWorksheetRows; ++row) {
                        std::string problem = MakeProblem(random);
                        const bool right = random.draw(10) != 0;
                        sheet.rows.push_back({problem, right ? answerOf(problem) : "0", right});
                    }
                    store.record(pupil, sheet);
                } else {
                    records::GameRecord game{at, "300", "3", "60", 0, {}, {"7"}};
                    for (int n = 0; n < 12; ++n) {
                        const bool hit = random.draw(4) != 0;
                        game.problems.push_back({MakeProblem(random), hit, 1000 + random.draw(9000)});
                        game.score += hit;
                    }
                    store.record(pupil, game);
                }
            }
        }
    });
}

} // namespace kousuan::test_support
