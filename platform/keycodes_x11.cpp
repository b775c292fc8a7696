// Under X11 and XWayland the physical key is the X key code (evdev + 8); the
// keysym changes with Shift and Num Lock, the key code does not.
#include "platform/keycodes.h"

#include "core/keys.h"

#include <QtCore/qnamespace.h>

#include <array>

namespace kousuan::platform {

namespace {

// The key codes of the keys the game reads.
constexpr quint32 kMainDigitFirst = 10; // 1..9 are 10..18, 0 is 19
constexpr quint32 kMainZero = 19;
constexpr quint32 kMainMinus = 20;
constexpr quint32 kReturn = 36;
constexpr quint32 kKeypadMinus = 82;
constexpr quint32 kKeypadEnter = 104;
constexpr std::array<quint32, 10> kKeypadDigits{90, 87, 88, 89, 83, 84, 85, 79, 80, 81};

// A keypad digit key sends its digit only with Num Lock on, when Qt reports
// the digit; with Num Lock off it is a cursor key.
int keypadCode(int qtKey)
{
    return qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9 ? vk::Numpad0 + (qtKey - Qt::Key_0) : vk::None;
}

} // namespace

int virtualKeyFromKeyCode(quint32 code, int qtKey)
{
    if (code >= kMainDigitFirst && code < kMainZero)
        return vk::Digit0 + 1 + static_cast<int>(code - kMainDigitFirst);
    if (code == kMainZero)
        return vk::Digit0;
    if (code == kMainMinus)
        return vk::OemMinus;
    if (code == kKeypadMinus)
        return vk::Subtract;
    if (code == kReturn || code == kKeypadEnter)
        return vk::Return;
    for (std::size_t d = 0; d < kKeypadDigits.size(); ++d) {
        if (code == kKeypadDigits[d])
            return keypadCode(qtKey);
    }
    return vk::None;
}

} // namespace kousuan::platform
