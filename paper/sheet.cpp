#include "paper/sheet.h"

#include "core/problem.h"

#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <utility>

namespace kousuan::paper {

namespace {

const char* const kTitle = "小学整数加减练习";

// The layout in millimetres on the A4 page within its margins (180 x 267).
constexpr double kMargin = 15;
constexpr double kTitleSize = 9;   // text heights: 9 mm is about 26 pt
constexpr double kInfoSize = 5;
constexpr double kProblemSize = 8; // large enough for a first grader's eye
constexpr double kInfoTop = 14;
constexpr double kLinesTop = 24;
constexpr double kRuleTop = 35;
constexpr double kGridTop = 44;
constexpr double kRowHeight = 22;
constexpr int kRows = 10;
constexpr int kColumns = 3;
constexpr double kProblemWidth = 31; // the text ends at its right edge, "=" last
constexpr double kBlankGap = 1.5;
constexpr double kBlankWidth = 22;
constexpr double kLineWidth = 0.3;
constexpr double kInfoLineWidth = 32;

const QColor kInk(0, 0, 0);
const QColor kAnswerInk(0xB0, 0, 0); // the key's answers stand out from the problems

// Never bold: the Chinese faces have no bold, and a synthesized one is drawn
// as stroked outlines, which a printer's PostScript path turns into glyphs
// that have lost their characters.
QFont paperFont(double pixels)
{
    QFont font;
    // The Chinese faces of Debian and of Windows; a missing one costs a lookup.
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Microsoft YaHei"), QStringLiteral("SimHei")});
    font.setPixelSize(std::max(1, static_cast<int>(pixels)));
    return font;
}

class Page {
public:
    Page(QPainter& painter, const QPagedPaintDevice& device)
        : painter_(painter), unit_(device.logicalDpiX() / 25.4), width_(device.width() / unit_)
    {
    }

    double width() const { return width_; }

    void text(double left, double top, double width, double height, int flags, const QString& text, double size,
              const QColor& ink = kInk)
    {
        painter_.setFont(font(size));
        painter_.setPen(ink);
        painter_.drawText(rect(left, top, width, height), flags | Qt::TextDontClip, text);
    }

    void line(double left, double top, double width)
    {
        painter_.setPen(QPen(kInk, kLineWidth * unit_));
        painter_.drawLine(QPointF(left * unit_, top * unit_), QPointF((left + width) * unit_, top * unit_));
    }

private:
    // A face is looked up once a size, not once a text: a class set paints
    // thousands of texts in three sizes.
    const QFont& font(double size)
    {
        for (const auto& [known, font] : fonts_)
            if (known == size)
                return font;
        fonts_.emplace_back(size, paperFont(size * unit_));
        return fonts_.back().second;
    }

    QRectF rect(double left, double top, double width, double height) const
    {
        return {left * unit_, top * unit_, width * unit_, height * unit_};
    }

    QPainter& painter_;
    double unit_;  // device pixels per millimetre
    double width_; // millimetres
    std::vector<std::pair<double, QFont>> fonts_;
};

QString number(const Sheet& sheet)
{
    return QStringLiteral("第 %1 张").arg(sheet.number);
}

void paintHeader(Page& page, const Sheet& sheet, bool key)
{
    page.text(0, 0, page.width(), kTitleSize * 1.4, Qt::AlignHCenter | Qt::AlignTop,
              QString::fromUtf8(kTitle), kTitleSize);
    page.text(0, kInfoTop, page.width(), kInfoSize * 1.4, Qt::AlignLeft | Qt::AlignTop,
              QStringLiteral("题型：") + QString::fromStdString(sheet.topic), kInfoSize);
    page.text(0, kInfoTop, page.width(), kInfoSize * 1.4, Qt::AlignRight | Qt::AlignTop,
              key ? QStringLiteral("答案　") + number(sheet) : number(sheet), kInfoSize, key ? kAnswerInk : kInk);
    if (!key) {
        const QString fields[] = {QStringLiteral("姓名："), QStringLiteral("日期："), QStringLiteral("用时：")};
        const double step = page.width() / 3;
        for (int i = 0; i < 3; ++i) {
            const double left = i * step;
            page.text(left, kLinesTop, step, kInfoSize * 1.4, Qt::AlignLeft | Qt::AlignTop, fields[i], kInfoSize);
            page.line(left + kInfoSize * 3, kLinesTop + kInfoSize * 1.2, kInfoLineWidth);
        }
    }
    page.line(0, kRuleTop, page.width());
}

void paintProblems(Page& page, const Sheet& sheet, bool key)
{
    const double columnWidth = page.width() / kColumns;
    const int count = std::min<int>(static_cast<int>(sheet.problems.size()), kRows * kColumns);
    for (int i = 0; i < count; ++i) {
        // Down the first column, then the next, as on the screen.
        const double left = (i / kRows) * columnWidth;
        const double top = kGridTop + (i % kRows) * kRowHeight;
        const auto& problem = sheet.problems[static_cast<std::size_t>(i)];
        page.text(left, top, kProblemWidth, kProblemSize * 1.4, Qt::AlignRight | Qt::AlignTop,
                  QString::fromStdString(problem), kProblemSize);
        const double blankLeft = left + kProblemWidth + kBlankGap;
        page.line(blankLeft, top + kProblemSize * 1.25, kBlankWidth);
        if (key)
            page.text(blankLeft, top, kBlankWidth, kProblemSize * 1.4, Qt::AlignHCenter | Qt::AlignTop,
                      QString::fromStdString(AnswerOf(problem)), kProblemSize, kAnswerInk);
    }
}

} // namespace

std::vector<Sheet> SheetsOf(const std::vector<std::string>& problems, const std::string& topic)
{
    std::vector<Sheet> sheets;
    for (std::size_t at = 0; at < problems.size(); at += kProblemsPerSheet) {
        const auto first = problems.begin() + static_cast<std::ptrdiff_t>(at);
        const auto last = first + static_cast<std::ptrdiff_t>(std::min<std::size_t>(problems.size() - at, kProblemsPerSheet));
        sheets.push_back({static_cast<int>(sheets.size()) + 1, topic, {first, last}});
    }
    return sheets;
}

void SetUpPage(QPagedPaintDevice& device)
{
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Millimeter));
}

bool PaintSheets(QPagedPaintDevice& device, const std::vector<Sheet>& sheets)
{
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    painter.setRenderHint(QPainter::Antialiasing);
    Page page(painter, device);
    bool first = true;
    for (const auto& sheet : sheets) {
        for (bool key : {false, true}) {
            if (!first && !device.newPage())
                return false;
            first = false;
            paintHeader(page, sheet, key);
            paintProblems(page, sheet, key);
        }
    }
    return painter.end();
}

} // namespace kousuan::paper
