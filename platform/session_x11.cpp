// On X11 and Wayland desktops the display connection is chosen by the
// session's environment.
#include "platform/session.h"

#include <QtGlobal>

namespace kousuan::platform {

void choosePlatform()
{
    const QByteArray platform = preferredPlatform(qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"),
                                                  qgetenv("XDG_SESSION_TYPE"), qgetenv("DISPLAY"));
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}

} // namespace kousuan::platform
