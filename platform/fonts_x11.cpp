// Under X11 fontconfig finds a Chinese face for any font quickly; the
// windows name the common ones so that one is preferred.
#include "platform/fonts.h"

#include <QFontDatabase>

namespace kousuan::platform {

QStringList uiFontFamilies()
{
    // A missing family costs a failed match for every font made from it, so
    // Tahoma is asked about only once.
    static const QStringList families = [] {
        QStringList list;
        if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
            list << QStringLiteral("Tahoma");
        list << QStringLiteral("WenQuanYi Micro Hei") << QStringLiteral("Noto Sans CJK SC");
        return list;
    }();
    return families;
}

void useUiFontByDefault() {}

} // namespace kousuan::platform
