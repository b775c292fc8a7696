// The class window's paper and files: the class report and the whole
// class's 错题练习, printed or saved as PDF, and the table as CSV.
#include "ui/classwindow.h"

#include "core/error.h"
#include "core/random.h"
#include "paper/classpaper.h"
#include "paper/pdf.h"
#include "paper/sheet.h"
#include "platform/announcer.h"
#include "platform/savefile.h"
#include "records/book.h"
#include "service/names.h"
#include "ui/classwidgets.h"
#include "ui/recordswindow.h"

#include <QCollator>
#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

using namespace kousuan;
using namespace classwidgets;

// The day comes from the context's today(), turned from a day number into a calendar date, so
// paper and file names go by the same day that exportCsv passes on.
QString ClassWindow::dateText(const char* format) const
{
    const records::CivilDate date = records::dateOfDay(context_.today());
    return QDate(date.year, date.month, date.day).toString(QString::fromLatin1(format));
}

// A snapshot of what the window shows now: the class name from the records, the period and goal
// from their widgets, the rows in the table's order. The callers here check loaded() first.
paper::ClassReport ClassWindow::report() const
{
    paper::ClassReport report;
    report.className = records_.className;
    report.periodName = period_->currentText().toStdString();
    report.date = dateText("yyyy年M月d日").toStdString();
    report.speedGoal = goal_->value();
    // In the order the table shows them.
    for (int row = 0; row < table_->rowCount(); ++row) {
        // The pupil's id is kept in the Name cell, so it moves with the row when the table is
        // sorted. Each row needs an item there, as item() gives null for a cell never set.
        const qint64 id = table_->item(row, Name)->data(kPupilRole).toLongLong();
        // With table rows sorted to ids 7, 2, 5 and rows_ holding 2, 5, 7, the report gets 7, 2,
        // 5. An id that rows_ lacks adds no row.
        for (const auto& pupil : rows_)
            if (pupil.pupil == id)
                report.rows.push_back(pupil);
    }
    report.mostMissed = records::mostMissedInWords(records::classFacts(records_));
    return report;
}

QString ClassWindow::suggestedPath(const QString& name) const
{
    // Class 三年二班 and name 报告.pdf give 三年二班_报告.pdf. Both parts go in by one arg() call, so a "%2"
    // inside the class name is not taken for a place to fill.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(safeFileName(QStringLiteral("%1_%2").arg(q(records_.className), name)));
}

void ClassWindow::printReport()
{
    if (!loaded())
        return;
    // Built before the dialog opens and captured by copy, so sorting or reloading the table
    // meanwhile cannot change the pages.
    const paper::ClassReport shownReport = report();
    context_.printPages(
        this, [shownReport](QPagedPaintDevice& device) { return paper::paintClassReport(device, shownReport); },
        QStringLiteral("%1班级报告").arg(q(records_.className)));
}

void ClassWindow::saveReportPdf()
{
    if (!loaded())
        return;
    const paper::ClassReport shownReport = report();
    savePdf(QStringLiteral("班级报告_%1.pdf").arg(dateText("yyyy-MM-dd")),
            [shownReport](QPagedPaintDevice& device) { return paper::paintClassReport(device, shownReport); });
}

void ClassWindow::printReviewSheets()
{
    if (!loaded())
        return;
    // Dealt once, outside the paint function, so painting again gives the same problems.
    // context_.random starts as null and must be set before this.
    const auto sheets = paper::classReviewSheets(records_, context_.topic(), *context_.random);
    context_.printPages(
        this, [sheets](QPagedPaintDevice& device) { return paper::paintPupilSheets(device, sheets); },
        QStringLiteral("%1全班错题").arg(q(records_.className)));
}

void ClassWindow::saveReviewPdf()
{
    if (!loaded())
        return;
    const auto sheets = paper::classReviewSheets(records_, context_.topic(), *context_.random);
    savePdf(QStringLiteral("全班错题_%1.pdf").arg(dateText("yyyy-MM-dd")),
            [sheets](QPagedPaintDevice& device) { return paper::paintPupilSheets(device, sheets); });
}

void ClassWindow::savePdf(const QString& name, const std::function<bool(QPagedPaintDevice&)>& paint)
{
    QString path = context_.askSaveFile(this, suggestedPath(name), QStringLiteral("保存为PDF"),
                                        QStringLiteral("PDF 文件 (*.pdf)"));
    // An empty path means the teacher cancelled: nothing is written and nothing is told.
    if (path.isEmpty())
        return;
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    // Painted in memory and written whole: a full disk leaves the old file.
    const auto failure = paper::savePagesPdf(path, paint, QFileInfo(path).completeBaseName());
    context_.notice(failure ? *failure
                            : QStringLiteral("已保存到：%1")
                                  .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
}

void ClassWindow::exportCsv()
{
    if (!loaded())
        return;
    // classCsvName is already given the class name, so suggestedPath, which puts that name in
    // front, is not used here.
    const QString suggested =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(safeFileName(q(records::classCsvName(records_.className, context_.today()))));
    const QString path =
        context_.askSaveFile(this, suggested, QStringLiteral("导出CSV"), QStringLiteral("CSV 表格 (*.csv)"));
    if (path.isEmpty())
        return;
    // In the table's order, as the teacher sees it.
    const paper::ClassReport shownReport = report();
    if (const auto failure = platform::saveWhole(
            path, QByteArray::fromStdString(records::classCsv(shownReport.rows, goal_->value()))))
        context_.notice(*failure);
}

