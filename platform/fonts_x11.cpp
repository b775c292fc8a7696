// Under X11 fontconfig finds a Chinese face for any font quickly; the
// windows name the common ones so that one is preferred.
#include "platform/fonts.h"

#include "platform/chinesefaces.h"

#include <QFontDatabase>

namespace kousuan::platform {

QStringList uiFontFamilies()
{
    // A missing family costs a failed match for every font made from it, so
    // Tahoma and the Chinese faces are asked about only once: among the
    // installed families, which the first font needs anyway. (QFontDatabase::hasFamily would also run
    // fontconfig's substitution rules on the name, about a million
    // instructions before the first paint, to find an alias that no rule
    // gives Tahoma.)
    static const QStringList families = [] {
        const QStringList installed = QFontDatabase::families();
        QStringList list;
        if (installed.contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive))
            list << QStringLiteral("Tahoma");
        for (const char* name : kChineseFaces)
            if (const QString face = QString::fromLatin1(name); installed.contains(face, Qt::CaseInsensitive))
                list << face;
        return list;
    }();
    return families;
}

void useUiFontByDefault() {}

} // namespace kousuan::platform
