/*
 * Runs the whole program in-process to check the choice of topic, the printing of sheets and how
 * both leave the worksheet alone. A test sets the stored topic if it needs one, builds a Program
 * on recorded message boxes, triggers menu actions, then reads back labels, settings, boxes and
 * the PDF written. Dialogs opened by an action are answered by a timer object that has to be alive
 * while the action is triggered. A separate test, without any window, checks how a list of
 * problems is cut into sheets.
 */
#include "core/topic.h"
#include "paper/sheet.h"
#include "tests/window/recorder.h"
#include "ui/program.h"
#include "ui/papermenu.h"
#include "ui/topicmenu.h"
#include "ui/worksheetmenu.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMap>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using kousuan::belongsTo;
using kousuan::kWorksheetRows;
using kousuan::Topic;
using kousuan::topicKey;

// The window tests keep their settings in a folder of their own (window_main.cpp).
void store(const QString& key)
{
    // Format, scope and both names must match those in stored(), or the two would look at
    // different files. The object lives for this call only, and its destructor writes out what
    // changed.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kousuan"), QStringLiteral("kousuan"));
    if (key.isEmpty())
        settings.remove(QStringLiteral("paper/topic"));
    else
        settings.setValue(QStringLiteral("paper/topic"), key);
}

// Gives an empty string when no topic is kept, the state that store({}) leaves behind.
QString stored()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kousuan"), QStringLiteral("kousuan"));
    return settings.value(QStringLiteral("paper/topic")).toString();
}

// Each test starts and ends without a stored topic, so a choice made in one cannot decide what the
// next one starts with. The Program is not built in SetUp, because some tests must first store a
// key or change the services.
class PaperMenuTest : public ::testing::Test {
protected:
    void SetUp() override { store({}); }
    void TearDown() override { store({}); }

    // A key that should count at start has to be stored before this call. Tests that need other
    // services build the Program themselves and repeat the two start() calls in this order.
    void start()
    {
        program = std::make_unique<Program>(boxes.services());
        program->topics->start();
        program->paper->start(); // as once the worksheet has been drawn
    }
    // Looks the menu up by its title on every call, so nothing is held from an earlier Program.
    // The result is null if no such menu exists; topicAction() and checked() use it directly,
    // hence the assertion in the first test.
    QMenu* topics() const
    {
        for (QAction* action : program->form1.menu().menu().actions())
            if (action->menu() && action->text() == QStringLiteral("题型"))
                return action->menu();
        return nullptr;
    }
    QAction* topicAction(const char* name) const
    {
        for (QAction* action : topics()->actions())
            if (action->text() == QString::fromUtf8(name))
                return action;
        return nullptr;
    }
    // Joins the names of all checked actions instead of stopping at the first, so two checked
    // topics give a text that matches no single name, and none gives an empty one.
    QString checked() const
    {
        QString names;
        for (QAction* action : topics()->actions())
            if (action->isChecked())
                names += action->text();
        return names;
    }
    // Rows count from 1: row(1) reads the label whose object name is "Label1".
    std::string row(int n) const
    {
        return program->form1.findChild<QLabel*>(QStringLiteral("Label%1").arg(n))->text().toStdString();
    }
    void deal() { program->form1.findChild<QPushButton*>(QStringLiteral("Button1"))->click(); }

    // Declared before program so that it is destroyed after it; the Program is built on services
    // this recorder hands out.
    kousuan::test_support::BoxRecorder boxes;
    std::unique_ptr<Program> program;
};

TEST_F(PaperMenuTest, TheTopicsAreOneCheckedChoiceWithTheUsualRuleFirst)
{
    start();
    ASSERT_NE(nullptr, topics());
    QStringList names;
    for (QAction* action : topics()->actions()) {
        names << action->text();
        EXPECT_TRUE(action->isCheckable());
    }
    EXPECT_EQ(QStringList({"20以内加减（含负数）", "10以内加减", "20以内加减（一年级）", "20以内进位加法",
                           "20以内退位减法", "不进位加法", "不退位减法"}),
              names);
    EXPECT_EQ(QStringLiteral("20以内加减（含负数）"), checked());
    topicAction("20以内退位减法")->trigger();
    EXPECT_EQ(QStringLiteral("20以内退位减法"), checked());
    // What is stored is the topic's key, not the name in the menu, and it is there as soon as the
    // action has been triggered.
    EXPECT_EQ(QStringLiteral("borrow20"), stored());
}

