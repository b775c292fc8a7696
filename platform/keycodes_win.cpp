// On Windows the key event's native virtual key is the Windows virtual-key
// code itself (the wParam of WM_KEYDOWN), the same under Shift; a keypad
// digit key with Num Lock off reports its cursor key.
#include "platform/keycodes.h"
#include "platform/keyhook.h"

#include <QKeyEvent>

namespace kousuan::platform {

std::optional<int> virtualKeyFromNative(const QKeyEvent& event)
{
    if (event.nativeVirtualKey() == 0)
        return std::nullopt;
    return virtualKeyFromWindowsCode(event.nativeVirtualKey());
}

} // namespace kousuan::platform
