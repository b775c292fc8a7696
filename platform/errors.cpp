#include "platform/errors.h"

#include <exception>

namespace kousuan::platform {

bool ErrorReporter::run(const std::function<void()>& handler, const void* source)
{
    try {
        handler();
    } catch (const std::exception& error) {
        report(QString::fromUtf8(error.what()), source);
        return false;
    }
    if (source)
        lastFailure_.erase(source);
    return true;
}

bool ErrorReporter::report(const QString& message, const void* source)
{
    // While a report is open, a failure is not recorded either: it is told
    // once that report has been closed and the failure comes back.
    if (open_)
        return false;
    if (source) {
        const auto last = lastFailure_.find(source);
        if (last != lastFailure_.end() && last->second == message)
            return false;
        lastFailure_[source] = message; // before the box: it lets further ticks in
    }
    open_ = true;
    present_(applicationTitle(), withClosingDot(message));
    open_ = false;
    return true;
}

} // namespace kousuan::platform
