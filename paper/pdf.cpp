/*
 * Turns painted pages into PDF bytes in memory and, when asked, into a file. Everything goes
 * through pdfOfPages, which gives a PagePainter a writer that is already set up; savePagesPdf
 * passes the finished bytes to platform::saveWhole. PdfOf and SavePdf are the same two steps with
 * PaintSheets as the painter.
 */
#include "paper/pdf.h"

#include "platform/savefile.h"

#include <QBuffer>
#include <QDir>
#include <QPdfWriter>

namespace kousuan::paper {

QByteArray pdfOfPages(const PagePainter& paint, const QString& title, const std::optional<QPageLayout>& layout,
                      int resolution)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Kept outside the block below, which ends the writer's life before `bytes` is read: the
    // document must be complete by then.
    bool painted = false;
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(title);
        writer.setCreator(title);
        writer.setResolution(resolution);
        if (layout)
            writer.setPageLayout(*layout);
        else
            SetUpPage(writer);
        // Comes after the resolution and the layout, since Page takes its scale and width from the
        // device when painting starts.
        painted = paint(writer);
    }
    return painted ? bytes : QByteArray();
}

std::optional<QString> savePagesPdf(const QString& path, const PagePainter& paint, const QString& title,
                                    const std::optional<QPageLayout>& layout, int resolution)
{
    // Painted before `path` is touched, so a failed painting leaves a file already there alone.
    // Empty bytes are the sign of that failure.
    const QByteArray pdf = pdfOfPages(paint, title, layout, resolution);
    if (pdf.isEmpty())
        return QStringLiteral("无法保存文件“%1”：无法生成PDF").arg(QDir::toNativeSeparators(path));
    return platform::saveWhole(path, pdf);
}

QByteArray PdfOf(const std::vector<Sheet>& sheets, KeyPlacement keys, const QString& title,
                 const std::optional<QPageLayout>& layout, int resolution)
{
    return pdfOfPages([&](QPagedPaintDevice& device) { return PaintSheets(device, sheets, keys); }, title, layout,
                      resolution);
}

std::optional<QString> SavePdf(const QString& path, const std::vector<Sheet>& sheets, KeyPlacement keys,
                               const QString& title, const std::optional<QPageLayout>& layout, int resolution)
{
    return savePagesPdf(
        path, [&](QPagedPaintDevice& device) { return PaintSheets(device, sheets, keys); }, title, layout,
        resolution);
}

} // namespace kousuan::paper
