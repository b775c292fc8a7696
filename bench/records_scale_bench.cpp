// The record window and the export of every pupil over five years of fifty
// pupils' records (tests/window/records_at_scale.h), through the program's
// own menu on Qt's offscreen platform. Targets: 练习记录 opens and paints
// within 200 ms, the export of every pupil takes at most 1 s.
//
//   build/bench/records_scale_bench [--benchmark_repetitions=N ...]
//
// The file is written first (about 16 s, not measured); the first open of
// the record window in the process is its own figure, as it reads the file
// from the operating system's cache into SQLite's.
#include "tests/window/records_at_scale.h"
#include "ui/program.h"
#include "ui/recordswindow.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace kousuan;
using namespace kousuan::test_support;

QAction* command(Program& program, const QString& text)
{
    for (QAction* action : program.form1.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Opens 练习记录 until it has been shown and painted, then closes it.
void openRecordWindow(benchmark::State& state, Program& program)
{
    for (auto _ : state) {
        command(program, QStringLiteral("练习记录"))->trigger();
        auto* window = program.form1.findChild<RecordsWindow*>();
        QApplication::processEvents(); // the show and the first paint
        state.PauseTiming();
        if (!window || window->dayTable().item(0, 0)->text() != QStringLiteral("12月15日")) {
            state.SkipWithError("the record window did not show the last day");
            break;
        }
        window->close();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

// 导出记录… › 全部学生…: the query, the CSV, the file written to disk.
void exportEveryPupil(benchmark::State& state, Program& program, const QStringList& errors)
{
    for (auto _ : state)
        command(program, QStringLiteral("全部学生…"))->trigger();
    if (!errors.isEmpty())
        state.SkipWithError(errors.join(u'\n').toStdString().c_str());
}

// 学生… → another pupil while 练习记录 is open: the choice written, the
// pupil's topic read (the worksheet's and the fact tables'), and the record
// window read again for that pupil.
void chooseAnotherPupil(benchmark::State& state, Program& program)
{
    command(program, QStringLiteral("练习记录"))->trigger();
    QApplication::processEvents();
    auto* window = program.form1.findChild<RecordsWindow*>();
    int n = 0;
    for (auto _ : state) {
        const QString pupil = scalePupilName(++n % 2 + 1);
        program.records.choosePupil(pupil);
        QApplication::processEvents();
        if (!window || !window->findChild<QLabel*>(QStringLiteral("recordsHeading"))->text().startsWith(pupil)) {
            state.SkipWithError("the record window did not follow the pupil");
            break;
        }
    }
    if (window)
        window->close();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    // The topic kept between runs lives in the settings: not the user's here.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
    const QString file = dir.filePath(QStringLiteral("records.sqlite"));
    std::fprintf(stderr, "records_scale_bench: writing five years of %d pupils...\n", kScalePupils);
    fillFiveYears(file.toStdString());

    QStringList errors, messages;
    ProgramServices services;
    services.errorBox = [&](const QString&, const QString& text) { errors << text; };
    services.messageBox = [&](const QString&, const QString& text) { messages << text; };
    services.modules = QStringLiteral(KOUSUAN_BENCH_MODULES);
    services.records.file = file;
    // The system's clock, but the day is the data's last.
    struct LastDayClock final : ProgramClock {
        platform::SystemClock system;
        std::int64_t monotonicMs() override { return system.monotonicMs(); }
        std::uint32_t seed() override { return system.seed(); }
        Moment wall() override { return {std::int64_t{kScaleLastDay} * 86'400'000, kScaleLastDay, "x"}; }
    };
    services.clock = std::make_shared<LastDayClock>();
    services.askSaveFile = [&](QWidget*, const QString&) { return dir.filePath(QStringLiteral("all.csv")); };
    Program program(std::move(services));
    program.recordsCommands->start();
    program.records.choosePupil(scalePupilName(kScalePupils / 2));
    if (!messages.isEmpty() || !errors.isEmpty()) {
        std::fprintf(stderr, "records_scale_bench: %s\n", (messages + errors).join(u'\n').toStdString().c_str());
        return 1;
    }

    // Registered first, so that it is the process's first open.
    benchmark::RegisterBenchmark("RecordWindow/first", openRecordWindow, std::ref(program))
        ->Iterations(1)
        ->Repetitions(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RecordWindow/again", openRecordWindow, std::ref(program))
        ->Iterations(7)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ExportEveryPupil", exportEveryPupil, std::ref(program), std::cref(errors))
        ->Iterations(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ChooseAnotherPupil", chooseAnotherPupil, std::ref(program))
        ->Iterations(10)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
