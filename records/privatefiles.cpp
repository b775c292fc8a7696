/*
 * Strips group and other access from files and folders, leaving the owner's bits alone. Both
 * public calls end in one helper, which checks the path's type before it changes the mode.
 */
#include "records/privatefiles.h"

#include <system_error>
#include <vector>

namespace kousuan::records {

namespace fs = std::filesystem;

namespace {

constexpr fs::perms kShared = fs::perms::group_all | fs::perms::others_all;

bool makePrivate(const fs::path& path, fs::file_type type)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A missing path reported as an error counts as success; any other error is a failure.
    if (error)
        return status.type() == fs::file_type::not_found;
    if (status.type() != type)
        return false;
    if ((status.permissions() & kShared) == fs::perms::none)
        return true;
    // Mode 0644 becomes 0600.
    fs::permissions(path, kShared, fs::perm_options::remove, error);
    return !error;
}

} // namespace

fs::path fsPath(const std::string& utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

bool makePrivateFolder(const std::string& utf8Path)
{
    const fs::path folder = fsPath(utf8Path).lexically_normal();
    std::vector<fs::path> missing;
    std::error_code error;
    // With only a present, a/b/c collects a/b/c, then a/b. A relative path ends empty; a root is
    // its own parent, hence the break.
    for (fs::path p = folder; !p.empty() && !fs::exists(p, error); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    // Made one by one, from the top, so that none is ever open to others.
    for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
        fs::create_directory(*p, error);
        makePrivate(*p, fs::file_type::directory);
    }
    // A folder that already existed is not in the list, so it is handled here.
    makePrivate(folder, fs::file_type::directory);
    return fs::is_directory(folder, error);
}

bool makePrivateFile(const std::string& utf8Path)
{
    return makePrivate(fsPath(utf8Path), fs::file_type::regular);
}

} // namespace kousuan::records
