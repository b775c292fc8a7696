#pragma once
// The program's one pseudo-random generator: a 32-bit linear congruential
// sequence that starts from state 0, so a run that never reseeds replays the
// same problems.
#include <cstdint>
#include <functional>

namespace kousuan {

class Random {
public:
    /// Gives the value a reseed takes: the low 32 bits of a clock.
    using Clock = std::function<std::uint32_t()>;

    explicit Random(Clock clock);

    /// Advances the state and returns a whole number r with 0 <= r < n (n >= 1).
    std::uint32_t draw(std::uint32_t n);

    /// Sets the state from the clock.
    void reseed();

    std::uint32_t state() const { return state_; }
    void setState(std::uint32_t state) { state_ = state; }

private:
    Clock clock_;
    std::uint32_t state_ = 0;
};

/// Low 32 bits of the monotonic high-resolution clock, in nanoseconds.
std::uint32_t monotonicClockLow32();

class ProgramClock;
/// Reseeds from the program's clock, which must outlive the generator.
Random::Clock reseedsFrom(ProgramClock& clock);

} // namespace kousuan
