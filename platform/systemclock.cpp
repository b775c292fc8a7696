/*
 * Reads the steady clock for spans, a 32-bit seed, and the local wall time.
 */
#include "platform/systemclock.h"

#include "core/random.h"

#include <QDate>
#include <QDateTime>

#include <chrono>

namespace kousuan::platform {

std::int64_t SystemClock::monotonicMs()
{
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(ticks).count();
}

std::uint32_t SystemClock::seed()
{
    return monotonicClockLow32();
}

Moment SystemClock::wall()
{
    const QDateTime now = QDateTime::currentDateTime();
    // All three fields come from one reading, so they agree even at midnight; local 1970-01-02 is
    // day 1.
    return {now.toMSecsSinceEpoch(), static_cast<int>(QDate(1970, 1, 1).daysTo(now.date())),
            now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()};
}

} // namespace kousuan::platform
