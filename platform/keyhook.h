#pragma once
// The application-wide key hook: it sees every key-down of every window of
// the program once, before the window gets it, as a virtual-key code.
#include <QObject>

#include <functional>
#include <optional>

class QKeyEvent;

namespace kousuan::platform {

/// The virtual-key code of a key-down, by the physical key, not by the
/// character it types: Shift+1 is still the 1 key, keypad digits (Num Lock
/// on) are 96..105, both Enter keys are 13. Keys the game does not read map to
/// 0. Keys pressed with Alt, and F10, are system keys and give nothing.
std::optional<int> virtualKeyFor(const QKeyEvent& event);

/// The same by the X/Wayland key code (evdev + 8) and the Qt key, which tells
/// whether a keypad digit key types its digit (Num Lock on).
int virtualKeyFromKeyCode(quint32 keyCode, int qtKey);

/// The same where no key code is known, by the Qt key and the keypad flag.
int virtualKeyFromQtKey(int qtKey, bool keypad);

class KeyHook : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(int virtualKey)>;

    /// Installs the hook for the rest of the run; installing it again changes
    /// nothing. Needs a running QCoreApplication.
    static void install(Handler handler);
    static bool installed();

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    explicit KeyHook(Handler handler);

    /// Counts the key presses of the windows it watches. It sits on each
    /// window, after the application-wide filters: the accessibility bridge
    /// holds every press back there while a screen reader listens and
    /// delivers it again later, and only the press that gets through counts.
    class WindowKeys : public QObject {
    public:
        explicit WindowKeys(KeyHook& hook) : QObject(&hook), hook_(hook) {}

    protected:
        bool eventFilter(QObject* window, QEvent* event) override;

    private:
        KeyHook& hook_;
    };

    Handler handler_;
    WindowKeys* windowKeys_;
};

} // namespace kousuan::platform
