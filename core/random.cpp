/*
 * Steps a linear congruential generator and supplies the clock values that reseed it.
 */
#include "core/random.h"

#include "core/clock.h"

#include <chrono>
#include <utility>

namespace kousuan {

namespace {
constexpr std::uint32_t kMultiplier = 134775813u;
}

Random::Random(Clock clock) : clock_(std::move(clock)) {}

std::uint32_t Random::draw(std::uint32_t n)
{
    state_ = state_ * kMultiplier + 1u; // wraps modulo 2^32
    // Scales the state to the range through the high half of a 64-bit product: from state 0, three
    // draws with n = 20 give 0, 0 and 17.
    return static_cast<std::uint32_t>((std::uint64_t{n} * state_) >> 32);
}

void Random::reseed()
{
    state_ = clock_();
}

std::uint32_t monotonicClockLow32()
{
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(ticks).count());
}

Random::Clock reseedsFrom(ProgramClock& clock)
{
    return [&clock] { return clock.seed(); };
}

} // namespace kousuan
