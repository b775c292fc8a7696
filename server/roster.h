#pragma once
// A class list as a teacher saves it from WPS or Excel, read into names.

#include <string>
#include <string_view>
#include <vector>

struct RosterProblem {
    enum class Kind {
        Blank,        // no name in the row
        Duplicate,    // the same name as an earlier row
        TooLong,      // more than kMaxNameLength characters
        BadCharacter, // a control character (a tab, a line break) in the name
        Unreadable,   // neither UTF-8 nor GBK; nothing was read
    };
    int row;          // as the spreadsheet shows it: 1-based, the header counted
    Kind kind;
    std::string text; // the name as it stood in the file (UTF-8)
};

struct RosterReport {
    std::vector<std::string> names;     // in file order, each once, UTF-8
    std::vector<RosterProblem> problems;
    std::string encoding;               // "UTF-8" or "GBK"
};

// Names are counted in Unicode code points.
inline constexpr int kMaxNameLength = 32;

/// Reads a CSV class list (comma, tab or semicolon separated; UTF-8 with or
/// without a byte-order mark, or GBK): one name a row, from the column headed
/// 姓名 if the first row has one, else from the first column. Every row that
/// gives no name is reported, none dropped silently.
RosterReport readRoster(std::string_view bytes);

struct RosterDiff {
    std::vector<std::string> added;   // in the file, not yet in the class
    std::vector<std::string> missing; // in the class, not in the file (kept)
};

/// What a roster file would change in a class: names to add, and names the
/// file no longer has (nobody is deleted for that).
RosterDiff diffRoster(const std::vector<std::string>& existing, const std::vector<std::string>& incoming);
