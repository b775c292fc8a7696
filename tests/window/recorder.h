#pragma once
// Records what the program's boxes would show, instead of blocking on them,
// and hands a program a fake clock.
#include "platform/boxes.h"
#include "platform/systemclock.h"
#include "tests/fake_clock.h"
#include "ui/program.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace kousuan::test_support {

struct BoxRecorder {
    QStringList errors;
    QStringList messages;
    QString caption;
    /// Runs while an error report is "open", as a pupil would act on it.
    std::function<void()> whileErrorOpen;

    platform::BoxPresenter errorBox()
    {
        return [this](const QString& c, const QString& text) {
            caption = c;
            errors << text;
            if (whileErrorOpen)
                whileErrorOpen();
        };
    }
    platform::BoxPresenter messageBox()
    {
        return [this](const QString& c, const QString& text) {
            caption = c;
            messages << text;
        };
    }
    /// A program's services with these boxes, `clock` and the modules the
    /// build made.
    ProgramServices services(std::shared_ptr<ProgramClock> clock)
    {
        return {std::move(clock), errorBox(), messageBox(), {}, QStringLiteral(KOUSUAN_TEST_MODULES), {}};
    }
    /// ...with a clock whose reseeds always read `seed`, and whose time is
    /// the system's.
    ProgramServices services(std::uint32_t seed = 0) { return services(systemTimed(seed)); }

    static std::shared_ptr<FakeClock> systemTimed(std::uint32_t seed)
    {
        auto clock = std::make_shared<FakeClock>(seed);
        auto system = std::make_shared<platform::SystemClock>();
        clock->msAt = [system] { return system->monotonicMs(); };
        clock->wallAt = [system] { return system->wall(); };
        return clock;
    }
};

} // namespace kousuan::test_support
