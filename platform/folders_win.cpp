/*
 * Looks the folder up in the environment on each call.
 */
#include "platform/folders.h"

#include <QDir>

namespace kousuan::platform {

QString systemConfigFolder()
{
    const QString folder = qEnvironmentVariable("PROGRAMDATA");
    // An unset variable reads as empty too; Qt paths use "/".
    return folder.isEmpty() ? QStringLiteral("C:/ProgramData") : QDir::fromNativeSeparators(folder);
}

} // namespace kousuan::platform
