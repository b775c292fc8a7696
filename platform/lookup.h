#pragma once
// Finding a window's numbered controls ("Label7", "edit7", "Panel7") by name.
#include <QObject>
#include <QString>

namespace kousuan::platform {

/// Names are equal when they have the same length and agree character for
/// character, the ASCII letters a-z compared as A-Z.
bool sameComponentName(QStringView a, QStringView b);

/// The first object the owner holds, in creation order, with that name; null
/// when none has it.
QObject* findComponent(const QObject& owner, QStringView name);

/// The control named prefix + n, of type T, or null.
template <typename T>
T* findNumbered(const QObject& owner, QStringView prefix, int n)
{
    return qobject_cast<T*>(findComponent(owner, prefix.toString() + QString::number(n)));
}

} // namespace kousuan::platform
