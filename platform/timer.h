#pragma once
// A timer that behaves as the program's timers always have: assigning Enabled
// or Interval the value it already has changes nothing and the running period
// goes on; a different value starts a new period; interval 0 never fires; the
// interval is an unsigned 32-bit count of milliseconds.
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace kousuan::platform {

class ErrorReporter;

class Timer : public QObject {
    Q_OBJECT
public:
    /// Created enabled with interval 1000, like a timer dropped on a form.
    /// Errors its tick handler raises go to `errors`; the timer stays on.
    Timer(ErrorReporter& errors, QObject* owner = nullptr);

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    std::uint32_t interval() const { return interval_; }
    void setInterval(std::uint32_t milliseconds);
    void setOnTimer(std::function<void()> handler);

    /// Whether a platform timer is counting down now.
    bool armed() const { return timer_.isActive(); }
    /// Milliseconds until the next tick, or -1 when not armed.
    int remainingTime() const { return timer_.remainingTime(); }

private:
    void restart();

    ErrorReporter& errors_;
    QTimer timer_;
    std::function<void()> onTimer_;
    bool enabled_ = true;
    std::uint32_t interval_ = 1000;
};

} // namespace kousuan::platform
