#include "records/csv.h"

#include <string_view>

namespace kousuan::records {

void appendCsvField(std::string& out, const std::string& field)
{
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// A name a pupil typed could start like a formula ("=1+1"); a spreadsheet
// must show it as text, not run it.
void appendCsvText(std::string& out, const std::string& field)
{
    if (!field.empty() && std::string_view("=+-@\t\r").find(field[0]) != std::string_view::npos)
        appendCsvField(out, "'" + field);
    else
        appendCsvField(out, field);
}

} // namespace kousuan::records
