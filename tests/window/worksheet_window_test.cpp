/*
 * Checks the worksheet form as it stands when built, and then through dealing and grading. Each
 * test gets a new program on fake services, finds the controls by object name among the form's
 * direct children, and works the form by clicking its buttons. The layout, font and focus tests
 * only read state. The dealing test depends on the order of its steps, as each click changes what
 * the next checks find, and its expected problems hold because the fake clock fixes the seed.
 */
#include "tests/window/recorder.h"
#include "ui/program.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class WorksheetWindow : public ::testing::Test {
protected:
    // Declared before program, which is built from its services; form refers into program and so
    // comes after both.
    kousuan::test_support::BoxRecorder boxes;
    Program program{boxes.services()};
    TForm1& form = program.form1;

    template <typename T>
    T* control(const QString& name) const
    {
        return form.findChild<T*>(name, Qt::FindDirectChildrenOnly);
    }
    QLineEdit* edit(int n) const { return control<QLineEdit>(QStringLiteral("Edit%1").arg(n)); }
    QLabel* label(int n) const { return control<QLabel>(QStringLiteral("Label%1").arg(n)); }
    // A panel shows its grade as the palette's Window colour, so this reads the colour that was
    // set, not a painted pixel.
    QColor indicator(int n) const
    {
        return control<QFrame>(QStringLiteral("Panel%1").arg(n))->palette().color(QPalette::Window);
    }
    void click(const char* button) { control<QPushButton>(button)->click(); }
};

TEST_F(WorksheetWindow, IsAFixedDialogCentredWithTheTitle)
{
    EXPECT_EQ(QString::fromUtf8("小学整数加减练习"), form.windowTitle());
    EXPECT_EQ(QSize(824, 671), form.size());
    EXPECT_EQ(QSize(824, 671), form.minimumSize());
    EXPECT_EQ(QSize(824, 671), form.maximumSize());
    const auto flags = form.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    // The offscreen screen is 800 x 800, narrower than the window.
    ASSERT_EQ(QSize(800, 800), QGuiApplication::primaryScreen()->geometry().size());
    // Centring gives (800 - 824) / 2 = -12 and (800 - 671) / 2 = 64, the half pixel being dropped.
    // The negative x shows that the form is not pushed back onto a screen too narrow for it.
    EXPECT_EQ(QPoint(-12, 64), form.pos());
}

TEST_F(WorksheetWindow, ControlsStandWhereTheDesignPutsThem)
{
    struct Row {
        const char* name;
        QRect geometry;
        int fontPixels;
        const char* text; // caption or field text; nullptr for a panel
        bool rightAligned;
    };
    // Samples from three columns of ten problems, with labels at x 40, 288 and 560. The spacing is
    // not constant: the first two rows are 46 apart, yet Label10 is at 457 and not at 45 + 9 * 46
    // = 459, so one fixed step cannot replace the designed positions.
    const Row rows[] = {
        {"Label1", {40, 45, 121, 17}, 13, "题目", true},
        {"Label2", {40, 91, 121, 17}, 13, "题目", true},
        {"Label10", {40, 457, 121, 17}, 13, "题目", true},
        {"Label11", {288, 45, 121, 17}, 13, "题目", true},
        {"Label17", {288, 320, 121, 17}, 13, "题目", true},
        {"Label25", {560, 228, 121, 17}, 13, "题目", true},
        {"Label30", {560, 457, 121, 17}, 13, "题目", true},
        {"Edit1", {167, 42, 57, 22}, 12, "", false},
        {"Edit7", {167, 318, 57, 22}, 12, "", false},
        {"Edit14", {415, 180, 57, 22}, 12, "", false},
        {"Edit30", {687, 455, 57, 22}, 12, "", false},
        {"Panel1", {230, 42, 22, 22}, 11, nullptr, false},
        {"Panel18", {478, 363, 22, 22}, 11, nullptr, false},
        {"Panel26", {750, 272, 22, 22}, 11, nullptr, false},
        {"Button1", {126, 524, 75, 25}, 11, "出题", false},
        {"Button2", {278, 524, 75, 25}, 11, "阅卷", false},
        {"Button4", {507, 604, 75, 25}, 11, "轻松一课", false},
        {"Edit31", {507, 523, 121, 21}, 11, "300", false},
        {"Edit32", {507, 550, 121, 21}, 11, "3", false},
        {"Edit33", {507, 577, 121, 21}, 11, "60", false},
        {"Label31", {407, 526, 96, 13}, 11, "速度设定:", true},
        {"Label32", {407, 553, 96, 13}, 11, "题目数量（<10）:", true},
        {"Label33", {407, 580, 96, 13}, 11, "时间设定（秒）:", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* widget = control<QWidget>(row.name);
        ASSERT_NE(nullptr, widget);
        EXPECT_EQ(row.geometry, widget->geometry());
        EXPECT_EQ(row.fontPixels, widget->font().pixelSize());
        // Tahoma first where it is installed (the Chinese face after it is
        // checked below, where the machine has one).
        const QStringList families = widget->font().families();
        // Both sides are booleans, so on a machine without Tahoma the check asks that it is not
        // first in the list.
        EXPECT_EQ(QFontDatabase::hasFamily("Tahoma"), families.value(0) == QStringLiteral("Tahoma"));
        // The casts sort the widgets by type, and the last branch takes what is no label, field or
        // button, which in this table means the panels.
        if (auto* l = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(QString::fromUtf8(row.text), l->text());
            EXPECT_EQ(row.rightAligned, l->alignment().testFlag(Qt::AlignRight));
        } else if (auto* e = qobject_cast<QLineEdit*>(widget)) {
            EXPECT_EQ(QString::fromUtf8(row.text), e->text());
            // Keys reach the field and the game as typed, not through Pinyin.
            EXPECT_FALSE(e->inputMethodQuery(Qt::ImEnabled).toBool());
        } else if (auto* b = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(QString::fromUtf8(row.text), b->text());
        } else {
            EXPECT_EQ(QColor(255, 0, 0), widget->palette().color(QPalette::Window));
            // Without this flag Qt would not fill a child widget with its palette colour, and the
            // indicator would not show.
            EXPECT_TRUE(widget->autoFillBackground());
            EXPECT_EQ(Qt::NoFocus, widget->focusPolicy());
        }
    }
    EXPECT_EQ(11, form.font().pixelSize());
}

TEST_F(WorksheetWindow, EveryControlsFontListReachesAChineseFace)
{
    if (QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
        GTEST_SKIP() << "this machine has no face with Chinese glyphs (a bare test root, say), so no font list can "
                        "reach one";
    const auto isChinese = [](const QString& family) {
        return QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese);
    };
    int controls = 0;
    for (QWidget* widget : form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!qobject_cast<QLabel*>(widget) && !qobject_cast<QLineEdit*>(widget) && !qobject_cast<QPushButton*>(widget))
            continue;
        SCOPED_TRACE(widget->objectName().toStdString());
        const QStringList families = widget->font().families();
        // One suitable family anywhere in the list is enough, since Qt goes on down the list for a
        // glyph the earlier faces lack.
        EXPECT_TRUE(std::any_of(families.begin(), families.end(), isChinese)) << families.join(", ").toStdString();
        // Counted so that a search that finds no controls fails below instead of passing with
        // nothing checked.
        ++controls;
    }
    // 30 problem labels, 30 fields, the buttons and the settings.
    EXPECT_GE(controls, 60);
}

