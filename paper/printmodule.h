#pragma once
// Printing through the print dialog, in a module of its own that the program
// loads on its first print: Qt's PrintSupport and the print system's
// libraries behind it are mapped only then, not at start-up. The entry
// point below is the module's one export.
#include "paper/sheet.h"

#include <QString>

#include <vector>

class QWidget;

namespace kousuan::paper {

enum class PrintOutcome { Printed, Cancelled, NotStarted, NotSaved };

struct PrintResult {
    PrintOutcome outcome;
    QString failure; // NotSaved: the message saying which file and why
    QString file;    // Printed to a file: the PDF file written
};

// Named anew whenever its arguments change, so a module left from another
// build is refused by name instead of called wrongly.
inline constexpr char kPrintFunction[] = "kousuan_print_sheets_keyed";
/// Shows the print dialog over `parent` and prints every sheet, with the
/// keys where `keys` says, on the printer chosen there, as a job named
/// `title`. NotStarted: the printer would not start; NotSaved: a print to a
/// file could not be saved whole, and the file there before is as it was.
using PrintFunction = PrintResult (*)(QWidget* parent, const std::vector<Sheet>& sheets, KeyPlacement keys,
                                     const QString& title);

} // namespace kousuan::paper
