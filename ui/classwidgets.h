#pragma once
// What the class window and the teacher's dialogs share.
#include <QPushButton>
#include <QString>

#include <string>

namespace classwidgets {

/// Where a table's or a list's item keeps its pupil's id.
inline constexpr int kPupilRole = Qt::UserRole + 2;

inline QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

/// A button that Enter on a table or list never presses.
inline QPushButton* button(const QString& text, const QString& accessibleName)
{
    auto* made = new QPushButton(text);
    made->setAccessibleName(accessibleName);
    made->setAutoDefault(false);
    made->setDefault(false);
    return made;
}

} // namespace classwidgets
