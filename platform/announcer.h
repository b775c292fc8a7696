#pragma once
// Speech for pupils who use a screen reader. Each window gets a speech
// channel: a child that paints nothing and that screen readers see as a
// notification. An announcement names it and shows it, which a screen reader
// speaks wherever the focus is. The rules of what is said and when live in
// the core's Speech; this service feeds it events and its clock, and speaks
// each announcement when it falls due.
#include "core/announce.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class QAccessibleInterface;

namespace kousuan::platform {

/// How screen readers see a speech channel: as a notification. Start-up
/// installs it as an accessibility factory.
QAccessibleInterface* speechChannelAccessible(const QString& className, QObject* object);

class SpeechChannel : public QWidget {
    Q_OBJECT
public:
    explicit SpeechChannel(QWidget* window);
    /// Names the channel with the text and shows it afresh.
    void say(const QString& text);
};

class Announcer : public QObject {
    Q_OBJECT
public:
    explicit Announcer(QObject* parent = nullptr);

    /// Gives a window its own speech channel.
    void attach(QWidget* window);

    /// Feeds one event from `window` to the rules; what falls due is spoken
    /// from the event loop, through the channel of the active window, else of
    /// this one, else of any window that is shown.
    void tell(QWidget* window, const std::function<void(Speech&)>& event);

    const Speech& rules() const { return speech_; }

signals:
    /// An announcement as it is handed to the screen reader.
    void spoken(const QString& text);

private:
    void deliver();
    SpeechChannel* channelFor() const;

    Speech speech_;
    QElapsedTimer clock_;
    QTimer due_;
    std::vector<SpeechChannel*> channels_;
    QPointer<QWidget> from_;
};

} // namespace kousuan::platform
