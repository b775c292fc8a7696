// Speech through a channel's name, for toolkits without announcement events.
// A screen reader speaks a name change of the object that has the focus as
// it is, with no role word; a channel without the focus is shown afresh with
// its new name, which the screen reader speaks as a notification.
#include "platform/announcer.h"

#include <QAccessibleWidget>

namespace kousuan::platform {

QAccessibleInterface* speechChannelAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("kousuan::platform::SpeechChannel"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

void SpeechChannel::say(const QString& text)
{
    if (hasFocus()) {
        // The same name twice is no change: an empty name in between makes
        // a repeated text news again, and is itself not spoken.
        setAccessibleName(QString());
        setAccessibleName(text);
        return;
    }
    // A notification is spoken when it is shown, with the name it has then;
    // a name that changes while it shows is not.
    hide();
    setAccessibleName(text);
    show();
}

void SpeechChannel::takeFocus()
{
    // Nameless as it takes the focus, so the screen reader has nothing to
    // read but its role before the first announcement cuts in.
    setAccessibleName(QString());
    show();
    setFocus(Qt::OtherFocusReason);
}

} // namespace kousuan::platform
