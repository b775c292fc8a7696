#pragma once
// The system's clocks, as the program reads them.
#include "core/clock.h"

namespace kousuan::platform {

class SystemClock final : public ProgramClock {
public:
    std::int64_t monotonicMs() override;
    std::uint32_t seed() override;
    /// The local day and time in the system's time zone.
    Moment wall() override;
};

} // namespace kousuan::platform
