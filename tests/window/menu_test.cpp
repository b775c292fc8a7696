// The worksheet's context menu, where everything beyond the worksheet is
// reached, and Qt's own dialogs in Chinese.
#include "platform/dialogtext.h"
#include "tests/window/events.h"
#include "tests/window/recorder.h"
#include "ui/program.h"
#include "ui/worksheetmenu.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using kousuan::test_support::waitFor;

// Opens the worksheet with its first answer field focused before each test, the state in which a
// pupil would reach for the menu.
class WorksheetMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        program.show();
        // Keys sent before the window is exposed and active could be lost, so the setup waits for
        // the window and then for the focus.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QApplication::setActiveWindow(&form);
        edit1()->setFocus();
        ASSERT_TRUE(waitFor([this] { return edit1()->hasFocus(); }));
    }
    // Runs even when an assertion has ended the test early, so an open popup does not go on
    // holding the keyboard and mouse.
    void TearDown() override { menu().close(); }

    QLineEdit* edit1() const { return form.findChild<QLineEdit*>(QStringLiteral("Edit1")); }
    QMenu& menu() { return form.menu().menu(); }
    QAction* firstCommand()
    {
        // Separators are passed over because they cannot be run; a menu without commands gives
        // null.
        for (QAction* action : menu().actions())
            if (!action->isSeparator())
                return action;
        return nullptr;
    }

    kousuan::test_support::BoxRecorder boxes;
    Program program{boxes.services()};
    TForm1& form = program.form1;
};

TEST_F(WorksheetMenuTest, OpensFromTheKeyboardInAnAnswerFieldNotTheFieldsOwnMenu)
{
    int runs = 0;
    QAction* command = form.menu().add(QStringLiteral("练习记录"), QKeySequence(QStringLiteral("Ctrl+R")),
                                       [&runs] { ++runs; });
    QTest::keyClick(form.windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([this] { return menu().isVisible(); })) << "Shift+F10";
    EXPECT_TRUE(menu().actions().contains(command));
    // A line edit has a context menu of its own, so it is not enough that some popup opened; the
    // active one must be the worksheet's.
    EXPECT_EQ(&menu(), QApplication::activePopupWidget()) << "not the field's own menu";
    EXPECT_EQ(firstCommand(), menu().activeAction()) << "opened by a key, on its first command";
    EXPECT_EQ(QString(), edit1()->text());
    menu().close();
    ASSERT_TRUE(waitFor([this] { return !menu().isVisible(); }));

    // The Menu key, as the window system delivers it to the focused field.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(0, 0));
    QApplication::sendEvent(edit1(), &menuKey);
    ASSERT_TRUE(waitFor([this] { return menu().isVisible(); })) << "the Menu key";
    EXPECT_EQ(&menu(), QApplication::activePopupWidget());
    EXPECT_EQ(firstCommand(), menu().activeAction());
    menu().close();
    ASSERT_TRUE(waitFor([this] { return !menu().isVisible(); }));

    // A right click on a field opens it too.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(3, 3), edit1()->mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(edit1(), &click);
    // Checked without waiting: sendEvent returns after the field's handlers have run, so the menu
    // must open without a blocking loop of its own.
    EXPECT_TRUE(menu().isVisible());
    EXPECT_EQ(nullptr, menu().activeAction()) << "a click opens it on no command";
    menu().close();
    // Opening and closing the menu three times must not run the command, even though two of those
    // times left it highlighted.
    EXPECT_EQ(0, runs);
}

TEST_F(WorksheetMenuTest, ACommandRunsFromTheMenuAndByItsShortcutAndShowsTheShortcut)
{
    int runs = 0;
    QAction* command = form.menu().add(QStringLiteral("练习记录"), QKeySequence(QStringLiteral("Ctrl+R")),
                                       [&runs] { ++runs; });
    // Qt can leave shortcuts out of context menus depending on the platform style, so the setting
    // is checked on the action itself.
    EXPECT_TRUE(command->isShortcutVisibleInContextMenu());
    command->trigger();
    EXPECT_EQ(1, runs);
    // Goes through the window as a real key press, while trigger() above stands for choosing the
    // entry in the menu.
    QTest::keyClick(form.windowHandle(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(2, runs) << "the shortcut works with the menu closed";
    EXPECT_EQ(QString(), edit1()->text()) << "and types nothing";
}

TEST_F(WorksheetMenuTest, ACommandThatFailsIsReportedLikeAButtonsFailure)
{
    QAction* command = form.menu().add(QStringLiteral("导出记录…"), QKeySequence(),
                                       [] { throw std::runtime_error("磁盘已满"); });
    command->trigger();
    ASSERT_EQ(1, boxes.errors.size());
    // The exception thrown by the command ends up in the error box instead of leaving trigger(),
    // and its text gains a closing full stop there.
    EXPECT_EQ(QStringLiteral("磁盘已满."), boxes.errors.front());
}

TEST(ChineseDialogText, QtsOwnTextsAreChineseOnlyWhileHeld)
{
    // Looks the text up anew on each call, so the same lambda shows the change when translations
    // are installed and removed.
    const auto ok = [] { return QCoreApplication::translate("QPlatformTheme", "OK"); };
    ASSERT_EQ(QStringLiteral("OK"), ok());
    {
        // The translation lasts as long as this object; the inner block ends its life before the
        // last check.
        kousuan::platform::ChineseDialogText chinese;
        // Without the translation files there is nothing to compare, so the test is skipped rather
        // than failed.
        if (!chinese.loaded())
            GTEST_SKIP() << "Qt's Chinese translations are not installed (qt6-translations-l10n)";
        EXPECT_EQ(QStringLiteral("确定"), ok());
    }
    EXPECT_EQ(QStringLiteral("OK"), ok()) << "the program's boxes keep their texts";
}

} // namespace
