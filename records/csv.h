#pragma once
// CSV fields as the exports write them: quoted where they need it, and a
// text that a spreadsheet would run as a formula kept as text.
#include <string>

namespace kousuan::records {

/// Appends `field`, quoted (with its quotes doubled) when it holds a comma,
/// a quote or a line end.
void appendCsvField(std::string& out, const std::string& field);

/// Appends a text a person typed (a name): as appendCsvField, with a leading
/// "'" when it starts like a formula ("=1+1", "+", "-", "@", a tab).
void appendCsvText(std::string& out, const std::string& field);

} // namespace kousuan::records
