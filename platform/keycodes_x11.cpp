// Under X11 and XWayland the physical key is the X key code (evdev + 8),
// which Qt reports as the native scan code; the native virtual key there is
// a keysym, which changes with Shift and Num Lock.
#include "platform/keycodes.h"
#include "platform/keyhook.h"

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
