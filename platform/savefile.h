#pragma once
// Saving a file whole or not at all. Qt's QSaveFile told a failed write as a
// success and then moved the empty file it had over the old one (on a full
// disk, in Qt 6.4), so the program writes its files through this instead,
// checking every step. What talks to the system is per system:
// savefile_posix.cpp, savefile_win.cpp.
#include <QByteArray>
#include <QString>

#include <optional>

namespace kousuan::platform {

/// Writes `bytes` to `path` whole or not at all: to a new file beside it,
/// synced to the disk and only then moved over `path` (a link is followed).
/// On any failure `path` is as it was and the new file is gone. Returns the
/// failure as one message for the pupil, in Chinese, naming the file and
/// why, with the system's own text as a detail.
std::optional<QString> saveWhole(const QString& path, const QByteArray& bytes);

/// Turns a write past the file-size limit into a failed write (reported as
/// a full disk) instead of the end of the program. Start-up calls it once.
void keepRunningAtFileSizeLimit();

} // namespace kousuan::platform
