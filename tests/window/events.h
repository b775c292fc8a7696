#pragma once
// Running the event loop in window tests: until a condition holds (with a
// deadline far beyond any expected wait), or for a set time where a test
// checks that nothing happens.
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace kousuan::test_support {

/// Processes events for `milliseconds`, exactly (qWait sleeps in steps).
inline void spin(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

/// Processes events until `done()` holds or `timeoutMs` has passed; returns done().
template <typename Condition>
bool waitFor(Condition done, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        spin(5);
    }
}

} // namespace kousuan::test_support
