// Speech through announcement events: a screen reader speaks the text as it
// is, wherever the focus is, with no role word.
#include "platform/announcer.h"

#include <QAccessibleAnnouncementEvent>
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
    // The rules already keep announcements from cutting each other short and
    // answer the pupil's keys, which silence the screen reader anyway: each
    // one may take the floor at once.
    QAccessibleAnnouncementEvent event(this, text);
    event.setPoliteness(QAccessible::AnnouncementPoliteness::Assertive);
    QAccessible::updateAccessibility(&event);
}

void SpeechChannel::takeFocus()
{
    // Announcements reach the screen reader wherever the focus is.
}

} // namespace kousuan::platform
