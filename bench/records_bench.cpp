// What the records add to the game's key path: the records service notes each
// Enter in memory (the file is written once the game has ended).
#include "core/game.h"
#include "core/random.h"
#include "records/gamelog.h"

#include <benchmark/benchmark.h>

namespace kousuan {
namespace {

// An Enter that knocks out one problem, with the label coming back after it,
// and one that matches nothing: the two things a key can make the log do.
void BM_GameLogEnter(benchmark::State& state)
{
    Random random(monotonicClockLow32);
    Game game;
    startGame(game, {"300", "10", "60"}, random);
    records::GameLog log(25);
    log.started(game, {"300", "10", "60"}, {10}, 0);
    std::int64_t now = 0;
    for (auto _ : state) {
        ++now;
        log.keyed(game, {true, 1, {3}, 10}, "12", now);
        log.fell(game, {10, 3, game.labels[2].caption}, now);
        log.keyed(game, {true, 0, {}, 10}, "99", now);
    }
    benchmark::DoNotOptimize(log.ended(game, {}));
}
BENCHMARK(BM_GameLogEnter);

} // namespace
} // namespace kousuan

BENCHMARK_MAIN();
