#include "paper/sheet.h"

#include "core/problem.h"
#include "paper/page.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace kousuan::paper {

namespace {

const char* const kTitle = "小学整数加减练习";

// The layout in millimetres on the A4 page within its margins (180 x 267).
constexpr double kMargin = 15;
constexpr double kPageHeight = 267;
constexpr double kTitleSize = 9;   // text heights: 9 mm is about 26 pt
constexpr double kInfoSize = 5;
constexpr double kInfoTop = 14;
constexpr double kLinesTop = 24;
constexpr double kRuleTop = 35;
constexpr double kGridTop = 44;
constexpr double kBlankGap = 1.5;
constexpr double kTextLine = 1.4;  // a text's line height, in text heights
constexpr double kBlankBelow = 1.25; // where a blank's line runs, in text heights

// The problems' grid, by how many a sheet holds: the first row that takes
// them all. Thirty are large enough for a first grader's eye; a hundred
// still leave each answer a blank as long as the problem.
struct Grid {
    int upTo;
    int columns;
    int rows;
    double rowHeight;
    double textSize;
    double problemWidth; // the text ends at its right edge, "=" last
    double blankWidth;
};
constexpr Grid kGrids[] = {
    {30, 3, 10, 22, 8, 31, 22},
    {50, 4, 13, 17, 7, 26, 16},
    {kMaxProblemsPerSheet, 4, 25, 8.8, 5.5, 22, 19},
};

// The header's boxes and lines to write in, left to right; each takes a
// share of what its label leaves of the width.
struct Field {
    const char* label;
    int share;
    bool boxed; // a box for the class and the teacher's score, a line for the rest
    bool named; // where a sheet printed for one pupil has the name written in
};
constexpr Field kFields[] = {
    {"班级：", 3, true, false}, {"姓名：", 5, false, true}, {"日期：", 4, false, false},
    {"用时：", 3, false, false}, {"得分：", 3, true, false},
};
constexpr double kNameInset = 2; // the written name's start on its line
constexpr double kFieldGap = 3;
constexpr double kLabelGap = 0.5;
constexpr double kBoxAbove = 1.5; // a box reaches this far above its label and below its line
constexpr double kInfoGap = 5;    // at least this between the two ends of the line under the title

// The keys at the end: one block a sheet, its answers in the sheet's own
// columns and order, under its number, as many blocks to a page as fit.
constexpr double kKeysTop = kRuleTop + 4;
constexpr double kKeyLabelSize = 4;
constexpr double kKeyLabelHeight = 6.5;
constexpr double kKeyTextSize = 3.2;
constexpr double kKeyRowHeight = 4.2;
constexpr double kKeyColumnWidth = 19;
constexpr double kKeyProblemWidth = 12;
constexpr double kKeyAnswerGap = 1;
constexpr double kBlockGap = 4.5;
constexpr double kSlack = 0.5; // a device's width in whole pixels may fall short of 180 mm

const QColor kAnswerInk(0xB0, 0, 0); // the key's answers stand out from the problems

const Grid& gridFor(const Sheet& sheet)
{
    for (const auto& grid : kGrids)
        if (static_cast<int>(sheet.problems.size()) <= grid.upTo)
            return grid;
    return kGrids[std::size(kGrids) - 1];
}

int shownCount(const Sheet& sheet)
{
    return std::min<int>(static_cast<int>(sheet.problems.size()), kMaxProblemsPerSheet);
}

QString number(const Sheet& sheet)
{
    return QStringLiteral("第 %1 张").arg(sheet.number);
}

QString text(const std::string& text)
{
    return QString::fromStdString(text);
}

QString topicLine(const Sheet& sheet)
{
    return QStringLiteral("题型：") + text(sheet.topic);
}

// The line under the title holds both its ends: a long one is set smaller.
void paintTitle(Page& page, const QString& title, const QString& left, const QString& right, const QColor& rightInk)
{
    page.text(0, 0, page.width(), kTitleSize * kTextLine, Qt::AlignHCenter | Qt::AlignTop, title, kTitleSize);
    double size = kInfoSize;
    const double needed = page.advance(left, kInfoSize) + page.advance(right, kInfoSize) + kInfoGap;
    if (needed > page.width())
        size *= page.width() / needed;
    page.text(0, kInfoTop, page.width(), kInfoSize * kTextLine, Qt::AlignLeft | Qt::AlignTop, left, size);
    page.text(0, kInfoTop, page.width(), kInfoSize * kTextLine, Qt::AlignRight | Qt::AlignTop, right, size,
              rightInk);
}

void paintFields(Page& page, const QString& name)
{
    double labels = 0;
    int shares = 0;
    for (const auto& field : kFields) {
        labels += page.advance(QString::fromUtf8(field.label), kInfoSize) + kLabelGap;
        shares += field.share;
    }
    const double free = page.width() - labels - kFieldGap * (std::size(kFields) - 1);
    const double lineTop = kLinesTop + kInfoSize * 1.2;
    double left = 0;
    for (const auto& field : kFields) {
        const QString label = QString::fromUtf8(field.label);
        const double labelWidth = page.advance(label, kInfoSize);
        page.text(left, kLinesTop, labelWidth, kInfoSize * kTextLine, Qt::AlignLeft | Qt::AlignTop, label, kInfoSize);
        left += labelWidth + kLabelGap;
        const double width = free * field.share / shares;
        if (field.boxed)
            page.box(left, kLinesTop - kBoxAbove, width, lineTop - kLinesTop + 2 * kBoxAbove);
        else
            page.line(left, lineTop, width);
        if (field.named && !name.isEmpty()) {
            const double room = width - kNameInset;
            const double size = std::min(kInfoSize, kInfoSize * room / page.advance(name, kInfoSize));
            page.text(left + kNameInset, kLinesTop, room, kInfoSize * kTextLine, Qt::AlignLeft | Qt::AlignTop, name,
                      size);
        }
        left += width + kFieldGap;
    }
}

void paintHeader(Page& page, const Heading& heading, bool key)
{
    paintTitle(page, text(heading.title), text(heading.line), text(key ? heading.keyRight : heading.right),
               key ? kAnswerInk : kInk);
    if (!key)
        paintFields(page, text(heading.name));
    page.line(0, kRuleTop, page.width());
}

void paintProblems(Page& page, const Sheet& sheet, bool key)
{
    const Grid& grid = gridFor(sheet);
    const double columnWidth = page.width() / grid.columns;
    const double textHeight = grid.textSize * kTextLine;
    for (int i = 0; i < shownCount(sheet); ++i) {
        // Down the first column, then the next, as on the screen.
        const double left = (i / grid.rows) * columnWidth;
        const double top = kGridTop + (i % grid.rows) * grid.rowHeight;
        const auto& problem = sheet.problems[static_cast<std::size_t>(i)];
        page.text(left, top, grid.problemWidth, textHeight, Qt::AlignRight | Qt::AlignTop,
                  QString::fromStdString(problem), grid.textSize);
        const double blankLeft = left + grid.problemWidth + kBlankGap;
        page.line(blankLeft, top + grid.textSize * kBlankBelow, grid.blankWidth);
        if (key)
            page.text(blankLeft, top, grid.blankWidth, textHeight, Qt::AlignHCenter | Qt::AlignTop,
                      QString::fromStdString(AnswerOf(problem)), grid.textSize, kAnswerInk);
    }
}

// Where each sheet's key goes when the keys come at the end.
struct Block {
    std::size_t sheet;
    double left;
    double top;
};
using KeyPage = std::vector<Block>;

double blockWidth(const Sheet& sheet)
{
    return gridFor(sheet).columns * kKeyColumnWidth;
}

double blockHeight(const Sheet& sheet)
{
    return kKeyLabelHeight + std::min(gridFor(sheet).rows, shownCount(sheet)) * kKeyRowHeight;
}

std::vector<KeyPage> keyPages(const std::vector<Sheet>& sheets, double pageWidth)
{
    std::vector<KeyPage> pages;
    double left = 0, top = kKeysTop, rowHeight = 0;
    for (std::size_t n = 0; n < sheets.size(); ++n) {
        const double width = blockWidth(sheets[n]), height = blockHeight(sheets[n]);
        if (left > 0 && left + width > pageWidth + kSlack) { // the next row of blocks
            left = 0;
            top += rowHeight + kBlockGap;
            rowHeight = 0;
        }
        if (pages.empty() || (top > kKeysTop && top + height > kPageHeight + kSlack)) {
            pages.emplace_back();
            left = 0;
            top = kKeysTop;
            rowHeight = 0;
        }
        pages.back().push_back({n, left, top});
        left += width + kBlockGap;
        rowHeight = std::max(rowHeight, height);
    }
    return pages;
}

void paintKeyBlock(Page& page, const Sheet& sheet, double left, double top)
{
    page.text(left, top, blockWidth(sheet), kKeyLabelSize * kTextLine, Qt::AlignLeft | Qt::AlignTop, number(sheet),
              kKeyLabelSize, kAnswerInk);
    const Grid& grid = gridFor(sheet);
    const double textHeight = kKeyTextSize * kTextLine;
    for (int i = 0; i < shownCount(sheet); ++i) {
        const double x = left + (i / grid.rows) * kKeyColumnWidth;
        const double y = top + kKeyLabelHeight + (i % grid.rows) * kKeyRowHeight;
        const auto& problem = sheet.problems[static_cast<std::size_t>(i)];
        page.text(x, y, kKeyProblemWidth, textHeight, Qt::AlignRight | Qt::AlignTop, QString::fromStdString(problem),
                  kKeyTextSize);
        page.text(x + kKeyProblemWidth + kKeyAnswerGap, y, kKeyColumnWidth - kKeyProblemWidth - kKeyAnswerGap,
                  textHeight, Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(AnswerOf(problem)), kKeyTextSize,
                  kAnswerInk);
    }
}

} // namespace

