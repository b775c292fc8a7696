/*
 * Writes the bytes to a new file, flushes and closes it, and only then moves it over the target,
 * so a failure before the move leaves the old file as it was. Each failing step hands its Windows
 * error code to one mapping, which sorts it into a problem kind and adds the system's text. Once
 * the new file exists, failures also delete it.
 */
#include "platform/savefile_system.h"

#include <QDir>

#include <windows.h>

namespace kousuan::platform::savefile {

namespace {

// WriteFile takes a DWORD count: larger files go in pieces.
constexpr DWORD kLargestWrite = 1u << 30;

QString systemText(DWORD error)
{
    // Stays null when no message is found; LocalFree accepts null, so both outcomes share the one
    // release below.
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString result = length ? QString::fromWCharArray(text, static_cast<qsizetype>(length)).trimmed()
                            : QStringLiteral("错误 %1").arg(error);
    LocalFree(text);
    return result;
}

Failure failureOf(DWORD error)
{
    Problem problem = Problem::Other;
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
        problem = Problem::Full;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        problem = Problem::Denied;
        break;
    case ERROR_FILENAME_EXCED_RANGE: problem = Problem::NameTooLong; break;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: problem = Problem::NoFolder; break;
    // The only kind saveWhole retries, with a fresh temporary name.
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: problem = Problem::Taken; break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: problem = Problem::InUse; break;
    default: break;
    }
    return {problem, systemText(error)};
}

} // namespace

std::optional<Failure> writeAndReplace(const QString& temporary, const QString& target, const QByteArray& bytes)
{
    const std::wstring temp = QDir::toNativeSeparators(temporary).toStdWString();
    const std::wstring dest = QDir::toNativeSeparators(target).toStdWString();
    // CREATE_NEW refuses an existing name instead of emptying another writer's file; share mode 0
    // keeps others from opening this one until it is closed.
    const HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return failureOf(GetLastError());
    // Callers' GetLastError() is evaluated before this runs, so closing and deleting cannot
    // overwrite the code. An open handle must be closed first, as its share mode would block the
    // deletion.
    const auto abandon = [&](DWORD error, bool open) {
        if (open)
            CloseHandle(file);
        DeleteFileW(temp.c_str());
        return failureOf(error);
    };
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // 2.5 GiB goes as 1, 1 and 0.5 GiB; empty input skips the loop and still replaces the
        // target.
        const DWORD piece = left > kLargestWrite ? kLargestWrite : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file, data, piece, &written, nullptr))
            return abandon(GetLastError(), true);
        // A success that wrote nothing would otherwise repeat forever.
        if (written == 0)
            return abandon(ERROR_DISK_FULL, true);
        data += written;
        left -= written;
    }
    if (!FlushFileBuffers(file))
        return abandon(GetLastError(), true);
    if (!CloseHandle(file))
        return abandon(GetLastError(), false);
    if (!MoveFileExW(temp.c_str(), dest.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return abandon(GetLastError(), false);
    return std::nullopt;
}

void ignoreFileSizeSignal()
{
    // Windows has no file-size limit that ends a process.
}

} // namespace kousuan::platform::savefile
