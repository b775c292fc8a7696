/*
 * Pins the generator to exact numbers, so that a given seed keeps yielding the same draws. A draw
 * first steps the state, then scales the new state to the asked range; only reseeding reads the
 * clock, which a counting fake makes visible. The test on the real clock checks just that it
 * moves.
 */
#include "core/random.h"

#include "tests/fake_clock.h"

#include <gtest/gtest.h>

namespace kousuan {
namespace {

using test_support::FakeClock;

TEST(Random, StartsAtStateZeroAndStepsByTheLinearCongruence)
{
    FakeClock clock;
    Random random(clock.clock());
    EXPECT_EQ(0u, random.state());
    random.draw(1);
    EXPECT_EQ(1u, random.state());
    random.draw(1);
    EXPECT_EQ(134775814u, random.state());
    random.draw(1);
    EXPECT_EQ(3698175007u, random.state()); // wrapped modulo 2^32
    EXPECT_EQ(0, clock.reads);
}

TEST(Random, DrawIsTheHighWordOfTheProductWithTheNewState)
{
    struct Row {
        std::uint32_t seed;
        std::uint32_t n;
        std::uint32_t expected;
    };
    // The product needs 64 bits. A next state of 2^31 times 3, divided by 2^32, is 1.5 and
    // truncates to 1; even the largest state stays below n.
    const Row rows[] = {
        {test_support::kSeedNextStateZero, 20, 0},
        {test_support::kSeedNextStateHalf, 10, 5},
        {test_support::kSeedNextStateHalf, 3, 1},
        {test_support::kSeedNextStateMax, 1, 0},
        {test_support::kSeedNextStateMax, 20, 19},
        {test_support::kSeedNextStateMax, 800, 799},
        {test_support::kSeedNextStateMax, 0xFFFFFFFFu, 0xFFFFFFFEu},
    };
    for (const auto& row : rows) {
        Random random([] { return 0u; });
        random.setState(row.seed);
        EXPECT_EQ(row.expected, random.draw(row.n)) << "seed " << row.seed << " n " << row.n;
    }
}

TEST(Random, ReseedTakesTheClockValueOnce)
{
    FakeClock clock{123456789u};
    Random random(clock.clock());
    random.draw(20);
    random.reseed();
    EXPECT_EQ(123456789u, random.state());
    EXPECT_EQ(1, clock.reads);
}

TEST(Random, MonotonicClockMoves)
{
    const auto first = monotonicClockLow32();
    std::uint32_t later = first;
    // Several reads may fall within one tick, so up to 1000 are made until one differs.
    for (int i = 0; i < 1000 && later == first; ++i)
        later = monotonicClockLow32();
    EXPECT_NE(first, later);
}

} // namespace
} // namespace kousuan
