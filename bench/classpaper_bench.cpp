// A class on paper, as a teacher prints it: the whole class's 错题练习 (45
// pupils' books derived from a term of answers each, dealt, painted with
// their keys and saved as one PDF file) and the class report, on Qt's
// offscreen platform.
#include "core/random.h"
#include "core/topic.h"
#include "paper/classpaper.h"
#include "paper/pdf.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace kousuan {
namespace {

constexpr int kPupils = 45;
constexpr int kTermDays = 120;
constexpr int kSheetsADay = 2;
constexpr int kRows = 30;
constexpr std::uint32_t kWrongOneIn = 12; // about a pupil's share of wrong answers
constexpr int kFirstDay = 20697;          // 2026-09-01

// A term of worksheets for each pupil: 7,200 answers each, about one in
// twelve wrong, so every book holds facts (the first pupil's none).
records::ClassRecords classOfTerm()
{
    Random random([] { return 1u; });
    records::ClassRecords records;
    records.classId = 1;
    records.className = "一年级1班";
    for (int pupil = 1; pupil <= kPupils; ++pupil) {
        records.pupils.emplace_back(pupil, "学生" + std::to_string(pupil));
        auto& answers = records.answers[pupil];
        for (int day = 0; day < kTermDays; ++day)
            for (int n = 0; n < kSheetsADay * kRows; ++n)
                answers.push_back({static_cast<int>(random.draw(records::kFactCodes)), kFirstDay + day, false,
                                   pupil == 1 || random.draw(kWrongOneIn) != 0, 0});
    }
    return records;
}

// Registered first, run once: the first print of a process, which also
// loads the font database and the face.
void BM_ClassMistakesSheetsAsPdf(benchmark::State& state)
{
    const records::ClassRecords records = classOfTerm();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("错题练习.pdf"));
    Random random(monotonicClockLow32);
    std::size_t sheets = 0;
    for (auto _ : state) {
        const auto pupils = paper::classReviewSheets(records, Topic::Grade1Within20, random);
        const auto failure = paper::savePagesPdf(
            path, [&](QPagedPaintDevice& device) { return paper::paintPupilSheets(device, pupils); },
            QStringLiteral("错题练习"));
        if (failure)
            state.SkipWithError(failure->toStdString().c_str());
        sheets = pupils.size();
    }
    state.counters["sheets"] = static_cast<double>(sheets);
}
BENCHMARK(BM_ClassMistakesSheetsAsPdf)->Name("BM_ClassMistakesSheetsAsPdf/first")->Iterations(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClassMistakesSheetsAsPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

// The books alone: the part of the above that grows with the class's history.
void BM_ClassReviewSheets(benchmark::State& state)
{
    const records::ClassRecords records = classOfTerm();
    Random random(monotonicClockLow32);
    for (auto _ : state)
        benchmark::DoNotOptimize(paper::classReviewSheets(records, Topic::Grade1Within20, random));
}
BENCHMARK(BM_ClassReviewSheets)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClassReportAsPdf(benchmark::State& state)
{
    paper::ClassReport report{"一年级1班", "本学期", "2027年1月4日", 10, {}, {}};
    for (int pupil = 1; pupil <= kPupils; ++pupil) {
        records::ClassPupilRow row;
        row.pupil = pupil;
        row.name = "学生" + std::to_string(pupil);
        row.daysPractised = pupil % 5 == 0 ? 0 : 40;
        row.worksheets = row.daysPractised * kSheetsADay;
        row.averageRight = 26.5;
        row.bestRight = 30;
        row.rightPerMinute = 9.5 + pupil % 4;
        row.lastDay = kFirstDay + kTermDays;
        report.rows.push_back(row);
    }
    for (int n = 1; n <= 10; ++n)
        report.mostMissed.push_back(std::to_string(n) + "加9：" + std::to_string(20 - n) + "人");
    for (auto _ : state)
        benchmark::DoNotOptimize(paper::pdfOfPages(
            [&](QPagedPaintDevice& device) { return paper::paintClassReport(device, report); },
            QStringLiteral("班级记录")));
}
BENCHMARK(BM_ClassReportAsPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace kousuan

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv); // fonts for the painting
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
