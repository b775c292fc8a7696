// On Windows the Chinese UI face is named: left to itself, Qt looks for
// Chinese glyphs font after font, which takes seconds where many fonts are
// installed. Asking whether a family exists reads only the family list.
#include "platform/fonts.h"

#include "platform/chinesefaces.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

namespace kousuan::platform {

namespace {

// The first of the faces we know, else whatever face the system lists for
// Simplified Chinese.
QString chineseFamily()
{
    for (const char* name : kChineseFaces) {
        const QString family = QString::fromLatin1(name);
        if (QFontDatabase::hasFamily(family))
            return family;
    }
    return QFontDatabase::families(QFontDatabase::SimplifiedChinese).value(0);
}

} // namespace

QStringList uiFontFamilies()
{
    static const QStringList families = [] {
        QStringList list;
        if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
            list << QStringLiteral("Tahoma");
        if (const QString chinese = chineseFamily(); !chinese.isEmpty())
            list << chinese;
        return list;
    }();
    return families;
}

void useUiFontByDefault()
{
    QFont font = QApplication::font();
    font.setFamilies(uiFontFamilies());
    QApplication::setFont(font);
}

} // namespace kousuan::platform