TEST_F(WorksheetWindow, TabVisitsButtonsRowFieldsAndSettingsInOrder)
{
    QStringList expected{"Button1", "Button2"};
    for (int n = 1; n <= 30; ++n)
        expected << QStringLiteral("Edit%1").arg(n);
    // Button1 stands at the end again because the chain has to wrap round to its start.
    expected << "Button4" << "Edit31" << "Edit32" << "Edit33" << "Button1";
    QStringList visited;
    QWidget* widget = control<QWidget>("Button1");
    do {
        visited << widget->objectName();
        // The chain also holds widgets that Tab does not stop at, such as the panels, so the loop
        // steps on until it meets a named one that takes Tab.
        do
            widget = widget->nextInFocusChain();
        while (!(widget->focusPolicy() & Qt::TabFocus) || widget->objectName().isEmpty());
    } while (visited.size() < expected.size());
    EXPECT_EQ(expected, visited);
}

TEST_F(WorksheetWindow, DealFillsTheRowsAndGradeColoursThem)
{
    // An indicator is red before grading as well as for a wrong row; the accessible name is what
    // tells the two apart.
    EXPECT_EQ(QStringLiteral("未阅卷"), control<QFrame>("Panel1")->accessibleName());
    click("Button2"); // before any deal no row can be right
    for (int n = 1; n <= 30; ++n)
        EXPECT_EQ(QColor(Qt::red), indicator(n)) << n;

    edit(5)->setText("typed");
    click("Button1");
    EXPECT_EQ("0+17=", label(1)->text()); // the fake clock reseeds to 0
    EXPECT_EQ("4+13=", label(2)->text());
    EXPECT_EQ("", edit(5)->text());

    edit(1)->setText("17");
    // 4+13 is 17, yet the leading blank makes the row wrong: the answer has to be typed exactly.
    edit(2)->setText(" 17");
    edit(3)->setText("13");
    click("Button2");
    EXPECT_EQ(QColor(0, 255, 0), indicator(1));
    EXPECT_EQ(QColor(255, 0, 0), indicator(2));
    EXPECT_EQ(QColor(0, 255, 0), indicator(3));
    // Row 4 was left empty, and an unanswered row counts as wrong.
    EXPECT_EQ(QColor(255, 0, 0), indicator(4));
    EXPECT_EQ(QStringLiteral("正确"), control<QFrame>("Panel1")->accessibleName());
    EXPECT_EQ(QStringLiteral("错误"), control<QFrame>("Panel2")->accessibleName());

    click("Button1"); // a new deal leaves the indicators as graded
    EXPECT_EQ(QColor(0, 255, 0), indicator(1));
    // but names them by the new problems' grade
    EXPECT_EQ(QStringLiteral("未阅卷"), control<QFrame>("Panel1")->accessibleName());
}

} // namespace