TEST_F(PaperMenuTest, ATopicDealsAndPlaysFromItsOwnGeneratorAndBackTheUsualSequenceGoesOn)
{
    start();
    topicAction("20以内进位加法")->trigger();
    deal();
    for (int n = 1; n <= 30; ++n)
        EXPECT_TRUE(belongsTo(Topic::CarryAdd, row(n))) << n << ' ' << row(n);
    program->form1.findChild<QPushButton*>(QStringLiteral("Button4"))->click();
    for (int n = 0; n < 3; ++n)
        EXPECT_TRUE(belongsTo(Topic::CarryAdd, program->form2->game().labels[n].caption)) << n;
    // Zero is the state before any usual deal, so this shows that neither the worksheet nor the
    // game drew from the shared generator while a topic of its own was chosen.
    EXPECT_EQ(0u, program->random.state()); // the program's generator has not moved

    topicAction("20以内加减（含负数）")->trigger();
    deal();
    EXPECT_EQ("0+17=", row(1)); // the fixed clock reseeds to 0, as at a first deal
    EXPECT_EQ("4+13=", row(2));
    EXPECT_EQ("within20", stored());
}

TEST_F(PaperMenuTest, TheKeptTopicIsTakenAtStartAndAnUnknownOneIsNot)
{
    struct Case {
        const char* key;
        const char* checked;
    };
    // Keys are matched exactly: "noborrow" is taken, while "NoBorrow" and the menu name 不退位减法 both
    // fall back to the usual topic. The empty key makes store() remove the entry, which is the
    // case of a first start.
    const Case cases[] = {
        {"noborrow", "不退位减法"},
        {"grade1within20", "20以内加减（一年级）"},
        // earlier releases' keys for topics since corrected
        {"carry", "20以内进位加法"},
        {"borrow", "20以内退位减法"},
        {"nonnegative", "20以内加减（一年级）"},
        // keys no topic has
        {"NoBorrow", "20以内加减（含负数）"},
        {"不退位减法", "20以内加减（含负数）"},
        {"../../etc", "20以内加减（含负数）"},
        {"", "20以内加减（含负数）"},
    };
    for (const auto& c : cases) {
        store(QString::fromUtf8(c.key));
        start();
        EXPECT_EQ(QString::fromUtf8(c.checked), checked()) << c.key;
        deal();
        // The expected topic is found by its menu name, so the rows dealt are checked against the
        // same topic the menu shows as checked.
        Topic topic = kousuan::kDefaultTopic;
        for (const auto& info : kousuan::topics())
            if (c.checked == std::string(info.name))
                topic = info.topic;
        for (int n = 1; n <= 30; ++n)
            EXPECT_TRUE(belongsTo(topic, row(n))) << c.key << ' ' << row(n);
        // Without this, start() would build the next Program while the old one still lived, since
        // assigning to a unique_ptr destroys the old object only after the new one is made.
        program.reset();
    }
}

// Answers 打印多份 with a count, a sheet size, a place for the keys and a
// topic (none: the one offered), then the file dialog or the print dialog
// (printing to a file) with `path`, as a teacher would.
class ClassSetAnswerer {
public:
    /// What each of the dialog's lists showed once answered, by its name.
    QMap<QString, QString> offered;

    // Starts answering at once, so create it just before triggering the action and let it go out
    // of scope afterwards: the timer stops with it, and its callback uses this object. A null
    // topic becomes an empty string, which leaves the topic list as offered.
    ClassSetAnswerer(int count, int perSheet, const QString& keys, QString path, const char* button = "保存为PDF",
                     const char* topic = nullptr)
        : count_(count), perSheet_(perSheet), keys_(keys), path_(std::move(path)), button_(QString::fromUtf8(button)),
          topic_(QString::fromUtf8(topic ? topic : ""))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start(10);
    }

