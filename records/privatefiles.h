#pragma once
// Pupils' names and answers are for this account only. On Windows the
// user's profile is private already, and these change nothing there: only
// group and other access is taken away, which Windows does not keep.
#include <filesystem>
#include <string>

namespace kousuan::records {

/// The path of a UTF-8 name (a narrow string on Windows would be read in
/// the ANSI code page and lose a Chinese user name).
std::filesystem::path fsPath(const std::string& utf8);

/// Creates the folder and any missing parents, each for this account only,
/// and takes group and other access from an existing folder. Returns
/// whether the folder exists.
bool makePrivateFolder(const std::string& utf8Path);

/// Takes group and other access from an existing file that has any; a
/// missing file is left missing, and what is no file is left as it is.
/// Returns false when the mode could not be changed (a file of another
/// account) or the path is no file.
bool makePrivateFile(const std::string& utf8Path);

} // namespace kousuan::records
