// Windows has one display connection, Qt's windows platform. The X11 and
// Wayland variables that Wine passes on from the host mean nothing here.
#include "platform/session.h"

namespace kousuan::platform {

void choosePlatform() {}

} // namespace kousuan::platform
