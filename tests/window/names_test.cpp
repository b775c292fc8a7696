// Names that look the same are one pupil, and a name makes a safe file name.
#include "service/names.h"

#include <gtest/gtest.h>

namespace {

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

} // namespace
