#include "platform/timer.h"

#include "platform/errors.h"

#include <limits>

namespace kousuan::platform {

Timer::Timer(ErrorReporter& errors, QObject* owner) : QObject(owner), errors_(errors)
{
    timer_.setTimerType(Qt::PreciseTimer);
    // A tick that fails as the one before it did is reported once: the
    // reporter keeps that rule, with this timer as the failure's source.
    connect(&timer_, &QTimer::timeout, this, [this] { errors_.run(onTimer_, this); });
}

void Timer::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    restart();
}

void Timer::setInterval(std::uint32_t milliseconds)
{
    if (milliseconds == interval_)
        return;
    interval_ = milliseconds;
    restart();
}

void Timer::setOnTimer(std::function<void()> handler)
{
    onTimer_ = std::move(handler);
    restart();
}

void Timer::restart()
{
    timer_.stop();
    // Qt counts in signed milliseconds; a period of 2^31 ms or more (over 24
    // days) never comes round while the program runs, so it is not armed.
    constexpr auto kLongest = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
    if (enabled_ && interval_ != 0 && interval_ <= kLongest && onTimer_)
        timer_.start(static_cast<int>(interval_));
}

} // namespace kousuan::platform
