#pragma once
// What saveWhole needs from the system, one file per system.
#include <QByteArray>
#include <QString>

#include <optional>

namespace kousuan::platform::savefile {

enum class Problem { Full, Denied, NameTooLong, NoFolder, Taken, InUse, IsFolder, Other };

struct Failure {
    Problem problem;
    QString detail; // the system's own text
};

/// Creates `temporary` (Taken if it is there already), writes all of `bytes`
/// to it, syncs it to the disk and moves it over `target`; removes it again
/// when a step after its creation fails.
std::optional<Failure> writeAndReplace(const QString& temporary, const QString& target, const QByteArray& bytes);

/// Makes a write past the file-size limit fail rather than end the process.
void ignoreFileSizeSignal();

} // namespace kousuan::platform::savefile
