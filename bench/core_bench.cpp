// Cost of the handlers' rules, without the window: what a timer tick, an
// Enter, a deal or a grade spends in the core before the controls are updated.
#include "core/convert.h"
#include "core/error.h"
#include "core/game.h"
#include "core/keys.h"
#include "core/problem.h"
#include "core/random.h"
#include "core/worksheet.h"

#include <benchmark/benchmark.h>

#include <string>

namespace kousuan {
namespace {

constexpr int kOuterHeight = 557; // the game window's height with no frame

// A running game with all ten labels dealt, as after "轻松一课" with count 10.
Game runningGame(Random& random)
{
    Game game;
    startGame(game, {"300", "10", "60"}, random);
    return game;
}

// One fall step of ten labels, reseeding from the program's own clock as the
// 300 ms timer does. Labels that leave the window re-enter with a new problem,
// so the average includes the re-entries of a long game.
void BM_FallStep(benchmark::State& state)
{
    Random random(monotonicClockLow32);
    Game game = runningGame(random);
    for (auto _ : state)
        benchmark::DoNotOptimize(fallStep(game, "10", kOuterHeight, random));
}
BENCHMARK(BM_FallStep);

// Enter with an answer no label has: the full pass over the ten slots.
void BM_ScoringPassMiss(benchmark::State& state)
{
    Random random(monotonicClockLow32);
    Game game = runningGame(random);
    const std::string noAnswer = "99"; // answers are -19..38
    for (auto _ : state) {
        game.inputText = noAnswer;
        benchmark::DoNotOptimize(keyDown(game, vk::Return, "10", kOuterHeight));
    }
}
BENCHMARK(BM_ScoringPassMiss);

// Enter that knocks out all ten labels at once: the costliest pass.
void BM_ScoringPassTenHits(benchmark::State& state)
{
    Random random(monotonicClockLow32);
    Game game = runningGame(random);
    const std::string answer = "2";
    for (auto& label : game.labels)
        label.caption = "1+1=";
    game.answers.fill(answer);
    for (auto _ : state) {
        for (auto& label : game.labels)
            label.knockedOut = false;
        game.inputText = answer;
        const KeyResult result = keyDown(game, vk::Return, "10", kOuterHeight);
        if (result.hits != kProblemLabels)
            state.SkipWithError("the pass did not knock out all ten labels");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ScoringPassTenHits);

// A digit key: appends to the typed answer and mirrors it.
void BM_DigitKey(benchmark::State& state)
{
    Random random(monotonicClockLow32);
    Game game = runningGame(random);
    for (auto _ : state) {
        game.inputText.clear();
        benchmark::DoNotOptimize(keyDown(game, vk::Digit0 + 7, "10", kOuterHeight));
    }
}
BENCHMARK(BM_DigitKey);

// "出题": thirty new problems.
void BM_Deal(benchmark::State& state)
{
    Random random(monotonicClockLow32);
    Worksheet sheet;
    for (auto _ : state) {
        deal(sheet, random);
        benchmark::DoNotOptimize(sheet);
    }
}
BENCHMARK(BM_Deal);

// "阅卷": thirty rows, every other one answered right.
void BM_Grade(benchmark::State& state)
{
    Random random(monotonicClockLow32);
    Worksheet sheet;
    deal(sheet, random);
    for (int i = 0; i < kWorksheetRows; ++i)
        sheet[i].answer = i % 2 == 0 ? answerOf(sheet[i].problem) : "x";
    for (auto _ : state) {
        grade(sheet);
        benchmark::DoNotOptimize(sheet);
    }
    for (int i = 0; i < kWorksheetRows; ++i) {
        if (sheet[i].right != (i % 2 == 0))
            state.SkipWithError("grading gave the wrong colours");
    }
}
BENCHMARK(BM_Grade);

void BM_StrToInt(benchmark::State& state, const char* text)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(StrToInt(text));
}
BENCHMARK_CAPTURE(BM_StrToInt, speed, "300");
BENCHMARK_CAPTURE(BM_StrToInt, min_int, "-2147483648");
BENCHMARK_CAPTURE(BM_StrToInt, hex, "$7FFFFFFF");

// A text that is no number: the error path the error box starts from.
void BM_StrToIntInvalid(benchmark::State& state)
{
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(StrToInt("abc"));
            state.SkipWithError("'abc' converted");
        } catch (const ConvertError& error) {
            benchmark::DoNotOptimize(error.what());
        }
    }
}
BENCHMARK(BM_StrToIntInvalid);

} // namespace
} // namespace kousuan

BENCHMARK_MAIN();
