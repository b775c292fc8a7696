#include "platform/timer.h"

#include "platform/boxes.h"

#include <exception>
#include <limits>

namespace kousuan::platform {

Timer::Timer(QObject* owner) : QObject(owner)
{
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (onTimer_)
            tick();
    });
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

void Timer::tick()
{
    try {
        onTimer_();
        failure_.clear();
    } catch (const std::exception& error) {
        const QString message = QString::fromUtf8(error.what());
        if (message == failure_ || errorReportOpen())
            return; // told already, or to be told once the open report closes
        failure_ = message; // before the report: its box lets further ticks in
        reportError(message);
    }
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
