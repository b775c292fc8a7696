#pragma once
// Pupils' names as the records keep them, and the file names made from
// them. Two names that look the same are the same pupil: a name is kept in
// Unicode's compatibility form (full-width Ｔｏｍ is Tom), without control
// or invisible format characters (a tab, a zero-width space, a right-to-left
// override), with its inner spaces folded to one.
#include <QString>

/// The longest name kept, in characters (a class's name and the pupil's
/// fit in it).
inline constexpr int kMaxNameLength = 40;

/// The name as it is kept and compared; empty when nothing is left.
QString normalizedName(const QString& typed);

/// Why a typed name cannot be kept, in words; empty when it can.
QString nameProblem(const QString& typed);

/// `names` sorted as a Chinese reader looks for them: by pinyin.
void sortNames(QStringList& names);

/// `name` made fit to be a file's name on any system: no folder separators,
/// no characters Windows refuses, no control characters, no leading dot.
QString safeFileName(const QString& name);
