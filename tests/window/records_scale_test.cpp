// Five years of daily practice for fifty pupils: the record window and the
// export of every pupil stay quick. Prints the figures docs/performance.md gives.
#include "core/problem.h"
#include "core/random.h"
#include "records/sqlitestore.h"
#include "tests/window/recorder.h"
#include "ui/program.h"
#include "ui/recordswindow.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

using namespace kousuan;

constexpr int kPupils = 50;
constexpr int kDays = 5 * 365 + 1;
constexpr int kLastDay = 20802; // 2026-12-15
// The targets, with room for a machine shared with other jobs: the figures
// printed are what the notes compare with the targets themselves.
constexpr qint64 kWindowBoundMs = 2 * 200;
constexpr qint64 kExportBoundMs = 2 * 1000;

QString pupilName(int n)
{
    return QStringLiteral("学生%1").arg(n, 2, 10, QLatin1Char('0'));
}

// A worksheet on even days and a game on odd ones, for every pupil.
void fill(const std::string& path)
{
    records::SqliteStore store(path);
    Random random([] { return 42u; });
    store.batch([&] {
        for (int p = 0; p < kPupils; ++p) {
            const std::string pupil = pupilName(p).toStdString();
            for (int d = 0; d < kDays; ++d) {
                const int day = kLastDay - kDays + 1 + d;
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

class RecordsAtScale : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        file = dir->filePath(QStringLiteral("records.sqlite"));
        QElapsedTimer timer;
        timer.start();
        fill(file.toStdString());
        std::printf("synthetic records: %d pupils, %d days, written in %lld ms, %lld MB\n", kPupils, kDays,
                    static_cast<long long>(timer.elapsed()),
                    static_cast<long long>(QFile(file).size() / (1024 * 1024)));
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    void SetUp() override
    {
        auto clock = test_support::BoxRecorder::systemTimed(0);
        clock->wallAt = [] { return records::Moment{std::int64_t{kLastDay} * 86'400'000, kLastDay, "x"}; };
        ProgramServices services = boxes.services(clock);
        services.records.file = file;
        services.askSaveFile = [](QWidget*, const QString&) { return dir->filePath(QStringLiteral("all.csv")); };
        program = std::make_unique<Program>(std::move(services));
        program->recordsCommands->start();
        program->records.choosePupil(pupilName(kPupils / 2));
    }
    QAction* command(const QString& text)
    {
        for (QAction* action : program->form1.actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    static qint64 median(std::vector<qint64> values)
    {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString file;
    test_support::BoxRecorder boxes;
    std::unique_ptr<Program> program;
};

TEST_F(RecordsAtScale, TheRecordWindowOpensQuickly)
{
    std::vector<qint64> times;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer timer;
        timer.start();
        command(QStringLiteral("练习记录"))->trigger();
        auto* window = program->form1.findChild<RecordsWindow*>();
        ASSERT_NE(nullptr, window);
        QApplication::processEvents(); // the show and the first paint
        times.push_back(timer.elapsed());
        EXPECT_EQ(QStringLiteral("12月15日"), window->dayTable().item(0, 0)->text());
        window->close();
    }
    std::printf("record window: first %lld ms, median of 7 %lld ms (target 200 ms)\n",
                static_cast<long long>(times.front()), static_cast<long long>(median(times)));
    EXPECT_LE(times.front(), kWindowBoundMs);
    EXPECT_LE(median(times), kWindowBoundMs);
    EXPECT_TRUE(boxes.messages.isEmpty());
}

TEST_F(RecordsAtScale, EveryPupilIsExportedQuickly)
{
    std::vector<qint64> times;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        command(QStringLiteral("全部学生…"))->trigger();
        times.push_back(timer.elapsed());
    }
    QFile csv(dir->filePath(QStringLiteral("all.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const qint64 lines = csv.readAll().count("\r\n");
    std::printf("export of every pupil: %lld rows, median of 3 %lld ms (target 1000 ms)\n",
                static_cast<long long>(lines - 1), static_cast<long long>(median(times)));
    EXPECT_EQ(kPupils * kDays + 1, lines);
    EXPECT_LE(median(times), kExportBoundMs);
    EXPECT_TRUE(boxes.errors.isEmpty());
}

} // namespace
