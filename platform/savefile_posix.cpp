#include "platform/savefile_system.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kousuan::platform::savefile {

namespace {

Failure failureOf(int error)
{
    Problem problem = Problem::Other;
    switch (error) {
    case ENOSPC:
    case EFBIG: // the file-size limit, with its signal ignored
    case EDQUOT:
        problem = Problem::Full;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        problem = Problem::Denied;
        break;
    case ENAMETOOLONG: problem = Problem::NameTooLong; break;
    case ENOENT:
    case ENOTDIR: problem = Problem::NoFolder; break;
    case EEXIST: problem = Problem::Taken; break;
    case ETXTBSY:
    case EBUSY: problem = Problem::InUse; break;
    case EISDIR: problem = Problem::IsFolder; break;
    default: break;
    }
    return {problem, QString::fromStdString(std::generic_category().message(error))};
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// The move itself reaches the disk with its folder. Past the move the old
// file is gone either way, so a folder that cannot be synced (some file
// systems refuse) is no failure of the save.
void syncFolderOf(const QByteArray& file)
{
    const qsizetype slash = file.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? file.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

std::optional<Failure> writeAndReplace(const QString& temporary, const QString& target, const QByteArray& bytes)
{
    const QByteArray temp = QFile::encodeName(temporary);
    const QByteArray dest = QFile::encodeName(target);
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return failureOf(errno);
    // A file written over keeps who may read it; where the file system has
    // no such modes (FAT) the new file's own stay.
    struct stat old {};
    if (::stat(dest.constData(), &old) == 0 && S_ISREG(old.st_mode))
        (void)::fchmod(fd, old.st_mode & 07777);
    const auto abandon = [&](int error, bool open) {
        if (open)
            ::close(fd);
        ::unlink(temp.constData());
        return failureOf(error);
    };
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0)
        return abandon(errno, true);
    if (::close(fd) != 0)
        return abandon(errno, false);
    if (::rename(temp.constData(), dest.constData()) != 0)
        return abandon(errno, false);
    syncFolderOf(dest);
    return std::nullopt;
}

void ignoreFileSizeSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace kousuan::platform::savefile
