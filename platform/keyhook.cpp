#include "platform/keyhook.h"

#include "core/keys.h"
#include "platform/errors.h"
#include "platform/keycodes.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace kousuan::platform {

namespace {

int digitOf(int qtKey)
{
    return qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9 ? qtKey - Qt::Key_0 : -1;
}

} // namespace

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
