/*
 * Puts printing and saving of worksheets into the form's menu. Each entry first makes a list of
 * sheets, either from the problems on the form or freshly dealt from random_, then hands it to
 * printSheets or saveSheets. Those two throw Error with a sentence to tell when they fail, and
 * tellSaved names the file when one was written. The entries exist only once start() has run.
 */
#include "ui/papermenu.h"

#include "core/error.h"
#include "core/worksheet.h"
#include "paper/pdf.h"
#include "paper/printmodule.h"
#include "platform/boxes.h"
#include "platform/dialogtext.h"
#include "platform/modules.h"
#include "ui/unit1.h"
#include "ui/topicmenu.h"
#include "ui/worksheetmenu.h"

#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>

#include <algorithm>

using namespace kousuan;

namespace {

constexpr int kMaxClassSet = 60;
constexpr int kDefaultClassSet = 30;
// A single row still holding the placeholder makes the whole sheet count as not dealt.
bool showsProblems(const std::array<std::string, kWorksheetRows>& problems)
{
    return std::none_of(problems.begin(), problems.end(),
                        [](const std::string& p) { return p == kPlaceholderProblem; });
}

// Where the keys of a class set may go, as the dialog lists them.
struct KeyChoice {
    paper::KeyPlacement keys;
    const char* name;
};
// The order here is the order in the dialog, and the first row is what the dialog starts with.
// Each item carries its enum value, so moving a row changes the default but not what a choice
// means.
constexpr KeyChoice kKeyChoices[] = {
    {paper::KeyPlacement::AfterEachSheet, "每张之后"},
    {paper::KeyPlacement::AtEnd, "全部放在最后"},
    {paper::KeyPlacement::None, "不要答案"},
};

// Asks how many sheets of which topic, how many problems a sheet, where the
// keys go, and whether to print them or save them. The topic is the class
// set's own: the pupil's stays as it is.
class ClassSetDialog : public QDialog {
public:
    enum Choice { Cancelled, Print, Save };

    // The combo boxes keep the enum or number as item data and the getters cast it back, so labels
    // can be reworded without touching the getters.
    ClassSetDialog(Topic topic, QWidget* parent) : QDialog(parent)
    {
        setWindowTitle(QStringLiteral("打印多份"));
        setAccessibleName(windowTitle());
        count_ = new QSpinBox(this);
        count_->setRange(1, kMaxClassSet);
        count_->setValue(kDefaultClassSet);
        count_->setAccessibleName(QStringLiteral("份数"));
        count_->setAccessibleDescription(QStringLiteral("每份题目不同，最多 %1 份").arg(kMaxClassSet));
        topic_ = new QComboBox(this);
        topic_->setObjectName(QStringLiteral("classSetTopic"));
        for (const auto& info : topics()) {
            topic_->addItem(QString::fromUtf8(info.name), static_cast<int>(info.topic));
            // The item just added is the last, at count() - 1. If no entry matches, the first
            // topic stays chosen.
            if (info.topic == topic)
                topic_->setCurrentIndex(topic_->count() - 1);
        }
        topic_->setAccessibleName(QStringLiteral("题型"));
        size_ = new QComboBox(this);
        for (int size : paper::kSheetSizes)
            size_->addItem(QStringLiteral("%1 题").arg(size), size);
        size_->setAccessibleName(QStringLiteral("每张题数"));
        keys_ = new QComboBox(this);
        for (const auto& choice : kKeyChoices)
            keys_->addItem(QString::fromUtf8(choice.name), static_cast<int>(choice.keys));
        keys_->setAccessibleName(QStringLiteral("答案"));
        auto* form = new QFormLayout(this);
        form->addRow(QStringLiteral("份数(&N)："), count_);
        form->addRow(QStringLiteral("题型(&Y)："), topic_);
        form->addRow(QStringLiteral("每张题数(&T)："), size_);
        form->addRow(QStringLiteral("答案(&A)："), keys_);
        auto* buttons = new QDialogButtonBox(this);
        auto* print = buttons->addButton(QStringLiteral("打印(&P)…"), QDialogButtonBox::AcceptRole);
        auto* save = buttons->addButton(QStringLiteral("保存为PDF(&S)…"), QDialogButtonBox::AcceptRole);
        auto* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
        print->setAccessibleName(QStringLiteral("打印"));
        save->setAccessibleName(QStringLiteral("保存为PDF"));
        cancel->setAccessibleName(QStringLiteral("取消"));
        print->setDefault(true);
        // Both buttons have the accept role, so accepted() alone cannot tell them apart; these
        // handlers note which was clicked. exec() returns only after the click is fully handled,
        // so choice_ is set before ask() reads it, whichever slot runs first.
        connect(print, &QPushButton::clicked, this, [this] { choice_ = Print; });
        connect(save, &QPushButton::clicked, this, [this] { choice_ = Save; });
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        form->addRow(buttons);
        count_->setFocus();
        // With the number selected, typing replaces the 30 instead of adding digits to it.
        count_->selectAll();
    }

