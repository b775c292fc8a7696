/*
 * Answers with a fixed path, reading no environment and not checking that it exists.
 */
#include "platform/folders.h"

namespace kousuan::platform {

QString systemConfigFolder()
{
    return QStringLiteral("/etc");
}

} // namespace kousuan::platform
