#include "platform/keyhook.h"

#include "core/keys.h"
#include "platform/errors.h"
#include "platform/keycodes.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <array>

namespace kousuan::platform {

namespace {

// X and Wayland key codes (evdev + 8) of the keys the game reads.
constexpr quint32 kMainDigitFirst = 10; // 1..9 are 10..18, 0 is 19
constexpr quint32 kMainZero = 19;
constexpr quint32 kMainMinus = 20;
constexpr quint32 kReturn = 36;
constexpr quint32 kKeypadMinus = 82;
constexpr quint32 kKeypadEnter = 104;
constexpr std::array<quint32, 10> kKeypadDigits{90, 87, 88, 89, 83, 84, 85, 79, 80, 81};

int digitOf(int qtKey)
{
    return qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9 ? qtKey - Qt::Key_0 : -1;
}

// A keypad digit key sends its digit only with Num Lock on, when Qt reports
// the digit; with Num Lock off it is a cursor key.
int keypadCode(int qtKey)
{
    const int digit = digitOf(qtKey);
    return digit >= 0 ? vk::Numpad0 + digit : vk::None;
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

int virtualKeyFromWindowsCode(quint32 code)
{
    const int key = static_cast<int>(code);
    const bool read = key == vk::Return || key == vk::Subtract || key == vk::OemMinus
                      || (key >= vk::Digit0 && key <= vk::Digit9) || (key >= vk::Numpad0 && key <= vk::Numpad9);
    return read ? key : vk::None;
}

// Without native key codes (synthetic events, other platforms) the Qt key
// and the keypad flag tell the same apart, Shift aside.
int virtualKeyFromQtKey(int qtKey, bool keypad)
{
    if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter)
        return vk::Return;
    if (qtKey == Qt::Key_Minus)
        return keypad ? vk::Subtract : vk::OemMinus;
    const int digit = digitOf(qtKey);
    if (digit < 0)
        return vk::None;
    return (keypad ? vk::Numpad0 : vk::Digit0) + digit;
}

std::optional<int> virtualKeyFor(const QKeyEvent& event)
{
    if (event.modifiers().testFlag(Qt::AltModifier) || event.key() == Qt::Key_F10)
        return std::nullopt;
    if (const auto native = virtualKeyFromNative(event))
        return native;
    return virtualKeyFromQtKey(event.key(), event.modifiers().testFlag(Qt::KeypadModifier));
}

KeyHook::KeyHook(ErrorReporter& errors) : errors_(errors), windowKeys_(new WindowKeys(*this)) {}

KeyHook::~KeyHook()
{
    detach();
}

void KeyHook::attach(Handler handler)
{
    if (attached())
        return;
    handler_ = std::move(handler);
    QCoreApplication::instance()->installEventFilter(this);
}

void KeyHook::detach()
{
    if (!attached())
        return;
    handler_ = nullptr;
    if (auto* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool KeyHook::eventFilter(QObject* receiver, QEvent* event)
{
    // A key press travels from the window to the focus widget and on to its
    // parents; only its arrival at the window counts, so each press is seen
    // once. The window's own filter counts it (installing it again only
    // moves it to the front), after every application-wide filter has had
    // its say in this same delivery.
    if (event->type() == QEvent::KeyPress && receiver->isWindowType())
        receiver->installEventFilter(windowKeys_);
    return false;
}

bool KeyHook::WindowKeys::eventFilter(QObject* /*window*/, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    // Keys typed into an open error report are the report's own: the Enter
    // that closes it must not run (and fail) the scoring pass again.
    if (hook_.errors_.open() || !hook_.attached())
        return false;
    const auto key = virtualKeyFor(*static_cast<QKeyEvent*>(event));
    if (!key)
        return false;
    // A hook that failed keeps the key from its window.
    return !hook_.errors_.run([&] { hook_.handler_(*key); });
}

} // namespace kousuan::platform
