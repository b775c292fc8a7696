// Under X11 and XWayland Qt reports the X key code as the key event's native
// scan code; its native virtual key there is a keysym.
#include "platform/keycodes.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace kousuan::platform {

std::optional<int> virtualKeyFromNative(const QKeyEvent& event)
{
    static const bool keyCodes = QGuiApplication::platformName() == QLatin1String("xcb")
                                 || QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (!keyCodes || event.nativeScanCode() == 0)
        return std::nullopt;
    return virtualKeyFromKeyCode(event.nativeScanCode(), event.key());
}

} // namespace kousuan::platform
