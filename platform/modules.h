#pragma once
// The program's loadable modules: the parts that need a large library (the
// records' SQLite, the printing of Qt's PrintSupport) are loaded once they
// are first used, after the worksheet's first paint, so that start-up
// neither maps nor binds those libraries.
#include <QString>

namespace kousuan::platform {

/// The folder the modules are in: the program's private library folder
/// when it is installed, else the program's own folder (the build tree,
/// Windows). Found from the program's own path, never from the current
/// folder or the environment.
QString moduleFolder();

/// The function `function` of the module file `file` in `folder` (empty:
/// moduleFolder()). The module stays loaded until the program ends. Throws
/// kousuan::Error naming the file and what failed.
QFunctionPointer moduleFunction(const QString& folder, const QString& file, const char* function);

} // namespace kousuan::platform
