// On Windows Qt reports the Windows virtual-key code (the wParam of
// WM_KEYDOWN) as the key event's native virtual key.
#include "platform/keycodes.h"

#include <QKeyEvent>

namespace kousuan::platform {

std::optional<int> virtualKeyFromNative(const QKeyEvent& event)
{
    if (event.nativeVirtualKey() == 0)
        return std::nullopt;
    return virtualKeyFromWindowsCode(event.nativeVirtualKey());
}

} // namespace kousuan::platform
