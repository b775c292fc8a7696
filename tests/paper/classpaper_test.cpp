// A class on paper, saved as PDF files and read back with poppler's
// pdftotext and pdfinfo: the class report on one page, and each pupil's
// 错题练习 with its key.
#include "core/random.h"
#include "core/topic.h"
#include "paper/classpaper.h"
#include "paper/pdf.h"
#include "paper/printmodule.h"
#include "platform/modules.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace kousuan;
using namespace kousuan::paper;
using records::ClassPupilRow;
using records::Fact;
using records::FactAnswer;

struct Word {
    double left, top, right, bottom; // points from the page's top left corner
    QString text;
};

struct Pdf {
    int pages = 0;
    QStringList pageTexts;   // pdftotext -layout, one a page
    std::vector<Word> words; // pdftotext -bbox, of every page
};

constexpr double kPoints = 72 / 25.4; // a millimetre
constexpr double kA4Width = 210 * kPoints, kA4Height = 297 * kPoints, kMargin = 15 * kPoints;

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

Pdf read(const QString& path)
{
    Pdf pdf;
    const QString info = run(QStringLiteral(KOUSUAN_PDFINFO), {path});
    const auto pages = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"), QRegularExpression::MultilineOption)
                           .match(info);
    EXPECT_TRUE(pages.hasMatch()) << info.toStdString();
    pdf.pages = pages.captured(1).toInt();
    pdf.pageTexts = run(QStringLiteral(KOUSUAN_PDFTOTEXT), {QStringLiteral("-layout"), path, QStringLiteral("-")})
                        .split(QChar('\f'), Qt::SkipEmptyParts);
    const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">(.*?)</word>"));
    const QString boxes = run(QStringLiteral(KOUSUAN_PDFTOTEXT), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    for (auto it = word.globalMatch(boxes); it.hasNext();) {
        const auto m = it.next();
        pdf.words.push_back({m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                             m.captured(4).toDouble(), m.captured(5)});
    }
    return pdf;
}

// Saves what `paint` paints as a PDF file, as the program does, and reads it back.
Pdf saveAndRead(const PagePainter& paint)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("班级.pdf"));
    EXPECT_EQ(std::nullopt, savePagesPdf(path, paint, QStringLiteral("班级记录")));
    return read(path);
}

// ---- The class report

struct Pupil {
    const char* name;
    ClassPupilRow row;
};

ClassPupilRow practised(int days, int sheets, double average, int best, std::optional<double> perMinute, int score,
                        int book, int lastDay)
{
    ClassPupilRow row;
    row.daysPractised = days;
    row.worksheets = sheets;
    row.games = score > 0 ? 1 : 0;
    row.averageRight = average;
    row.bestRight = best;
    row.rightPerMinute = perMinute;
    row.bestScore = score;
    row.bookFacts = book;
    row.lastDay = lastDay;
    return row;
}