private:
    // Runs every 10 ms and handles whichever dialog is modal at that moment, so one answerer can
    // follow a chain of dialogs; a tick that finds none it knows does nothing. A failed ASSERT
    // here leaves only this call, not the test.
    void answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* print = qobject_cast<QDialog*>(modal); print && print->inherits("QPrintDialog")) {
            // Printing to a file is the last of the printers offered.
            auto* printers = print->findChild<QComboBox*>(QStringLiteral("printers"));
            auto* file = print->findChild<QLineEdit*>(QStringLiteral("filename"));
            auto* buttons = print->findChild<QDialogButtonBox*>();
            ASSERT_TRUE(printers && file && buttons) << "the print dialog has no printer list, file name or buttons";
            printers->setCurrentIndex(printers->count() - 1);
            file->setText(path_);
            QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
            // The click waits until answer() has returned. Made from inside it, a dialog opened by
            // the click would run within the timer's own callback, and the timer does not fire
            // again until that ends. With ok as context the call is dropped if the button goes
            // first.
            QTimer::singleShot(0, ok, [ok] { ok->click(); });
        } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(path_);
            // accept() is protected in QFileDialog but public in QDialog, so the cast makes it
            // callable; being virtual, it still runs the file dialog's own version.
            QTimer::singleShot(0, files, [files] { static_cast<QDialog*>(files)->accept(); });
        } else if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->windowTitle() == "打印多份") {
            const auto combos = dialog->findChildren<QComboBox*>();
            auto* spin = dialog->findChild<QSpinBox*>();
            // The loop below takes a list with neither of the two known names to be the topic
            // list, which holds only while there are exactly three.
            ASSERT_EQ(3, combos.size());
            ASSERT_NE(nullptr, spin);
            spin->setValue(count_);
            for (QComboBox* combo : combos) {
                if (combo->accessibleName() == "每张题数")
                    combo->setCurrentIndex(combo->findData(perSheet_));
                else if (combo->accessibleName() == "答案")
                    combo->setCurrentIndex(combo->findText(keys_));
                else if (!topic_.isEmpty())
                    combo->setCurrentIndex(combo->findText(topic_));
                offered[combo->accessibleName()] = combo->currentText();
                // findData and findText give -1 for a value that is not offered, and setting that
                // index clears the choice, so a misspelt case shows up here.
                EXPECT_NE(-1, combo->currentIndex()) << combo->accessibleName().toStdString();
            }
            for (auto* button : dialog->findChildren<QPushButton*>())
                if (button->accessibleName() == button_)
                    QTimer::singleShot(0, button, [button] { button->click(); });
        }
    }

    int count_;
    int perSheet_;
    QString keys_;
    QString path_;
    QString button_;
    QString topic_;
    QTimer timer_;
};

// A class set saved as a PDF has its sheets and their keys on the pages
// worked out below, and one message says where the file went.
TEST_F(PaperMenuTest, AClassSetIsSavedWithItsKeysWhereChosenAndTheMessageSaysWhere)
{
    struct Case {
        int count;
        int perSheet;
        const char* keys;
        int pages;
    };
    // Pages are the sheets plus their keys: 3 sheets each followed by its key make 6, while 13
    // sheets of thirty need two key pages at twelve a page, so 15.
    const Case cases[] = {
        {3, 30, "每张之后", 6},
        {30, 30, "全部放在最后", 33}, // twelve keys of thirty a page: 12 + 12 + 6
        {13, 30, "全部放在最后", 15},
        {6, 50, "全部放在最后", 7},   // six of fifty a page
        {5, 100, "全部放在最后", 7},  // four of a hundred a page
        {2, 100, "每张之后", 4},
        {5, 50, "不要答案", 5},
    };
    QTemporaryDir folder;
    start();
    QAction* classSet = nullptr;
    for (QAction* action : program->form1.actions())
        if (action->text() == QStringLiteral("打印多份…"))
            classSet = action;
    ASSERT_NE(nullptr, classSet);
    for (const auto& c : cases) {
        // Count, size and pages make the name different for every case, such as "3-30-6.pdf", so
        // no case meets a file saved by an earlier one.
        const QString path = folder.filePath(QStringLiteral("%1-%2-%3.pdf").arg(c.count).arg(c.perSheet).arg(c.pages));
        // Cleared for each case because the check below wants exactly one message. The errors are
        // not cleared, so one from an early case also fails those after it.
        boxes.messages.clear();
        {
            ClassSetAnswerer answerer(c.count, c.perSheet, QString::fromUtf8(c.keys), path);
            classSet->trigger();
        }
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(QStringList(), boxes.errors);
        EXPECT_EQ(QStringList({QStringLiteral("已保存到：") + QDir::toNativeSeparators(path)}), boxes.messages);
        QFile pdf(path);
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        // Counts the page objects in the raw bytes. The line break in the pattern matters: without
        // it the "/Type /Pages" entry of the page tree would be counted as well.
        EXPECT_EQ(c.pages, pdf.readAll().count("/Type /Page\n"));
    }
    EXPECT_EQ(0u, program->random.state()); // the program's generator has not moved
}

