#pragma once
// The program's modal boxes, both captioned with the application title: the
// error report (stop icon) and the plain message (no icon), each with one
// default OK button.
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

/// Shows a box with a caption and a text and returns once it is closed.
using BoxPresenter = std::function<void(const QString& caption, const QString& text)>;

/// The error report: modal to the whole program, stop icon, one OK button.
void showErrorBox(const QString& caption, const QString& text);

/// The plain message: modal, no icon, one default OK button.
void showMessageBox(const QString& caption, const QString& text);

} // namespace kousuan::platform
