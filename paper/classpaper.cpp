/*
 * Lays out a class's records on paper in two ways. The report is one page: paintClassReport begins
 * a painter, wraps it in a Page and has the header, the table and the facts painted in turn, each
 * at heights fixed by the shared layout constants. The sheets take two steps: classReviewSheets
 * turns each pupil's answers into a PupilSheet, and paintPupilSheets adds the headings and leaves
 * pages and keys to paintHeadedSheets. Both painting functions need a device whose page layout is
 * already set.
 */
#include "paper/classpaper.h"

#include "core/random.h"
#include "paper/page.h"
#include "records/book.h"

#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

namespace kousuan::paper {

namespace {

// The report's layout in millimetres on the A4 page within its margins
// (180 x 267): 45 rows of 3.4 mm text (about 9.6 pt) leave room for the
// header above and the ten facts below.
constexpr double kTitleSize = 7;
constexpr double kInfoSize = 4;
constexpr double kTextLine = 1.4; // a text's line height, in text heights
constexpr double kInfoTop = 11;
constexpr double kSummaryTop = 17;
constexpr double kRuleTop = 24;
constexpr double kHeadTop = 25.5;
constexpr double kHeadHeight = 6;
constexpr double kHeadSize = 3.2;
constexpr double kRowsTop = kHeadTop + kHeadHeight;
constexpr double kRowHeight = 4.6;
constexpr double kRowSize = 3.4;
constexpr double kCellInset = 1;
constexpr int kRowsAtFullSize = 45; // a larger class is set smaller to stay on the page
// 31.5 + 45 x 4.6 + 2.5 = 241 mm, whatever the size of the class. Two rows of five facts then end
// near 257.5 mm, inside the page's 267.
constexpr double kFactsTop = kRowsTop + kRowsAtFullSize * kRowHeight + 2.5;
constexpr double kFactsHeadSize = 3.8;
constexpr double kFactsGridTop = kFactsTop + 6;
constexpr int kFactColumns = 5;
constexpr double kFactRowHeight = 5.5;
constexpr double kFactSize = 3.6;

const QColor kStripe(0xEE, 0xEE, 0xEE); // every other row, for the eye to follow a row across

// The table's columns, left to right; their widths fill the 180 mm.
struct Column {
    const char* title;
    double width;
    bool left; // the name reads from the left, the figures sit centred
};
// cellsOf fills its cells in this order and the two indexes below count along it, so a column
// added, moved or dropped here has to be changed there as well.
constexpr Column kColumns[] = {
    {"姓名", 27, true},     {"练习天数", 16, false},   {"练习卷数", 16, false},  {"平均答对", 16, false},
    {"最好答对", 16, false}, {"每分钟答对", 19, false}, {"达到目标", 16, false},  {"最好游戏得分", 22, false},
    {"错题数", 13, false},  {"最近练习", 19, false},
};
constexpr std::size_t kColumnCount = std::size(kColumns);
// An unpractised pupil's row says so once across the period's figures.
constexpr std::size_t kFirstPeriodColumn = 1;
// Columns 1 to 7 give way to the one note; from this column on, the cells are shown again.
constexpr std::size_t kBookColumn = 8;

// Stands for a figure that does not exist, as an average over no worksheets, so that it is not
// read as a zero.
const QString kNone = QStringLiteral("—");

QString text(const std::string& text)
{
    return QString::fromStdString(text);
}

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

// The year is left out to suit a narrow column: 4 January reads 1月4日.
QString dayText(int day)
{
    const auto date = records::DateOfDay(day);
    return QStringLiteral("%1月%2日").arg(date.month).arg(date.day);
}

using Cells = std::array<QString, kColumnCount>;

// One text for each entry of kColumns, in the same order. The two optional fields are tested
// before they are read, and the goal is answered with 是 or 否 only when there is a speed to
// compare.
Cells cellsOf(const records::ClassPupilRow& row, int goal)
{
    const bool sheets = row.worksheets > 0;
    return {
        text(row.name),
        QString::number(row.daysPractised),
        QString::number(row.worksheets),
        sheets ? oneDecimal(row.averageRight) : kNone,
        sheets ? QString::number(row.bestRight) : kNone,
        row.rightPerMinute ? oneDecimal(*row.rightPerMinute) : kNone,
        row.rightPerMinute ? (row.reachedGoal(goal) ? QStringLiteral("是") : QStringLiteral("否")) : kNone,
        row.games > 0 ? QString::number(row.bestScore) : kNone,
        QString::number(row.bookFacts),
        row.lastDay ? dayText(*row.lastDay) : kNone,
    };
}

// A text set smaller where it would not fit its width.
double fitted(Page& page, const QString& shown, double size, double width)
{
    // Measured at full size and scaled in proportion: a name needing 30 mm at size 3.4 in a 25 mm
    // cell is set at about 2.83. An empty text needs no width, so it never reaches the division.
    const double needed = page.advance(shown, size);
    return needed > width ? size * width / needed : size;
}

void paintReportHeader(Page& page, const ClassReport& report)
{
    page.text(0, 0, page.width(), kTitleSize * kTextLine, Qt::AlignHCenter | Qt::AlignTop,
              text(report.className) + QStringLiteral("　班级记录"), kTitleSize);
    page.text(0, kInfoTop, page.width(), kInfoSize * kTextLine, Qt::AlignLeft | Qt::AlignTop,
              QStringLiteral("时段：%1　　速度目标：每分钟答对 %2 题")
                  .arg(text(report.periodName))
                  .arg(report.speedGoal),
              kInfoSize);
    // Shares its line with the period and the goal: the same box, aligned to the other end.
    page.text(0, kInfoTop, page.width(), kInfoSize * kTextLine, Qt::AlignRight | Qt::AlignTop,
              QStringLiteral("日期：") + text(report.date), kInfoSize);
    const auto practised = std::count_if(report.rows.begin(), report.rows.end(),
                                         [](const records::ClassPupilRow& row) { return row.practised(); });
    const auto reached = std::count_if(report.rows.begin(), report.rows.end(),
                                       [&](const records::ClassPupilRow& row) { return row.reachedGoal(report.speedGoal); });
    // The number of rows is unsigned and count_if's result signed, so the size is cast before the
    // subtraction. With 40 rows of which 36 practised, the line says 36 and 4.
    page.text(0, kSummaryTop, page.width(), kInfoSize * kTextLine, Qt::AlignLeft | Qt::AlignTop,
              QStringLiteral("全班 %1 人：练习了 %2 人，未练习 %3 人，达到目标 %4 人")
                  .arg(report.rows.size())
                  .arg(practised)
                  .arg(static_cast<qsizetype>(report.rows.size()) - practised)
                  .arg(reached),
              kInfoSize);
    page.line(0, kRuleTop, page.width());
}

// Draws the column titles, then the rows from the top down, walking `left` across the same widths
// both times so that titles and cells line up.
void paintTable(Page& page, const ClassReport& report)
{
    double left = 0;
    for (const auto& column : kColumns) {
        const QString title = QString::fromUtf8(column.title);
        page.text(left + kCellInset, kHeadTop, column.width - 2 * kCellInset, kHeadHeight,
                  (column.left ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter, title,
                  fitted(page, title, kHeadSize, column.width - 2 * kCellInset));
        left += column.width;
    }
    page.line(0, kRowsTop, page.width());

    const int count = static_cast<int>(report.rows.size());
    // A larger class shares the height of 45 rows, 207 mm: 50 pupils get 4.14 mm each. The table
    // then ends where a class of 45 would end it, clear of the facts.
    const double rowHeight = count > kRowsAtFullSize ? kRowHeight * kRowsAtFullSize / count : kRowHeight;
    // The text shrinks with its row, from 3.4 to 3.06 mm for 50 pupils; fitted may still narrow a
    // single cell further.
    const double rowSize = kRowSize * rowHeight / kRowHeight;
    for (int n = 0; n < count; ++n) {
        const auto& row = report.rows[static_cast<std::size_t>(n)];
        const double top = kRowsTop + n * rowHeight;
        if (n % 2 == 1)
            page.fill(0, top, page.width(), rowHeight, kStripe);
        // Built for an unpractised pupil too, whose name, 错题数 and 最近练习 are still shown.
        const Cells cells = cellsOf(row, report.speedGoal);
        left = 0;
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            const auto& column = kColumns[c];
            const double width = column.width - 2 * kCellInset;
            if (!row.practised() && c >= kFirstPeriodColumn && c < kBookColumn) {
                if (c == kFirstPeriodColumn) {
                    // The note is centred over the columns it replaces, 121 mm in all, and is
                    // painted once, at the first of them.
                    double span = 0;
                    for (std::size_t s = kFirstPeriodColumn; s < kBookColumn; ++s)
                        span += kColumns[s].width;
                    page.text(left, top, span, rowHeight, Qt::AlignHCenter | Qt::AlignVCenter,
                              QStringLiteral("未练习"), rowSize);
                }
            } else {
                page.text(left + kCellInset, top, width, rowHeight,
                          (column.left ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter, cells[c],
                          fitted(page, cells[c], rowSize, width));
            }
            // Moves on past the replaced columns too, or 错题数 would slide left under the note.
            left += column.width;
        }
    }
    // Follows the last row, so a small class's table closes early. With no rows it falls on the
    // line under the titles.
    page.line(0, kRowsTop + count * rowHeight, page.width());
}

void paintFacts(Page& page, const ClassReport& report)
{
    page.text(0, kFactsTop, page.width(), kFactsHeadSize * kTextLine, Qt::AlignLeft | Qt::AlignTop,
              report.mostMissed.empty() ? QStringLiteral("全班的错题本都是空的。")
                                        : QStringLiteral("错得最多的题（错题本里有这道题的人数）："),
              kFactsHeadSize);
    const double width = page.width() / kFactColumns;
    for (std::size_t n = 0; n < report.mostMissed.size(); ++n) {
        const QString fact = text(report.mostMissed[n]);
        // Filled across, then down: the eighth fact (n = 7) goes to the third column of the second
        // row, 72 mm from the left on a 180 mm page.
        page.text((n % kFactColumns) * width, kFactsGridTop + (n / kFactColumns) * kFactRowHeight, width,
                  kFactSize * kTextLine, Qt::AlignLeft | Qt::AlignTop, fact,
                  fitted(page, fact, kFactSize, width - kCellInset));
    }
}

// The pupil's name takes the place that headingOf gives the sheet's number, at the right of both
// the sheet and its key, and is also written on the sheet's 姓名 line.
Heading pupilHeading(const PupilSheet& pupil)
{
    const QString topic = text(pupil.sheet.topic);
    const QString line = pupil.fromBook ? QStringLiteral("错题本里的题在前，其余是「%1」的题").arg(topic)
                                        : QStringLiteral("错题本是空的，这张是「%1」的练习").arg(topic);
    return {"错题练习", line.toStdString(), pupil.pupil, (QStringLiteral("答案　") + text(pupil.pupil)).toStdString(),
            pupil.pupil};
}

} // namespace

bool paintClassReport(QPagedPaintDevice& device, const ClassReport& report)
{
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    painter.setRenderHint(QPainter::Antialiasing);
    // Made only after begin: Page measures its texts against the painter's device, which is not
    // set before then.
    Page page(painter, device);
    paintReportHeader(page, report);
    paintTable(page, report);
    paintFacts(page, report);
    // The result of ending counts as well, so true means the painting was both begun and finished.
    return painter.end();
}

bool paintPupilSheets(QPagedPaintDevice& device, const std::vector<PupilSheet>& sheets)
{
    // Each sheet is copied beside its heading, in the order given. paintHeadedSheets puts a key
    // after every sheet, so a class of 40 takes 80 pages.
    std::vector<HeadedSheet> headed;
    headed.reserve(sheets.size());
    for (const auto& pupil : sheets)
        headed.push_back({pupilHeading(pupil), pupil.sheet});
    return paintHeadedSheets(device, headed);
}

std::vector<PupilSheet> classReviewSheets(const records::ClassRecords& records, Topic topic, Random& random)
{
    std::vector<PupilSheet> sheets;
    sheets.reserve(records.pupils.size());
    for (const auto& [id, name] : records.pupils) {
        const auto answers = records.answers.find(id);
        // A pupil with no answers on record is not skipped: the empty book still goes to
        // ReviewProblems, and the pupil gets a sheet like the others.
        const std::vector<records::Fact> book =
            answers == records.answers.end() ? std::vector<records::Fact>{} : records::DeriveStates(answers->second).book;
        // The same `random` serves the pupils one after another, in the order of records.pupils.
        const auto problems = records::ReviewProblems(book, random, topic);
        // An empty book clears fromBook, which makes pupilHeading say that the sheet is practice
        // of the topic. Numbers run from 1 in the pupils' order.
        sheets.push_back({name, !book.empty(),
                          Sheet{static_cast<int>(sheets.size()) + 1, TopicName(topic), {problems.begin(), problems.end()}}});
    }
    return sheets;
}

} // namespace kousuan::paper
