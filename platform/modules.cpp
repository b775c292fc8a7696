#include "platform/modules.h"

#include "core/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace kousuan::platform {

QString moduleFolder()
{
    const QDir program(QCoreApplication::applicationDirPath());
    // KOUSUAN_PRIVATE_LIBDIR: the private folder, relative to the installed program.
    const QString installed = QDir::cleanPath(program.absoluteFilePath(QStringLiteral(KOUSUAN_PRIVATE_LIBDIR)));
    return QFileInfo(installed).isDir() ? installed : program.absolutePath();
}

QFunctionPointer moduleFunction(const QString& folder, const QString& file, const char* function)
{
    QLibrary module(QDir(folder.isEmpty() ? moduleFolder() : folder).absoluteFilePath(file));
    // The object only names the module: it is not unloaded when this ends.
    if (const auto found = module.resolve(function))
        return found;
    throw Error(QStringLiteral("无法载入程序文件 %1：%2").arg(file, module.errorString()).toStdString());
}

} // namespace kousuan::platform
