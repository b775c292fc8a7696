#include "platform/errors.h"

#include <exception>

namespace kousuan::platform {

namespace {

// What the pupil reads when a handler raised something that carries no text.
constexpr char16_t kUnknownError[] = u"未知错误";

} // namespace

bool ErrorReporter::run(const std::function<void()>& handler, const void* source)
{
    try {
        handler();
    } catch (const std::exception& error) {
        report(QString::fromUtf8(error.what()), source);
        return false;
    } catch (...) {
        report(QString::fromUtf16(kUnknownError), source);
        return false;
    }
    if (source)
        lastFailure_.erase(source);
    return true;
}

bool ErrorReporter::report(const QString& message, const void* source)
{
    // While a box is open, a failure is not recorded either: it is told
    // once that box has been closed and the failure comes back.
    if (boxes_.open())
        return false;
    if (source) {
        const auto last = lastFailure_.find(source);
        if (last != lastFailure_.end() && last->second == message)
            return false;
        lastFailure_[source] = message; // before the box: it lets further ticks in
    }
    return boxes_.showError(applicationTitle(), withClosingDot(message));
}

} // namespace kousuan::platform
