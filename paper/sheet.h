#pragma once
// A worksheet on paper: A4 portrait, the title, lines for name, date and time
// taken, the topic and the problems in three columns of ten, each with a
// blank after "="; then its answer key on the next page, the same sheet with
// the answers filled in and the same sheet number.
#include <string>
#include <vector>

class QPagedPaintDevice;

namespace kousuan::paper {

inline constexpr int kProblemsPerSheet = 30;

struct Sheet {
    int number = 1;
    std::string topic;                 // as named in the menu
    std::vector<std::string> problems; // at most kProblemsPerSheet, in order
};

/// Cuts a list of problems into sheets of thirty, numbered from 1.
std::vector<Sheet> SheetsOf(const std::vector<std::string>& problems, const std::string& topic);

/// Sets A4 portrait and the margins the layout expects.
void SetUpPage(QPagedPaintDevice& device);

/// Paints every sheet followed by its key, two pages a sheet, on a device
/// that SetUpPage has prepared. Returns false when the device cannot be
/// painted on (a printer that would not start, a file that cannot be written).
bool PaintSheets(QPagedPaintDevice& device, const std::vector<Sheet>& sheets);

} // namespace kousuan::paper
