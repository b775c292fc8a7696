/*
 * Runs one print job on a single QPrinter, which the page setup, the dialog and the painting share
 * in that order, so what is chosen in the dialog reaches the painter.
 */
#include "paper/printmodule.h"

#include "kousuan_print_export.h"

#include <QPrintDialog>
#include <QPrinter>

#include <type_traits>

using kousuan::paper::PrintOutcome;
using kousuan::paper::Sheet;

extern "C" KOUSUAN_PRINT_EXPORT PrintOutcome kousuan_print_sheets(QWidget* parent, const std::vector<Sheet>& sheets,
                                                                  const QString& title)
{
    QPrinter printer(QPrinter::HighResolution);
    kousuan::paper::SetUpPage(printer);
    printer.setDocName(title);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("打印"));
    dialog.setAccessibleName(dialog.windowTitle());
    // Every page is painted: a range chosen in the dialog would not be kept.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    // Painting is what starts the job, so a cancelled dialog returns before anything goes to the
    // printer.
    if (dialog.exec() != QDialog::Accepted)
        return PrintOutcome::Cancelled;
    return kousuan::paper::PaintSheets(printer, sheets) ? PrintOutcome::Printed : PrintOutcome::NotStarted;
}

// The function is found by name at run time, where a changed signature would go unnoticed; here it
// stops the build.
static_assert(std::is_same_v<decltype(&kousuan_print_sheets), kousuan::paper::PrintFunction>);
