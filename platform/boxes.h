#pragma once
// The program's modal boxes, both captioned with the application title: the
// error report (stop icon) and the plain message (no icon), each with one
// default OK button. One box is open at a time.
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <utility>

namespace kousuan::platform {

class Placement;

/// The program file's name without its directory, cut at the first ".", every
/// character after the first in lower case ("/opt/ABCDEF.EXE" gives "Abcdef").
QString titleFromFileName(const QString& path);

/// The title of the running program, the caption of every box it shows.
QString applicationTitle();

/// An error's text as reported: a "." is added when the text is not empty and
/// its last character sorts after "." (so "...)" and "..." get none).
QString withClosingDot(const QString& text);

/// Shows a box with a caption and a text and returns once it is closed.
using BoxPresenter = std::function<void(const QString& caption, const QString& text)>;

/// The error report: modal to the whole program, stop icon, one OK button,
/// centred on the primary display by `placement`.
BoxPresenter errorBoxOn(Placement& placement);

/// The plain message: modal, no icon, one default OK button, centred.
BoxPresenter messageBoxOn(Placement& placement);

/// Keeps the program's boxes to one at a time. Each box runs a loop of its
/// own, in which timers tick and keys are typed; what falls due meanwhile
/// waits for it to close.
class Boxes {
public:
    Boxes(BoxPresenter errorBox, BoxPresenter messageBox)
        : errorBox_(std::move(errorBox)), messageBox_(std::move(messageBox))
    {
    }
    Boxes(const Boxes&) = delete;
    Boxes& operator=(const Boxes&) = delete;

    bool open() const { return open_ != Kind::None; }
    bool errorOpen() const { return open_ == Kind::Error; }

    /// Shows an error report now and returns once it is closed, unless a box
    /// is open: reports never wait or stack. Returns whether it was shown.
    bool showError(const QString& caption, const QString& text);

    /// Shows a message now, or, while a box is open, from the event loop once
    /// that box and every message due before it have been closed.
    void showMessage(const QString& caption, const QString& text);

private:
    enum class Kind { None, Error, Message };
    bool present(Kind kind, const QString& caption, const QString& text);
    void showWaiting();

    BoxPresenter errorBox_;
    BoxPresenter messageBox_;
    Kind open_ = Kind::None;
    std::deque<std::pair<QString, QString>> waiting_;
    QObject context_; // for the calls posted to the event loop
};

} // namespace kousuan::platform
