#pragma once
// The program's modal boxes: the error report every handler goes through, and
// the plain message box, both captioned with the application title.
#include <QString>

#include <functional>

namespace kousuan::platform {

/// The program file's name without its directory, cut at the first ".", every
/// character after the first in lower case ("/opt/ABCDEF.EXE" gives "Abcdef").
QString titleFromFileName(const QString& path);

/// The title of the running program, the caption of every box it shows.
QString applicationTitle();

/// An error's text as reported: a "." is added when the text is not empty and
/// its last character sorts after "." (so "...)" and "..." get none).
QString withClosingDot(const QString& text);

/// Runs a handler; an error it raises is reported and the program goes on
/// with whatever the handler had changed. Returns whether it ran through.
bool reportErrors(const std::function<void()>& handler);

/// Shows an error report: modal to the whole program, the application title
/// as caption, the stop icon and one OK button. While one is open, further
/// reports are dropped, so an error that recurs at every tick never stacks
/// boxes. Returns whether this report was shown.
bool reportError(const QString& message);

/// Whether an error report is open now. The report box runs a loop of its
/// own that the key hook does not see.
bool errorReportOpen();

/// Shows a text modally with no icon and one default OK button.
void showMessage(const QString& text);

/// Where boxes go: the real modal boxes, or a test's recorder.
using BoxPresenter = std::function<void(const QString& caption, const QString& text)>;
void setErrorPresenter(BoxPresenter presenter); // empty: the real box
void setMessagePresenter(BoxPresenter presenter);

} // namespace kousuan::platform
