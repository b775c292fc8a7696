#pragma once
// What the window system's screen readers need of the speech channels beyond
// what the toolkit gives them, for the route that speaks through the focus
// (speech_focus.cpp). One file per window system: speech_x11.cpp,
// speech_win.cpp.
#include <QAccessible>
#include <QString>

class QWidget;

namespace kousuan::platform {

/// The role of a channel that speaks by taking the focus: one that the
/// window system's screen readers read by its name alone, with no role word.
QAccessible::Role focusChannelRole();

/// Hands an announcement of a channel that does not take the focus to the
/// window system's own notification route, where the toolkit's events do not
/// reach screen readers; does nothing where they do.
void notifyScreenReaders(QWidget& channel, const QString& text);

} // namespace kousuan::platform
