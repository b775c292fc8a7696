#pragma once
// The program's clock as a test sets it: reseeds read a set value (and are
// counted), the monotonic milliseconds and the wall moment are set values or
// what a test's own function says.
#include "core/clock.h"
#include "core/random.h"

#include <cstdint>
#include <functional>

namespace kousuan::test_support {

struct FakeClock final : ProgramClock {
    std::uint32_t value = 0; // what a reseed reads
    int reads = 0;           // reseeds so far
    std::int64_t ms = 0;
    Moment moment;
    /// When set, read instead of `ms` and `moment`.
    std::function<std::int64_t()> msAt;
    std::function<Moment()> wallAt;

    FakeClock() = default;
    explicit FakeClock(std::uint32_t seedValue) : value(seedValue) {}

    std::int64_t monotonicMs() override { return msAt ? msAt() : ms; }
    std::uint32_t seed() override
    {
        ++reads;
        return value;
    }
    Moment wall() override { return wallAt ? wallAt() : moment; }

    /// A generator's reseeds, for a generator made alone.
    Random::Clock clock() { return reseedsFrom(*this); }
};

// Seeds worked out by hand from state := state * 134775813 + 1 (mod 2^32).
inline constexpr std::uint32_t kSeedNextStateZero = 649090867u;  // next draw is 0 for any n
inline constexpr std::uint32_t kSeedNextStateHalf = 2796574515u; // next state 0x80000000
inline constexpr std::uint32_t kSeedNextStateMax = 1298181734u;  // next state 0xFFFFFFFF

} // namespace kousuan::test_support
