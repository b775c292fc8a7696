/*
 * Asks where to print through the print dialog, then paints the pages once, either on the printer
 * or into a PDF file. Both exported functions end in printPages; the one for worksheets first
 * wraps PaintSheets as a PagePainter. How it went comes back as a PrintResult.
 */
#include "paper/printmodule.h"

#include "paper/pdf.h"

#include "kousuan_print_export.h"

#include <QPrintDialog>
#include <QPrinter>

#include <type_traits>
#include <utility>

using kousuan::paper::KeyPlacement;
using kousuan::paper::PagePainter;
using kousuan::paper::PrintOutcome;
using kousuan::paper::PrintResult;
using kousuan::paper::Sheet;

namespace {

PrintResult printPages(QWidget* parent, const PagePainter& paint, const QString& title)
{
    QPrinter printer(QPrinter::HighResolution);
    // Set before the dialog opens, so that A4 and its margins are the starting choice and the
    // user's own changes come after it.
    kousuan::paper::SetUpPage(printer);
    printer.setDocName(title);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("打印"));
    dialog.setAccessibleName(dialog.windowTitle());
    // Every page is painted: a range chosen in the dialog would not be kept.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    if (dialog.exec() != QDialog::Accepted)
        return {PrintOutcome::Cancelled, {}, {}};
    // A print to a file is written by Qt's PDF writer: painted in memory
    // instead, on the pages chosen, and saved whole.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        // The printer only supplies the choices here, its file name, layout and resolution;
        // nothing is painted on it. A message back means the save failed, and it is passed on as
        // it is.
        if (auto failure = kousuan::paper::savePagesPdf(printer.outputFileName(), paint, title, printer.pageLayout(),
                                                        printer.resolution()))
            return {PrintOutcome::NotSaved, std::move(*failure), {}};
        return {PrintOutcome::Printed, {}, printer.outputFileName()};
    }
    if (!paint(printer))
        return {PrintOutcome::NotStarted, {}, {}};
    return {PrintOutcome::Printed, {}, {}};
}

} // namespace

// C linkage keeps the exported name exactly as kPrintFunction spells it, so it can be looked up by
// that text.
extern "C" KOUSUAN_PRINT_EXPORT PrintResult kousuan_print_sheets_keyed(QWidget* parent,
                                                                       const std::vector<Sheet>& sheets,
                                                                       KeyPlacement keys, const QString& title)
{
    // The lambda holds references to the caller's sheets and keys, which is enough because
    // printPages calls it before returning.
    return printPages(
        parent, [&](QPagedPaintDevice& device) { return kousuan::paper::PaintSheets(device, sheets, keys); }, title);
}

extern "C" KOUSUAN_PRINT_EXPORT PrintResult kousuan_print_pages(QWidget* parent, const PagePainter& paint,
                                                                const QString& title)
{
    return printPages(parent, paint, title);
}

// A C name carries no argument types, so looking it up would not notice a changed signature. These
// checks stop the build when a function and its pointer type in the header differ.
static_assert(std::is_same_v<decltype(&kousuan_print_sheets_keyed), kousuan::paper::PrintFunction>);
static_assert(std::is_same_v<decltype(&kousuan_print_pages), kousuan::paper::PrintPagesFunction>);
