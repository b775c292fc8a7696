#include "platform/savefile.h"

#include "platform/savefile_system.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace kousuan::platform {

namespace {

using savefile::Problem;

// Names taken by another writer's new file in the same folder are passed
// over; this many in a row means something else is wrong.
constexpr int kNameTries = 16;

QString reasonOf(Problem problem)
{
    switch (problem) {
    case Problem::Full: return QStringLiteral("磁盘已满");
    case Problem::Denied: return QStringLiteral("没有写入权限");
    case Problem::NameTooLong: return QStringLiteral("文件名太长");
    case Problem::NoFolder: return QStringLiteral("文件夹不存在");
    case Problem::InUse: return QStringLiteral("文件正被其他程序使用");
    case Problem::IsFolder: return QStringLiteral("已有同名的文件夹");
    case Problem::Taken:
    case Problem::Other: break;
    }
    return QStringLiteral("写入失败");
}

// Short, so that a target whose name is near the system's limit still gets
// one, and hidden, as the file is there only while it is being written.
QString temporaryBeside(const QFileInfo& target)
{
    return target.absoluteDir().filePath(
        QStringLiteral(".kousuan-%1.tmp").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0')));
}

} // namespace

std::optional<QString> saveWhole(const QString& path, const QByteArray& bytes)
{
    QFileInfo target(path);
    if (target.isSymLink())
        target = QFileInfo(target.symLinkTarget());
    savefile::Failure failure{Problem::Other, {}};
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const auto failed = savefile::writeAndReplace(temporaryBeside(target), target.absoluteFilePath(), bytes);
        if (!failed)
            return std::nullopt;
        failure = *failed;
        if (failure.problem != Problem::Taken)
            break;
    }
    return QStringLiteral("无法保存文件“%1”：%2（系统提示：%3）")
        .arg(QDir::toNativeSeparators(path), reasonOf(failure.problem), failure.detail);
}

void keepRunningAtFileSizeLimit()
{
    savefile::ignoreFileSizeSignal();
}

} // namespace kousuan::platform
