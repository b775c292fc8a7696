/*
 * Drives a whole Program, with recorded boxes and a fixed clock, through its topic menu and checks
 * that the choice reaches the dealt rows, the game and the settings. The fixture clears the kept
 * topic around each test, and its helpers find menu entries, labels and buttons by shown text or
 * object name. A key must be stored before start(), because that is where a kept topic takes
 * effect. One plain test splits problem lists into sheets, and the last runs the print command
 * with an empty module folder.
 */
#include "core/topic.h"
#include "paper/sheet.h"
#include "tests/window/recorder.h"
#include "ui/program.h"
#include "ui/papermenu.h"
#include "ui/worksheetmenu.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using kousuan::BelongsTo;
using kousuan::Topic;

// The window tests keep their settings in a folder of their own (window_main.cpp).
void store(const QString& key)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kousuan"), QStringLiteral("kousuan"));
    // An empty key removes the entry rather than storing an empty string, so store({}) and the ""
    // case below both give the state of a first run.
    if (key.isEmpty())
        settings.remove(QStringLiteral("paper/topic"));
    else
        settings.setValue(QStringLiteral("paper/topic"), key);
}

QString stored()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kousuan"), QStringLiteral("kousuan"));
    return settings.value(QStringLiteral("paper/topic")).toString();
}

class PaperMenuTest : public ::testing::Test {
protected:
    void SetUp() override { store({}); }
    // Clears the topic again, so that later tests using the same settings do not inherit it.
    void TearDown() override { store({}); }

    void start()
    {
        program = std::make_unique<Program>(boxes.services());
        program->paper->start(); // as once the worksheet has been drawn
    }
    QMenu* topics() const
    {
        // Goes by the shown text. The helpers below dereference the result, so they need the menu
        // to exist.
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
    // Joins the texts of all checked entries: two checked at once would give a string equal to no
    // single name, so comparing with one name also proves that just one is checked.
    QString checked() const
    {
        QString names;
        for (QAction* action : topics()->actions())
            if (action->isChecked())
                names += action->text();
        return names;
    }
    std::string row(int n) const
    {
        return program->form1.findChild<QLabel*>(QStringLiteral("Label%1").arg(n))->text().toStdString();
    }
    void deal() { program->form1.findChild<QPushButton*>(QStringLiteral("Button1"))->click(); }

    // Declared before `program` and so destroyed after it: the box callbacks hold a pointer to
    // this recorder.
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
    EXPECT_EQ(QStringList({"20以内加减", "进位加法", "退位减法", "不进位加法", "不退位减法", "得数不为负"}), names);
    EXPECT_EQ(QStringLiteral("20以内加减"), checked());
    topicAction("退位减法")->trigger();
    EXPECT_EQ(QStringLiteral("退位减法"), checked());
    // What is kept is a key, not the text shown in the menu.
    EXPECT_EQ(QStringLiteral("borrow"), stored());
}

TEST_F(PaperMenuTest, ATopicDealsAndPlaysFromItsOwnGeneratorAndBackTheUsualSequenceGoesOn)
{
    start();
    topicAction("进位加法")->trigger();
    deal();
    for (int n = 1; n <= 30; ++n)
        EXPECT_TRUE(BelongsTo(Topic::CarryAdd, row(n))) << n << ' ' << row(n);
    program->form1.findChild<QPushButton*>(QStringLiteral("Button4"))->click();
    for (int n = 0; n < 3; ++n)
        EXPECT_TRUE(BelongsTo(Topic::CarryAdd, program->form2->game().labels[n].caption)) << n;
    EXPECT_EQ(0u, program->random.state()); // the program's generator has not moved

    // "0+17=" is also the first row in the printing test, where no topic was ever chosen, so the
    // detour has left the usual sequence as it was.
    topicAction("20以内加减")->trigger();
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
    // Keys match exactly: another letter case, the shown name or a path falls back to the usual
    // rule.
    const Case cases[] = {{"noborrow", "不退位减法"}, {"NoBorrow", "20以内加减"}, {"不退位减法", "20以内加减"},
                          {"../../etc", "20以内加减"}, {"", "20以内加减"}};
    for (const auto& c : cases) {
        store(QString::fromUtf8(c.key));
        start();
        EXPECT_EQ(QString::fromUtf8(c.checked), checked()) << c.key;
        deal();
        // The std::string makes this a comparison of contents; two const char* would compare
        // addresses.
        const Topic topic = *kousuan::TopicFromKey(c.checked == std::string("20以内加减") ? "within20" : "noborrow");
        for (int n = 1; n <= 30; ++n)
            EXPECT_TRUE(BelongsTo(topic, row(n))) << c.key << ' ' << row(n);
        // Without this, start() would build the next program while this one still lived, as
        // make_unique runs before the assignment destroys the old one.
        program.reset();
    }
}

} // namespace

namespace {

TEST(PaperSheets, AListOfProblemsFillsSheetsOfThirtyNumberedFromOne)
{
    struct Case {
        int problems;
        std::vector<std::size_t> sizes;
    };
    // An empty list gives no sheet rather than a blank one; 65 gives 30, 30 and a last sheet of 5.
    const Case cases[] = {{0, {}}, {1, {1}}, {30, {30}}, {31, {30, 1}}, {65, {30, 30, 5}}};
    for (const auto& c : cases) {
        std::vector<std::string> problems;
        // Each problem is different ("0+1=", "1+1=", ...), so a swap, a loss or a repeat shows
        // when the sheets are joined again.
        for (int i = 0; i < c.problems; ++i)
            problems.push_back(std::to_string(i) + "+1=");
        const auto sheets = kousuan::paper::SheetsOf(problems, "错题");
        // Stops here on a mismatch, since the loop indexes c.sizes by sheet.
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
    // An existing but empty folder that lasts until the test ends, so the module cannot be found
    // in it.
    QTemporaryDir noModules;
    ProgramServices services = boxes.services();
    services.modules = noModules.path();
    program = std::make_unique<Program>(std::move(services));
    program->paper->start();
    QAction* print = nullptr;
    for (QAction* action : program->form1.actions())
        if (action->text() == QStringLiteral("打印…"))
            print = action;
    ASSERT_NE(nullptr, print);
    print->trigger();
    // The recorder returns at once, so trigger() comes back without anyone closing a box. The
    // count must hold before errors[0] is read.
    ASSERT_EQ(1, boxes.errors.size());
    EXPECT_TRUE(boxes.errors[0].startsWith(QStringLiteral("无法打印：")));
    EXPECT_TRUE(boxes.errors[0].contains(QStringLiteral("kousuan_print"))) << boxes.errors[0].toStdString();
    deal();
    EXPECT_EQ("0+17=", row(1)); // the usual first deal
}

} // namespace
