#pragma once
// Speech for pupils who use a screen reader. Each window gets a speech
// channel: a child that paints nothing and that screen readers see as a
// notification. How a channel gets its words to the screen reader depends on
// what the toolkit offers (one file per route, chosen by the build): an
// announcement event where there is one; else, in the window where the pupil
// plays, a pane named with the text that takes the focus, which a screen
// reader reads bare, and anywhere else the channel shown afresh with the text
// as its name, which is spoken with the role's name before it. The rules of
// what is said and when live in the core's SpeechRules; this service feeds it
// events and its clock, and speaks each announcement when it falls due.
#include "core/announce.h"
#include "core/clock.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class QAccessibleInterface;

namespace kousuan::platform {

/// How espeak-ng, the screen readers' Mandarin voice, talks at their default
/// rate: about a third of a second a syllable, a fifth for a comma or a full
/// stop, and some silence after.
inline constexpr SpeakingPace kScreenReaderPace{340, 200, 300};

/// How screen readers see a speech channel: as a notification. Start-up
/// installs it as an accessibility factory.
QAccessibleInterface* speechChannelAccessible(const QString& className, QObject* object);

class SpeechChannel : public QWidget {
    Q_OBJECT
public:
    explicit SpeechChannel(QWidget* window);
    /// Hands the text to screen readers.
    void say(const QString& text);
    /// Takes the focus in its window where the route speaks through it.
    void takeFocus();

private:
    // For a route that speaks through the focus: a second channel beside
    // this one, and whether the pair speaks that way.
    SpeechChannel* twin_ = nullptr;
    bool byFocus_ = false;
};

class Announcer : public QObject {
    Q_OBJECT
public:
    /// Times the rules on `clock`'s monotonic side for a screen reader that
    /// talks at `pace`.
    Announcer(ProgramClock& clock, const SpeakingPace& pace, QObject* parent = nullptr);

    /// Gives a window its own speech channel.
    void attach(QWidget* window);

    /// Feeds one event from `window` to the rules; what falls due is spoken
    /// from the event loop, through the channel of the active window, else of
    /// this one, else of any window that is shown.
    void tell(QWidget* window, const std::function<void(SpeechRules&)>& event);

    /// Lets `window`'s channel speak the way that is quickest to hear, while
    /// the window is where the pupil works; what it said before is forgotten.
    void focus(QWidget* window);

    /// The clock events are timed on.
    std::int64_t now() const { return clock_.monotonicMs(); }

    const SpeechRules& rules() const { return rules_; }

signals:
    /// An announcement as it is handed to the screen reader.
    void spoken(const QString& text);

private:
    void deliver();
    SpeechChannel* channelFor() const;

    SpeechRules rules_;
    ProgramClock& clock_;
    QTimer due_;
    std::vector<SpeechChannel*> channels_;
    QPointer<QWidget> from_;
    SpeechChannel* focused_ = nullptr; // the channel last given the focus
    std::int64_t focusedAt_ = 0;
};

} // namespace kousuan::platform