std::vector<Sheet> SheetsOf(const std::vector<std::string>& problems, const std::string& topic, int perSheet)
{
    const auto size = static_cast<std::size_t>(std::clamp(perSheet, 1, kMaxProblemsPerSheet));
    std::vector<Sheet> sheets;
    for (std::size_t at = 0; at < problems.size(); at += size) {
        const auto first = problems.begin() + static_cast<std::ptrdiff_t>(at);
        const auto last = first + static_cast<std::ptrdiff_t>(std::min(problems.size() - at, size));
        sheets.push_back({static_cast<int>(sheets.size()) + 1, topic, {first, last}});
    }
    return sheets;
}

void SetUpPage(QPagedPaintDevice& device)
{
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Millimeter));
}

Heading headingOf(const Sheet& sheet)
{
    return {kTitle, topicLine(sheet).toStdString(), number(sheet).toStdString(),
            (QStringLiteral("答案　") + number(sheet)).toStdString(), {}};
}

namespace {

bool paintEach(QPagedPaintDevice& device, const std::vector<HeadedSheet>& sheets, bool keys)
{
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    painter.setRenderHint(QPainter::Antialiasing);
    Page page(painter, device);
    bool first = true;
    for (const auto& [heading, sheet] : sheets)
        for (const bool key : {false, true}) {
            if (key && !keys)
                break;
            if (!first && !device.newPage())
                return false;
            first = false;
            paintHeader(page, heading, key);
            paintProblems(page, sheet, key);
        }
    return painter.end();
}

} // namespace