// Forty-five names, none the start of another, so each is found on its own.
std::vector<std::string> classNames(int count)
{
    const char* surnames[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴", "徐", "孙", "马"};
    const char* given[] = {"小明", "子涵", "欣怡", "浩然", "雨桐"};
    std::vector<std::string> names;
    for (const char* surname : surnames)
        for (const char* name : given)
            if (static_cast<int>(names.size()) < count)
                names.push_back(std::string(surname) + name);
    return names;
}

const std::vector<std::string> kTenFacts{"7加8：12人",  "13减5：11人", "9加6：9人",  "15减8：8人", "6加7：7人",
                                         "12减9：6人", "8加5：5人",   "14减6：4人", "19减18：3人", "0加9：2人"};

constexpr int kJan4 = 20822; // 2027-01-04 as a day number

ClassReport classOf(int size)
{
    ClassReport report{"一年级1班", "最近30天", "2027年1月4日", 12, {}, kTenFacts};
    int n = 0;
    for (const auto& name : classNames(size)) {
        // Every seventh has not practised in the period.
        ClassPupilRow row = n % 7 == 3 ? ClassPupilRow{} : practised(3, 5, 24.6, 29, 11.5, 120, 4, kJan4 - 2);
        row.pupil = ++n;
        row.name = name;
        report.rows.push_back(row);
    }
    return report;
}

QString spaced(const QString& line)
{
    return line.simplified();
}

// The line of the page that starts with `name`, its cells one space apart.
QString rowOf(const QString& page, const std::string& name)
{
    for (const QString& line : page.split(QChar('\n')))
        if (spaced(line).startsWith(QString::fromStdString(name) + QChar(' ')))
            return spaced(line);
    return {};
}

TEST(ClassReport, AClassOfUpToFortyFiveAndMoreIsOnePageWithEveryNameThePeriodTheDateAndTheTenFacts)
{
    for (const int size : {1, 45, 60}) {
        SCOPED_TRACE(size);
        const ClassReport report = classOf(size > 45 ? 45 : size);
        ClassReport shown = report;
        for (int n = 45; n < size; ++n) { // past the usual class: the same names again, marked
            ClassPupilRow row = report.rows[static_cast<std::size_t>(n - 45)];
            row.name += "二";
            shown.rows.push_back(row);
        }
        const Pdf pdf = saveAndRead([&](QPagedPaintDevice& device) { return paintClassReport(device, shown); });
        ASSERT_EQ(1, pdf.pages);
        ASSERT_EQ(1, pdf.pageTexts.size());
        const QString& page = pdf.pageTexts[0];
        for (const auto& row : shown.rows)
            EXPECT_FALSE(rowOf(page, row.name).isEmpty()) << row.name;
        constexpr double kSlack = 1;
        for (const auto& word : pdf.words) {
            EXPECT_GE(word.left, kMargin - kSlack) << word.text.toStdString();
            EXPECT_LE(word.right, kA4Width - kMargin + kSlack) << word.text.toStdString();
            EXPECT_GE(word.top, kMargin - kSlack) << word.text.toStdString();
            EXPECT_LE(word.bottom, kA4Height - kMargin + kSlack) << word.text.toStdString();
        }
        // Up to 45 the names are set no smaller than a 9 pt face, whose box
        // (ascent and descent, as pdftotext gives it) is 10.5 pt high.
        if (size <= 45)
            for (const auto& row : shown.rows) {
                const auto name = std::find_if(pdf.words.begin(), pdf.words.end(), [&](const Word& word) {
                    return word.text == QString::fromStdString(row.name);
                });
                ASSERT_NE(pdf.words.end(), name) << row.name;
                EXPECT_GE(name->bottom - name->top, 10.5) << row.name;
            }
        for (const char* said : {"一年级1班", "最近30天", "2027年1月4日", "每分钟答对 12 题"})
            EXPECT_TRUE(page.contains(QString::fromUtf8(said))) << said;
        for (const auto& fact : kTenFacts)
            EXPECT_TRUE(page.contains(QString::fromStdString(fact))) << fact;
        const auto unpractised = std::count_if(shown.rows.begin(), shown.rows.end(),
                                               [](const ClassPupilRow& row) { return !row.practised(); });
        EXPECT_EQ(unpractised, page.count(QStringLiteral("未练习")) - 1); // and once in the summary
    }
}

// Each figure sits in its own column, and what a pupil has not done reads
// as a dash, not as a zero.
TEST(ClassReport, ARowGivesThePupilsFiguresInTheColumnsOrderAndDashesForWhatWasNotDone)
{
    ClassReport report{"二年级3班", "本周", "2027年1月4日", 10, {}, {}};
    const std::pair<const char*, ClassPupilRow> rows[] = {
        {"王小明", practised(5, 7, 26.43, 30, 12.46, 180, 3, kJan4)},
        {"李子涵", practised(2, 3, 20.0, 22, 8.0, 0, 11, kJan4 - 3)},     // slower than the goal, no game
        {"张欣怡", practised(1, 0, 0, 0, std::nullopt, 95, 0, kJan4 - 31)}, // games only
        {"刘浩然", ClassPupilRow{}},
    };
    for (const auto& [name, row] : rows) {
        report.rows.push_back(row);
        report.rows.back().name = name;
    }
    report.rows.back().bookFacts = 6;
    const Pdf pdf = saveAndRead([&](QPagedPaintDevice& device) { return paintClassReport(device, report); });
    ASSERT_EQ(1, pdf.pageTexts.size());
    const QString& page = pdf.pageTexts[0];
    const std::pair<const char*, const char*> expected[] = {
        {"王小明", "王小明 5 7 26.4 30 12.5 是 180 3 1月4日"},
        {"李子涵", "李子涵 2 3 20.0 22 8.0 否 — 11 1月1日"},
        {"张欣怡", "张欣怡 1 0 — — — — 95 0 12月4日"},
        {"刘浩然", "刘浩然 未练习 6 —"},
    };
    for (const auto& [name, line] : expected)
        EXPECT_EQ(QString::fromUtf8(line), rowOf(page, name));
    EXPECT_TRUE(page.contains(QStringLiteral("全班 4 人：练习了 3 人，未练习 1 人，达到目标 1 人")));
    EXPECT_TRUE(page.contains(QStringLiteral("全班的错题本都是空的")));
}

// ---- Each pupil's 错题练习

FactAnswer sheetAnswer(Fact fact, int day, bool right)
{
    return {fact.code(), day, false, right, 0};
}

FactAnswer knockOut(Fact fact, int day, std::int64_t ms)
{
    return {fact.code(), day, true, true, ms};
}

// Three pupils: one whose book holds two facts, one who has answered
// everything right (an empty book), one with a slow knock-out in the book
// and a fact that has left it after three right days.
records::ClassRecords threePupils()
{
    records::ClassRecords records;
    records.classId = 7;
    records.className = "一年级2班";
    records.pupils = {{11, "陈小红"}, {12, "李明"}, {13, "王芳"}};
    records.answers[11] = {sheetAnswer({7, '+', 8}, 1, false), sheetAnswer({13, '-', 5}, 1, false),
                           sheetAnswer({4, '+', 4}, 1, true)};
    records.answers[12] = {sheetAnswer({7, '+', 8}, 1, true), knockOut({9, '+', 9}, 2, 3000)};
    records.answers[13] = {sheetAnswer({2, '+', 3}, 1, false), sheetAnswer({2, '+', 3}, 2, true),
                           sheetAnswer({2, '+', 3}, 3, true),  knockOut({9, '+', 9}, 3, 9500),
                           sheetAnswer({2, '+', 3}, 4, true)};
    return records;
}

const QRegularExpression kProblem(QStringLiteral("(\\d+)([+-])(\\d+)="));
// A problem of a key and the answer printed after it (not the next problem's first operand).
const QRegularExpression kKeyed(QStringLiteral("(\\d+)([+-])(\\d+)=\\s*(-?\\d+)(?![\\d+=-])"));

// The problems of a sheet's page in the sheet's order: down the first of its
// three columns, then the next; each line of the text holds one row of them.
std::vector<std::string> problemsOnPage(const QString& page)
{
    std::map<int, std::string> at;
    int row = 0;
    for (const QString& line : page.split(QChar('\n'))) {
        int column = 0;
        for (auto it = kProblem.globalMatch(line); it.hasNext(); ++column)
            at[column * 10 + row] = it.next().captured(0).toStdString();
        if (column > 0)
            ++row;
    }
    std::vector<std::string> problems;
    for (const auto& [place, problem] : at)
        problems.push_back(problem);
    return problems;
}

TEST(PupilSheets, EachPupilsSheetHasTheBookFirstTheRestOfTheTopicAndAllFromTheRecords)
{
    Random random([] { return 7u; });
    const auto sheets = classReviewSheets(threePupils(), Topic::CarryAdd, random);
    ASSERT_EQ(3u, sheets.size());
    struct Expected {
        const char* pupil;
        bool fromBook;
        std::vector<std::string> first;
    };
    const Expected expected[] = {
        {"陈小红", true, {"7+8=", "13-5=", "7+8=", "13-5="}},
        {"李明", false, {}},
        {"王芳", true, {"9+9=", "9+9="}},
    };
    for (std::size_t n = 0; n < 3; ++n) {
        const auto& [pupil, fromBook, first] = expected[n];
        const auto& sheet = sheets[n];
        SCOPED_TRACE(pupil);
        EXPECT_EQ(pupil, sheet.pupil);
        EXPECT_EQ(fromBook, sheet.fromBook);
        EXPECT_EQ("20以内进位加法", sheet.sheet.topic);
        ASSERT_EQ(30u, sheet.sheet.problems.size());
        EXPECT_EQ(first, std::vector<std::string>(sheet.sheet.problems.begin(),
                                                  sheet.sheet.problems.begin() + static_cast<long>(first.size())));
        for (std::size_t row = first.size(); row < 30; ++row)
            EXPECT_TRUE(BelongsTo(Topic::CarryAdd, sheet.sheet.problems[row])) << sheet.sheet.problems[row];
    }
    // 2+3= left 王芳's book after three right days; no topic row is it either.
    EXPECT_EQ(sheets[2].sheet.problems.end(),
              std::find(sheets[2].sheet.problems.begin(), sheets[2].sheet.problems.end(), "2+3="));
}

int answerOf(const QRegularExpressionMatch& match)
{
    const int a = match.captured(1).toInt(), b = match.captured(3).toInt();
    return match.captured(2) == QStringLiteral("+") ? a + b : a - b;
}

TEST(PupilSheets, OnPaperEachPupilHasASheetUnderTheirNameAndAKeyWithEveryAnswerRight)
{
    Random random([] { return 7u; });
    const auto sheets = classReviewSheets(threePupils(), Topic::CarryAdd, random);
    const Pdf pdf = saveAndRead([&](QPagedPaintDevice& device) { return paintPupilSheets(device, sheets); });
    ASSERT_EQ(6, pdf.pages);
    ASSERT_EQ(6, pdf.pageTexts.size());
    const char* lines[] = {"错题本里的题在前，其余是「20以内进位加法」的题", "错题本是空的，这张是「20以内进位加法」的练习",
                           "错题本里的题在前，其余是「20以内进位加法」的题"};
    for (std::size_t n = 0; n < sheets.size(); ++n) {
        const QString& sheet = pdf.pageTexts[static_cast<int>(2 * n)];
        const QString& key = pdf.pageTexts[static_cast<int>(2 * n + 1)];
        const QString pupil = QString::fromStdString(sheets[n].pupil);
        SCOPED_TRACE(sheets[n].pupil);
        EXPECT_TRUE(sheet.contains(QStringLiteral("错题练习")));
        EXPECT_EQ(2, sheet.count(pupil)); // at the top and written on the 姓名 line
        EXPECT_TRUE(sheet.contains(QString::fromUtf8(lines[n])));
        EXPECT_EQ(sheets[n].sheet.problems, problemsOnPage(sheet));
        EXPECT_FALSE(kKeyed.match(sheet).hasMatch()) << "an answer on the sheet itself";

        EXPECT_TRUE(key.simplified().contains(QStringLiteral("答案 ") + pupil)) << key.toStdString();
        std::vector<std::string> keyed;
        for (auto it = kKeyed.globalMatch(key); it.hasNext();) {
            const auto match = it.next();
            EXPECT_EQ(answerOf(match), match.captured(4).toInt()) << match.captured(0).toStdString();
            keyed.push_back((match.captured(1) + match.captured(2) + match.captured(3) + '=').toStdString());
        }
        EXPECT_EQ(30u, keyed.size());
        int problems = 0;
        for (auto it = kProblem.globalMatch(key); it.hasNext(); it.next())
            ++problems;
        EXPECT_EQ(30, problems); // none without its answer
    }
}

// ---- Through the print module

// Answers the print dialog as a teacher printing to a file would.
class PrintToFile {
public:
    explicit PrintToFile(QString path) : path_(std::move(path))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start(10);
    }

private:
    void answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // The dialog asks before it prints over a file there.
        if (auto* overwrite = qobject_cast<QMessageBox*>(modal)) {
            if (QAbstractButton* yes = overwrite->button(QMessageBox::Yes))
                QTimer::singleShot(0, yes, [yes] { yes->click(); });
            return;
        }
        auto* print = qobject_cast<QPrintDialog*>(modal);
        if (!print || print == answered_)
            return;
        answered_ = print;
        auto* printers = print->findChild<QComboBox*>(QStringLiteral("printers"));
        auto* file = print->findChild<QLineEdit*>(QStringLiteral("filename"));
        auto* buttons = print->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(printers && file && buttons) << "the print dialog has no printer list, file name or buttons";
        printers->setCurrentIndex(printers->count() - 1); // printing to a file is the last offered
        file->setText(path_);
        QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
        QTimer::singleShot(0, ok, [ok] { ok->click(); });
    }

    QString path_;
    QPrintDialog* answered_ = nullptr;
    QTimer timer_;
};

