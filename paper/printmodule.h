#pragma once
// Printing through the print dialog, in a module of its own that the program
// loads on its first print: Qt's PrintSupport and the print system's
// libraries behind it are mapped only then, not at start-up. The entry
// points below are the module's exports: the worksheets, and any pages
// painted by a function (the class's report and sheets).
#include "paper/pdf.h"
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

inline constexpr char kPrintPagesFunction[] = "kousuan_print_pages";
/// Shows the print dialog over `parent` and prints the pages `paint`
/// paints, as a job named `title`, with the outcomes of PrintFunction.
/// `paint` is called once, on a device whose page layout is set (A4 with
/// SetUpPage's margins unless the dialog chose others).
using PrintPagesFunction = PrintResult (*)(QWidget* parent, const PagePainter& paint, const QString& title);

} // namespace kousuan::paper