bool paintHeadedSheets(QPagedPaintDevice& device, const std::vector<HeadedSheet>& sheets)
{
    return paintEach(device, sheets, true);
}

bool PaintSheets(QPagedPaintDevice& device, const std::vector<Sheet>& sheets, KeyPlacement keys)
{
    if (keys != KeyPlacement::AtEnd) {
        std::vector<HeadedSheet> headed;
        headed.reserve(sheets.size());
        for (const auto& sheet : sheets)
            headed.push_back({headingOf(sheet), sheet});
        return paintEach(device, headed, keys == KeyPlacement::AfterEachSheet);
    }
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    painter.setRenderHint(QPainter::Antialiasing);
    Page page(painter, device);
    bool first = true;
    for (const auto& sheet : sheets) {
        if (!first && !device.newPage())
            return false;
        first = false;
        paintHeader(page, headingOf(sheet), false);
        paintProblems(page, sheet, false);
    }
    for (const auto& blocks : keyPages(sheets, page.width())) {
        if (!first && !device.newPage())
            return false;
        first = false;
        const Sheet& front = sheets[blocks.front().sheet];
        paintTitle(page, QString::fromUtf8(kTitle), topicLine(front), QStringLiteral("答案"), kAnswerInk);
        page.line(0, kRuleTop, page.width());
        for (const auto& block : blocks)
            paintKeyBlock(page, sheets[block.sheet], block.left, block.top);
    }
    return painter.end();
}

} // namespace kousuan::paper