// The module's pages export prints what it is given; a print to a file is
// saved whole, and one whose painting fails leaves the file there as it was.
TEST(PrintModule, PrintsPaintedPagesToAFileWholeOrLeavesTheFileAsItWas)
{
    if (QSysInfo::productType() == QLatin1String("windows"))
        GTEST_SKIP() << "Windows prints to a file through its own print system, not Qt's dialog";
    QTemporaryDir folder;
    // The machine's printers, if any, stay out of it: only a print to a file is offered.
    qputenv("CUPS_SERVER", QFile::encodeName(folder.filePath(QStringLiteral("cups.sock"))));
    const auto print = reinterpret_cast<PrintPagesFunction>(kousuan::platform::moduleFunction(
        QStringLiteral(KOUSUAN_PRINT_FOLDER), QStringLiteral(KOUSUAN_PRINT_FILE), kPrintPagesFunction));
    ASSERT_NE(nullptr, print);
    const ClassReport report = classOf(45);
    const QString path = folder.filePath(QStringLiteral("班级记录.pdf"));
    {
        PrintToFile answerer(path);
        const PrintResult result = print(
            nullptr, [&](QPagedPaintDevice& device) { return paintClassReport(device, report); },
            QStringLiteral("班级记录"));
        EXPECT_EQ(PrintOutcome::Printed, result.outcome);
        EXPECT_EQ(path, result.file);
    }
    const Pdf pdf = read(path);
    EXPECT_EQ(1, pdf.pages);
    ASSERT_EQ(1, pdf.pageTexts.size());
    for (const auto& row : report.rows)
        EXPECT_FALSE(rowOf(pdf.pageTexts[0], row.name).isEmpty()) << row.name;

    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray printed = before.readAll();
    before.close();
    {
        PrintToFile answerer(path);
        const PrintResult result =
            print(nullptr, [](QPagedPaintDevice&) { return false; }, QStringLiteral("班级记录"));
        EXPECT_EQ(PrintOutcome::NotSaved, result.outcome);
        EXPECT_TRUE(result.failure.contains(QFileInfo(path).fileName())) << result.failure.toStdString();
    }
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(printed, after.readAll());
}

} // namespace
