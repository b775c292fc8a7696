// AT-SPI: Orca reads a focused panel (Qt's Client role) by its name alone,
// and a notification when it is shown, which Qt reports itself.
#include "platform/speech_platform.h"

namespace kousuan::platform {

QAccessible::Role focusChannelRole()
{
    return QAccessible::Client;
}

void notifyScreenReaders(QWidget&, const QString&) {}

} // namespace kousuan::platform
