// Names that look the same are one pupil, and a name makes a safe file name.
#include "service/names.h"
#include "ui/recordswindow.h"

#include <QCollator>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One row of a table: typed goes in and kept is the exact result expected, a name in the first
// test and a file name in the second. Both must end in a null, because QString::fromUtf16 is
// called without a length.
struct NameCase {
    const char16_t* typed;
    const char16_t* kept;
};

TEST(PupilNames, LookAlikesAreKeptAsOneName)
{
    const NameCase cases[] = {
        {u"小明", u"小明"},
        {u"小\u200b明", u"小明"},              // a zero-width space
        {u"\u202e小明", u"小明"},              // a right-to-left override
        {u"小\t明\n", u"小 明"},               // control characters are spaces at most
        {u"  王   小明  ", u"王 小明"},        // inner spaces folded, ends trimmed
        {u"王\u3000小明", u"王 小明"},         // the ideographic space too
        {u"Ｔｏｍ", u"Tom"},                   // full-width letters
        {u"Tom", u"Tom"},
        {u"\u200b\u200d", u""},               // nothing visible is no name
        {u"👧🏻小红", u"👧🏻小红"},              // a pictograph stays whole
    };
    for (const auto& c : cases)
        EXPECT_EQ(QString::fromUtf16(c.kept), normalizedName(QString::fromUtf16(c.typed)))
            << QString::fromUtf16(c.typed).toStdString();
}

TEST(PupilNames, AFileNameFromANameStaysInItsFolder)
{
    // In these rows leading dots go and a separator or reserved character turns into one
    // underscore: "../../evil" loses its first two dots, then both slashes become "_", which gives
    // "_.._evil". Where nothing would be left, as for "..", the result is "_" and not an empty
    // name.
    const NameCase cases[] = {
        {u"../../evil的练习记录.csv", u"_.._evil的练习记录.csv"},
        {u"a\nb.csv", u"a_b.csv"},
        {u"C:\\x|y?.csv", u"C__x_y_.csv"},
        {u".hidden", u"hidden"},
        {u"王小明的练习记录.csv", u"王小明的练习记录.csv"},
        {u"..", u"_"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QString::fromUtf16(c.kept), safeFileName(QString::fromUtf16(c.typed)))
            << QString::fromUtf16(c.typed).toStdString();
}

TEST(PupilNames, AreSortedByPinyinAndALongOneIsRefusedSayingTheLimit)
{
    EXPECT_TRUE(nameProblem(QString(kMaxNameLength, u'明')).isEmpty());
    EXPECT_TRUE(nameProblem(QString(kMaxNameLength, u'明') + QStringLiteral("   ")).isEmpty()) << "spaces at the end go";
    // The text spells out 40 and 41, so a change to kMaxNameLength has to be made here too.
    EXPECT_EQ(QStringLiteral("名字太长了：最多40个字，这个有41个。"), nameProblem(QString(kMaxNameLength + 1, u'明')));

    // Wine's collation orders Han by code point, where Windows and ICU use pinyin.
    if (QCollator(QLocale(QLocale::Chinese, QLocale::China)).compare(QStringLiteral("李"), QStringLiteral("张")) > 0)
        GTEST_SKIP() << "this system's collation does not sort Chinese by pinyin";
    // The list starts in code-point order, so a sort by code point would leave it as it is and
    // fail the check below.
    QStringList names{QStringLiteral("张伟"), QStringLiteral("李小红"), QStringLiteral("王小明"), QStringLiteral("陈静")};
    sortNames(names); // chen, li, wang, zhang; by code point 张 comes before 李
    EXPECT_EQ((QStringList{QStringLiteral("陈静"), QStringLiteral("李小红"), QStringLiteral("王小明"), QStringLiteral("张伟")}),
              names);
}

TEST(PupilDialog, TypingGoesToTheNameTheArrowsToTheListAndALongNameStaysOpen)
{
    PupilDialog dialog({QStringLiteral("李小红"), QStringLiteral("王小明")}, QStringLiteral("李小红"), nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Focus starts on the list so that Alt+N has to move it; were it already on the name field,
    // the check would prove nothing.
    dialog.list().setFocus();
    QTest::keyClick(&dialog.list(), Qt::Key_N, Qt::AltModifier);
    EXPECT_EQ(&dialog.newName(), QApplication::focusWidget()) << "Alt+N still reaches the name field";
    dialog.list().setFocus();
    QTest::keyClick(&dialog.list(), Qt::Key_Down);
    EXPECT_EQ(QStringLiteral("王小明"), dialog.list().currentItem()->text());
    // Only the T is sent to the list; "om" goes to whichever widget then has the focus, so the
    // field reads "Tom" only if the first key both moved the focus and was kept.
    QTest::keyClicks(&dialog.list(), QStringLiteral("T"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("om"));
    EXPECT_EQ(QStringLiteral("Tom"), dialog.newName().text()) << "typing in the list goes to the name";
    EXPECT_EQ(&dialog.newName(), QApplication::focusWidget());
    EXPECT_EQ(QStringLiteral("王小明"), dialog.list().currentItem()->text()) << "and is no search in the list";

    dialog.newName().setText(QString(kMaxNameLength + 1, u'明'));
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    auto* problem = dialog.findChild<QLabel*>(QStringLiteral("nameProblem"));
    ASSERT_NE(nullptr, problem);
    EXPECT_TRUE(problem->isVisible());
    EXPECT_EQ(nameProblem(dialog.newName().text()), dialog.newName().accessibleDescription());
    dialog.newName().setText(QStringLiteral("小明"));
    dialog.accept();
    EXPECT_FALSE(dialog.isVisible());
    // The result has to be the typed 小明, not 王小明, the row the arrow key reached in the list.
    EXPECT_EQ(QStringLiteral("小明"), dialog.chosen());
}

} // namespace
