// Speech through the focus, for toolkits without announcement events. A
// screen reader reads the object that takes the focus at once, cutting short
// what it was saying, and a plain pane by its name alone, with no role word.
// So a window where the pupil works gets two such panes; each announcement
// names the one without the focus and hands the focus to it. (Name and
// description changes of the focused object would be the plainer way, but
// this toolkit sends them without the new text and the screen reader then
// takes every one for the same.) A channel anywhere else is shown afresh
// with its new name, which the screen reader speaks as a notification, role
// word first, where the window system's screen readers hear of it.
#include "platform/announcer.h"
#include "platform/speech_platform.h"

#include <QAccessibleWidget>

namespace kousuan::platform {

namespace {

const char kByFocus[] = "speaksByFocus";

class ChannelAccessible : public QAccessibleWidget {
public:
    explicit ChannelAccessible(QWidget* channel) : QAccessibleWidget(channel) {}
    QAccessible::Role role() const override
    {
        return widget()->property(kByFocus).toBool() ? focusChannelRole() : QAccessible::Notification;
    }
};

} // namespace

QAccessibleInterface* speechChannelAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("kousuan::platform::SpeechChannel"))
        return new ChannelAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

void SpeechChannel::say(const QString& text)
{
    if (byFocus_) {
        // While the window is still being activated the focus lands there
        // with it, and the screen reader reads the name then.
        SpeechChannel* next = window()->focusWidget() == this ? twin_ : this;
        next->setAccessibleName(text);
        next->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A notification is spoken when it is shown, with the name it has then;
    // a name that changes while it shows is not.
    hide();
    setAccessibleName(text);
    show();
    notifyScreenReaders(*this, text);
}

void SpeechChannel::takeFocus()
{
    if (!twin_) {
        setProperty(kByFocus, true);
        twin_ = new SpeechChannel(window());
        twin_->setProperty(kByFocus, true);
        twin_->byFocus_ = true;
        twin_->twin_ = this;
        byFocus_ = true;
    }
    for (auto* channel : {this, twin_}) {
        channel->setAccessibleName(QString());
        channel->show();
    }
    // Nameless as it takes the focus, so the screen reader reads nothing of
    // it until the first announcement.
    setFocus(Qt::OtherFocusReason);
}

} // namespace kousuan::platform