// A class set printed to a file is that PDF, and the message says where it went.
TEST_F(PaperMenuTest, AClassSetPrintedToAFileSaysWhereTheFileWent)
{
    if (QSysInfo::productType() == QLatin1String("windows"))
        GTEST_SKIP() << "Windows prints to a file through its own print system, not Qt's dialog";
    QTemporaryDir folder;
    // The machine's printers, if any, stay out of it: only a print to a file is offered.
    qputenv("CUPS_SERVER", QFile::encodeName(folder.filePath(QStringLiteral("cups.sock"))));
    const QString path = folder.filePath(QStringLiteral("打印.pdf"));
    start();
    QAction* classSet = nullptr;
    for (QAction* action : program->form1.actions())
        if (action->text() == QStringLiteral("打印多份…"))
            classSet = action;
    ASSERT_NE(nullptr, classSet);
    {
        // The button 打印 leads to the print dialog instead of the file dialog, and the answerer
        // then enters the same path as its output file.
        ClassSetAnswerer answerer(4, 50, QStringLiteral("全部放在最后"), path, "打印");
        classSet->trigger();
    }
    EXPECT_EQ(QStringList(), boxes.errors);
    EXPECT_EQ(QStringList({QStringLiteral("已保存到：") + QDir::toNativeSeparators(path)}), boxes.messages);
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_EQ(5, pdf.readAll().count("/Type /Page\n")); // four sheets, and their keys on one page
}

} // namespace

