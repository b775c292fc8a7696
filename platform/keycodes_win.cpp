// On Windows the virtual-key code names the physical key itself, the same
// under Shift; a keypad digit key with Num Lock off reports its cursor key.
#include "platform/keycodes.h"

#include "core/keys.h"

namespace kousuan::platform {

int virtualKeyFromWindowsCode(quint32 code)
{
    const int key = static_cast<int>(code);
    const bool read = key == vk::Return || key == vk::Subtract || key == vk::OemMinus
                      || (key >= vk::Digit0 && key <= vk::Digit9) || (key >= vk::Numpad0 && key <= vk::Numpad9);
    return read ? key : vk::None;
}

} // namespace kousuan::platform
