#pragma once
// The one way an error raised by a handler (a click, a key, a timer tick)
// reaches the pupil: the handler ends where it failed, what it had changed
// stays changed, and the error is shown in a report box.
#include "platform/boxes.h"

#include <QString>

#include <functional>
#include <map>

namespace kousuan::platform {

class ErrorReporter {
public:
    explicit ErrorReporter(Boxes& boxes) : boxes_(boxes) {}
    ErrorReporter(const ErrorReporter&) = delete;
    ErrorReporter& operator=(const ErrorReporter&) = delete;

    /// Runs a handler and reports whatever it raises. A handler that runs again
    /// and again (a timer tick) names itself as `source`: a failure the same as
    /// that source's last one is not reported again until the source has run
    /// through once, so a setting that stays wrong gives one report, not one a
    /// tick that would keep the pupil from ever reaching the field to mend it.
    /// Returns whether the handler ran through.
    bool run(const std::function<void()>& handler, const void* source = nullptr);

    /// Shows a report unless a box is open already: reports never stack. The
    /// text gets its closing dot here. Returns whether it was shown.
    bool report(const QString& message, const void* source = nullptr);

    /// Whether a report is open now. Its box runs a loop of its own, and keys
    /// typed into it are the box's, not the program's.
    bool open() const { return boxes_.errorOpen(); }

    /// Makes every source's next failure worth a report again (a new game).
    void forgetRepeats() { lastFailure_.clear(); }

private:
    Boxes& boxes_;
    std::map<const void*, QString> lastFailure_;
};

} // namespace kousuan::platform
