#include "platform/announcer.h"

#include <QAccessible>
#include <QApplication>
#include <QLoggingCategory>

#include <algorithm>

namespace kousuan::platform {

// Each announcement as it is handed out, on the announcer's own clock
// (QT_LOGGING_RULES="kousuan.speech.debug=true"): the tests judge the
// ceiling by it, since a screen reader notes an announcement only when it
// gets round to it.
Q_LOGGING_CATEGORY(lcSpeech, "kousuan.speech", QtWarningMsg)

SpeechChannel::SpeechChannel(QWidget* window) : QWidget(window)
{
    setObjectName(QStringLiteral("speech"));
    // One pixel in the corner, painting nothing, taking no clicks or focus:
    // nothing a pupil sees or does changes. Made after the window's own
    // controls, it comes after them for screen readers too.
    setGeometry(0, 0, 1, 1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

Announcer::Announcer(ProgramClock& clock, const SpeakingPace& pace, QObject* parent)
    : QObject(parent), rules_(pace), clock_(clock)
{
    due_.setSingleShot(true);
    connect(&due_, &QTimer::timeout, this, &Announcer::deliver);
}

void Announcer::attach(QWidget* window)
{
    channels_.push_back(new SpeechChannel(window));
}

void Announcer::focus(QWidget* window)
{
    for (auto* channel : channels_) {
        if (channel->window() == window) {
            channel->takeFocus();
            focused_ = channel;
            focusedAt_ = clock_.monotonicMs();
        }
    }
}

void Announcer::tell(QWidget* window, const std::function<void(SpeechRules&)>& event)
{
    event(rules_);
    from_ = window;
    // What one handler queues is merged before it is spoken.
    if (const auto due = rules_.nextDue())
        due_.start(static_cast<int>(std::max<std::int64_t>(0, *due - clock_.monotonicMs())));
}

SpeechChannel* Announcer::channelFor() const
{
    // A window activated a moment ago may not be active yet: its focused
    // channel speaks once it is, so the window's own title does not cut
    // short what another window's channel said meanwhile.
    constexpr std::int64_t kActivationMs = 1000;
    if (focused_ && focused_->window()->isVisible()
        && (focused_->window()->isActiveWindow() || clock_.monotonicMs() - focusedAt_ < kActivationMs))
        return focused_;
    const auto inWindow = [this](const QWidget* window) -> SpeechChannel* {
        for (auto* channel : channels_) {
            if (window && channel->window() == window && window->isVisible())
                return channel;
        }
        return nullptr;
    };
    if (auto* channel = inWindow(QApplication::activeWindow()))
        return channel;
    if (auto* channel = inWindow(from_ ? from_->window() : nullptr))
        return channel;
    for (auto* channel : channels_) {
        if (channel->window()->isVisible())
            return channel;
    }
    return nullptr;
}

void Announcer::deliver()
{
    const std::int64_t now = clock_.monotonicMs();
    if (const auto text = rules_.take(now)) {
        const QString spokenText = QString::fromStdString(*text);
        qCDebug(lcSpeech, "said at %lld ms: %s", static_cast<long long>(now), qUtf8Printable(spokenText));
        // Without a screen reader listening nobody would hear it.
        if (auto* channel = QAccessible::isActive() ? channelFor() : nullptr)
            channel->say(spokenText);
        emit spoken(spokenText);
    }
    if (const auto due = rules_.nextDue())
        due_.start(static_cast<int>(std::max<std::int64_t>(0, *due - now)));
}

} // namespace kousuan::platform
