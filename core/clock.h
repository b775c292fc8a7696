#pragma once
// The program's one clock. Start-up owns it and hands it to what reads the
// time: the generators' reseeds, a game's knock-out times and the speech
// timing on its monotonic side, the records' stamps on its wall side. Tests
// hand the program a fake.
#include <cstdint>
#include <string>

namespace kousuan {

/// A point in time as the records keep it: the instant, the pupil's local
/// calendar day (days since 1970-01-01 in local time) and the local time as
/// a teacher reads it ("2026-12-15 10:33:07").
struct Moment {
    std::int64_t epochMs = 0;
    int day = 0;
    std::string local;
};

class ProgramClock {
public:
    virtual ~ProgramClock() = default;
    /// Milliseconds on the monotonic clock, from any start; never goes back.
    virtual std::int64_t monotonicMs() = 0;
    /// The low 32 bits of the monotonic clock in nanoseconds: what a
    /// generator reseeds from.
    virtual std::uint32_t seed() = 0;
    /// The wall clock now, with the local day and time.
    virtual Moment wall() = 0;
};

} // namespace kousuan
