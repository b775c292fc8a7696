#pragma once
// A clock for the generator's reseeds that returns a set value and counts reads.
#include "core/random.h"

#include <cstdint>

namespace kousuan::test_support {

struct FakeClock {
    std::uint32_t value = 0;
    int reads = 0;

    Random::Clock clock()
    {
        return [this] {
            ++reads;
            return value;
        };
    }
};

// Seeds worked out by hand from state := state * 134775813 + 1 (mod 2^32).
inline constexpr std::uint32_t kSeedNextStateZero = 649090867u;  // next draw is 0 for any n
inline constexpr std::uint32_t kSeedNextStateHalf = 2796574515u; // next state 0x80000000
inline constexpr std::uint32_t kSeedNextStateMax = 1298181734u;  // next state 0xFFFFFFFF

} // namespace kousuan::test_support
