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

/// The same where no native key code is known (keycodes.h), by the Qt key
/// and the keypad flag.
int virtualKeyFromQtKey(int qtKey, bool keypad);

class ErrorReporter;

/// Start-up owns the one hook and hands it to the game window, which attaches
/// its handler when it is first shown; the hook then sees every key-down of
/// the program, in any window, before that window gets it.
class KeyHook : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(int virtualKey)>;

    /// Errors the handler raises go to `errors`, and keep the key from its
    /// window. Needs a running QCoreApplication.
    explicit KeyHook(ErrorReporter& errors);
    ~KeyHook() override;

    /// Starts passing keys to `handler`; attaching while attached changes
    /// nothing.
    void attach(Handler handler);
    /// Stops passing keys on: the window that attached is going away.
    void detach();
    bool attached() const { return static_cast<bool>(handler_); }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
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

    ErrorReporter& errors_;
    Handler handler_;
    WindowKeys* windowKeys_;
};

} // namespace kousuan::platform
