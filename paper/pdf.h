#pragma once
// Sheets as a PDF file, saved whole or not at all: painted in memory, then
// written by platform::saveWhole. 保存为PDF… and a print to a file both
// come here, since Qt's PDF writer empties its file first and reports no
// failed write.
#include "paper/sheet.h"

#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QPagedPaintDevice;

namespace kousuan::paper {

/// QPdfWriter's own resolution in dots an inch.
inline constexpr int kPdfResolution = 1200;

/// The sheets, with their keys where `keys` says, as a PDF document titled
/// `title`, on pages as `layout` (SetUpPage's when none); empty if not painted.
QByteArray PdfOf(const std::vector<Sheet>& sheets, KeyPlacement keys, const QString& title,
                 const std::optional<QPageLayout>& layout = std::nullopt, int resolution = kPdfResolution);

/// Saves PdfOf() to `path` whole or not at all. Returns, when it could not,
/// the one message for the pupil saying which file and why.
std::optional<QString> SavePdf(const QString& path, const std::vector<Sheet>& sheets, KeyPlacement keys,
                               const QString& title,
                               const std::optional<QPageLayout>& layout = std::nullopt,
                               int resolution = kPdfResolution);

/// Paints its pages on a device whose page layout is already set; false
/// when the device cannot be painted on.
using PagePainter = std::function<bool(QPagedPaintDevice&)>;

/// The pages `paint` paints, as a PDF document titled `title`, on pages as
/// `layout` (SetUpPage's when none); empty if not painted. Touches no file
/// and no widget: it may run off the GUI thread.
QByteArray pdfOfPages(const PagePainter& paint, const QString& title,
                      const std::optional<QPageLayout>& layout = std::nullopt, int resolution = kPdfResolution);

/// Saves pdfOfPages() to `path` whole or not at all, as SavePdf does.
std::optional<QString> savePagesPdf(const QString& path, const PagePainter& paint, const QString& title,
                                    const std::optional<QPageLayout>& layout = std::nullopt,
                                    int resolution = kPdfResolution);

} // namespace kousuan::paper
