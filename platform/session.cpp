/*
 * Picks the Qt platform purely from its arguments; choosePlatform() reads and sets the
 * environment.
 */
#include "platform/session.h"

namespace kousuan::platform {

QByteArray preferredPlatform(const QByteArray& qpaPlatform, const QByteArray& waylandDisplay,
                             const QByteArray& sessionType, const QByteArray& x11Display)
{
    if (!qpaPlatform.isEmpty() || x11Display.isEmpty())
        return {};
    // Either sign of Wayland is enough to go on.
    if (waylandDisplay.isEmpty() && sessionType != "wayland")
        return {};
    return "xcb";
}

} // namespace kousuan::platform