namespace {

TEST(PaperSheets, AListOfProblemsFillsSheetsOfTheirSizeNumberedFromOne)
{
    struct Case {
        int problems;
        int perSheet;
        std::vector<std::size_t> sizes;
    };
    // No problems give no sheets, not one empty sheet, and an exact multiple leaves no empty sheet
    // behind: 30 at 30 is one, 31 is 30 and 1.
    const Case cases[] = {{0, 30, {}},           {1, 30, {1}},          {30, 30, {30}},
                          {31, 30, {30, 1}},     {65, 30, {30, 30, 5}}, {120, 50, {50, 50, 20}},
                          {100, 100, {100}},     {201, 100, {100, 100, 1}}};
    for (const auto& c : cases) {
        std::vector<std::string> problems;
        // Every problem is different ("0+1=", "1+1=" and so on), so a lost, repeated or moved one
        // shows when the sheets are joined again.
        for (int i = 0; i < c.problems; ++i)
            problems.push_back(std::to_string(i) + "+1=");
        const auto sheets = kousuan::paper::sheetsOf(problems, "错题", c.perSheet);
        // Must be an ASSERT: the loop below indexes c.sizes by sheet number.
        ASSERT_EQ(c.sizes.size(), sheets.size()) << c.problems;
        std::vector<std::string> again;
        for (std::size_t n = 0; n < sheets.size(); ++n) {
            EXPECT_EQ(static_cast<int>(n) + 1, sheets[n].number);
            EXPECT_EQ("错题", sheets[n].topic);
            EXPECT_EQ(c.sizes[n], sheets[n].problems.size());
            again.insert(again.end(), sheets[n].problems.begin(), sheets[n].problems.end());
        }
        EXPECT_EQ(problems, again) << c.problems; // in order, none lost
    }
}

// Without its module, printing says in a box what failed; the worksheet goes on.
TEST_F(PaperMenuTest, PrintingWhoseModuleWillNotLoadSaysSoAndTheWorksheetGoesOn)
{
    QTemporaryDir noModules;
    // The module folder has to be set before the services move into the Program, which is why
    // start() is not used here. The folder is empty, so the print module cannot be found in it.
    ProgramServices services = boxes.services();
    services.modules = noModules.path();
    program = std::make_unique<Program>(std::move(services));
    program->topics->start();
    program->paper->start();
    QAction* print = nullptr;
    for (QAction* action : program->form1.actions())
        if (action->text() == QStringLiteral("打印…"))
            print = action;
    ASSERT_NE(nullptr, print);
    print->trigger();
    ASSERT_EQ(1, boxes.errors.size());
    EXPECT_TRUE(boxes.errors[0].startsWith(QStringLiteral("无法打印：")));
    EXPECT_TRUE(boxes.errors[0].contains(QStringLiteral("kousuan_print"))) << boxes.errors[0].toStdString();
    deal();
    EXPECT_EQ("0+17=", row(1)); // the usual first deal
}

// A class set of a topic of its own offers the worksheet's topic first,
// deals every sheet from the one chosen, and leaves the worksheet's topic
// as it was.
TEST_F(PaperMenuTest, AClassSetOfAnotherTopicLeavesTheWorksheetsTopic)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("退位.pdf"));
    start();
    topicAction("10以内加减")->trigger();
    QAction* classSet = nullptr;
    for (QAction* action : program->form1.actions())
        if (action->text() == QStringLiteral("打印多份…"))
            classSet = action;
    ASSERT_NE(nullptr, classSet);
    QString offered;
    {
        ClassSetAnswerer answerer(2, 30, QStringLiteral("不要答案"), path, "保存为PDF", "20以内退位减法");
        classSet->trigger();
        // Copied out here because the answerer, and its map with it, ends with this block. The map
        // is filled after each list is set, so this is the topic chosen in the dialog.
        offered = answerer.offered.value(QStringLiteral("题型"));
    }
    EXPECT_EQ(QStringLiteral("20以内退位减法"), offered);
    EXPECT_EQ(QStringLiteral("10以内加减"), checked());
    EXPECT_EQ(QString::fromStdString(topicKey(Topic::Within10)), stored());
    deal();
    for (int n = 1; n <= kWorksheetRows; ++n)
        EXPECT_TRUE(belongsTo(Topic::Within10, row(n))) << row(n);

    // The program is optional: the checks on the worksheet's topic have run by now, and only the
    // reading of the PDF is skipped without it.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "no pdftotext to read the sheets back";
    QProcess read;
    read.start(pdftotext, {path, QStringLiteral("-")});
    ASSERT_TRUE(read.waitForFinished(30'000));
    const QString text = QString::fromUtf8(read.readAllStandardOutput());
    EXPECT_EQ(2, text.count(QStringLiteral("20以内退位减法"))) << "each sheet names its topic";
    // Spaces are allowed between the parts because extracted text may contain them; "15 - 8 =" is
    // put together again as "15-8=", the form belongsTo() is given elsewhere.
    static const QRegularExpression problem(QStringLiteral("(\\d+)\\s*([+-])\\s*(\\d+)\\s*="));
    int problems = 0;
    for (auto match = problem.globalMatch(text); match.hasNext(); ++problems) {
        const auto found = match.next();
        const std::string shown = (found.captured(1) + found.captured(2) + found.captured(3) + u'=').toStdString();
        EXPECT_TRUE(belongsTo(Topic::BorrowSub, shown)) << shown;
    }
    // Two sheets of 30. Without this count the loop would pass even if the pattern matched
    // nothing.
    EXPECT_EQ(60, problems);
}

} // namespace