    Choice ask()
    {
        // Escape and closing the window reject the dialog too. choice_ starts as Print, so it
        // means something only after an accept.
        return exec() == QDialog::Accepted ? choice_ : Cancelled;
    }
    int count() const { return count_->value(); }
    Topic topic() const { return static_cast<Topic>(topic_->currentData().toInt()); }
    int perSheet() const { return size_->currentData().toInt(); }
    paper::KeyPlacement keys() const { return static_cast<paper::KeyPlacement>(keys_->currentData().toInt()); }

private:
    QSpinBox* count_;
    QComboBox* topic_;
    QComboBox* size_;
    QComboBox* keys_;
    Choice choice_ = Print; // Enter in the count presses the default button
};

} // namespace

// The form is the QObject parent and deletes this menu with itself. The other arguments kept by
// reference must outlive it.
PaperMenu::PaperMenu(TForm1& form1, const TopicMenu& topics, Random& paperRandom, platform::Boxes& boxes,
                     QString modules)
    : QObject(&form1), form1_(form1), topics_(topics), random_(paperRandom), boxes_(boxes),
      modules_(std::move(modules))
{
}

void PaperMenu::start()
{
    WorksheetMenu& menu = form1_.menu();
    // The entries capture this, so the PaperMenu must live as long as they can be triggered.
    menu.add(QStringLiteral("打印…"), QKeySequence(Qt::CTRL | Qt::Key_P), [this] { print(); });
    menu.add(QStringLiteral("保存为PDF…"), QKeySequence(Qt::CTRL | Qt::Key_S), [this] { savePdf(); });
    menu.add(QStringLiteral("打印多份…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), [this] { printClassSet(); });
}

// Print and save each call this anew, so before the first deal each gets its own fresh problems,
// and the form's rows stay as they are.
std::vector<paper::Sheet> PaperMenu::shownSheet()
{
    const auto shown = form1_.problems();
    // Before the first deal the rows hold no problems: print a fresh sheet.
    if (!showsProblems(shown))
        return freshSheets(1, paper::kProblemsPerSheet, topics_.topic());
    return {paper::Sheet{1, topicName(topics_.topic()), {shown.begin(), shown.end()}}};
}

// Sheets are numbered from 1, so a count of 3 gives 1, 2 and 3. random_ moves on from sheet to
// sheet, which is what makes their problems differ. perSheet must not be negative, as it is cast
// to an unsigned size.
std::vector<paper::Sheet> PaperMenu::freshSheets(int count, int perSheet, Topic topic)
{
    std::vector<paper::Sheet> sheets;
    for (int n = 1; n <= count; ++n)
        sheets.push_back({n, topicName(topic), topicProblems(topic, random_, static_cast<std::size_t>(perSheet))});
    return sheets;
}

void PaperMenu::printSheets(const std::vector<paper::Sheet>& sheets, paper::KeyPlacement keys)
{
    // The print dialog and PrintSupport come with the print module, loaded
    // on the first print, not at start-up.
    paper::PrintFunction printThroughDialog = nullptr;
    try {
        // The module hands back an untyped address, so the compiler cannot check the cast: the
        // exported function must match PrintFunction exactly, and a change to its parameters needs
        // both sides rebuilt.
        printThroughDialog = reinterpret_cast<paper::PrintFunction>(
            platform::moduleFunction(modules_, QStringLiteral(KOUSUAN_PRINT_MODULE), paper::kPrintFunction));
    } catch (const Error& error) {
        // The loader's message gets a prefix that says what the user was trying to do.
        throw Error(std::string("无法打印：") + error.what());
    }
    // Kept alive to the end of the function, so it covers the print dialog.
    const kousuan::platform::ChineseDialogText chinese;
    const auto result = printThroughDialog(&form1_, sheets, keys, QString::fromUtf8(kWorksheetTitle));
    // Not starting gets a fixed sentence, while a failed save brings its own. Other outcomes pass
    // quietly, and only a result that names a file leads to a message.
    if (result.outcome == paper::PrintOutcome::NotStarted)
        throw Error("打印未能开始：请检查打印机");
    if (result.outcome == paper::PrintOutcome::NotSaved)
        throw Error(result.failure.toStdString());
    if (!result.file.isEmpty())
        tellSaved(result.file);
}

void PaperMenu::saveSheets(const std::vector<paper::Sheet>& sheets, paper::KeyPlacement keys)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString suggested = QDir(folder).filePath(
        QStringLiteral("口算练习-%1.pdf").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
    QString path;
    {
        // The inner block ends this object as soon as the file dialog closes, before anything is
        // saved or told.
        const kousuan::platform::ChineseDialogText chinese;
        path = QFileDialog::getSaveFileName(&form1_, QStringLiteral("保存为PDF"), suggested,
                                            QStringLiteral("PDF 文件 (*.pdf)"));
    }
    if (path.isEmpty())
        return;
    // "a" becomes "a.pdf", while "a.PDF" is kept as typed.
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    // A returned value is the failure's text. Throwing it here means tellSaved is reached only
    // after a successful save.
    if (const auto failure = paper::savePdf(path, sheets, keys, QString::fromUtf8(kWorksheetTitle)))
        throw Error(failure->toStdString());
    tellSaved(path);
}

void PaperMenu::tellSaved(const QString& path)
{
    // Said in a box, so a screen reader reads it too.
    boxes_.showMessage(platform::applicationTitle(),
                       QStringLiteral("已保存到：%1").arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
}

void PaperMenu::printProblems(const std::vector<std::string>& problems, const QString& heading)
{
    // An empty list opens no print dialog and does not load the print module.
    if (problems.empty())
        return;
    printSheets(paper::sheetsOf(problems, heading.toStdString()), paper::KeyPlacement::AfterEachSheet);
}

void PaperMenu::print()
{
    printSheets(shownSheet(), paper::KeyPlacement::AfterEachSheet);
}

void PaperMenu::savePdf()
{
    saveSheets(shownSheet(), paper::KeyPlacement::AfterEachSheet);
}

void PaperMenu::printClassSet()
{
    ClassSetDialog dialog(topics_.topic(), &form1_);
    const auto choice = dialog.ask();
    if (choice == ClassSetDialog::Cancelled)
        return;
    // Dealt only after the dialog is accepted, so cancelling leaves the generator where it was.
    // The dialog is closed by now, but it is a local object, so its widgets can still be read.
    const auto sheets = freshSheets(dialog.count(), dialog.perSheet(), dialog.topic());
    if (choice == ClassSetDialog::Print)
        printSheets(sheets, dialog.keys());
    else
        saveSheets(sheets, dialog.keys());
}
