#pragma once
// A timer that behaves as the program's timers always have: assigning Enabled
// or Interval the value it already has changes nothing and the running period
// goes on; a different value starts a new period; interval 0 never fires; the
// interval is an unsigned 32-bit count of milliseconds.
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace kousuan::platform {

class Timer : public QObject {
    Q_OBJECT
public:
    /// Created enabled with interval 1000, like a timer dropped on a form.
    explicit Timer(QObject* owner = nullptr);

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    std::uint32_t interval() const { return interval_; }
    void setInterval(std::uint32_t milliseconds);
    /// The tick handler; errors it raises are reported and the timer stays
    /// on. A tick that fails as the one before it did is not reported again,
    /// so a setting that stays wrong gives one report, not one a tick that
    /// would keep the pupil from ever reaching the field to mend it.
    void setOnTimer(std::function<void()> handler);

    /// Forgets the last failure, so the next one is reported again.
    void forgetFailure() { failure_.clear(); }

    /// Whether a platform timer is counting down now.
    bool armed() const { return timer_.isActive(); }

private:
    void restart();
    void tick();

    QTimer timer_;
    std::function<void()> onTimer_;
    QString failure_; // the message of the last tick if it failed
    bool enabled_ = true;
    std::uint32_t interval_ = 1000;
};

} // namespace kousuan::platform
