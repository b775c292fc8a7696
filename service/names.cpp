/*
 * Brings typed names to one spelling, so that comparing the strings compares the pupils, and
 * measures, sorts and turns names into file names.
 */
#include "service/names.h"

#include <QCollator>
#include <QList>
#include <QLocale>

#include <algorithm>

namespace {

bool invisible(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

} // namespace

QString normalizedName(const QString& typed)
{
    QString kept;
    bool space = false;
    for (const char32_t c : typed.normalized(QString::NormalizationForm_KC).toUcs4()) {
        // Tested before invisible(): a tab is a control character too and would vanish instead of
        // parting two words. The space is written once a visible character follows, so "  Ｔｏｍ \t
        // Li " becomes "Tom Li".
        if (QChar::isSpace(c)) {
            space = !kept.isEmpty();
            continue;
        }
        if (invisible(c))
            continue;
        if (space)
            kept += u' ';
        space = false;
        kept += QString::fromUcs4(&c, 1);
    }
    return kept;
}

QString safeFileName(const QString& name)
{
    QString safe;
    for (const char32_t c : name.toUcs4()) {
        const bool refused = c < 0x20 || c == 0x7f || QStringView(u"/\\:*?\"<>|").contains(QChar(c)) || invisible(c);
        safe += refused ? QStringLiteral("_") : QString::fromUcs4(&c, 1);
    }
    // Comes after the replacing: "..a/b" becomes "a_b", and a name with nothing left becomes "_".
    while (safe.startsWith(u'.') || safe.startsWith(u' '))
        safe.remove(0, 1);
    return safe.isEmpty() ? QStringLiteral("_") : safe;
}

QString nameProblem(const QString& typed)
{
    const QString name = normalizedName(typed);
    // Counted in code points, so a rare character that takes two UTF-16 units counts as one.
    if (name.toUcs4().size() > kMaxNameLength)
        return QStringLiteral("名字太长了：最多%1个字，这个有%2个。").arg(kMaxNameLength).arg(name.toUcs4().size());
    return {};
}

void sortNames(QStringList& names)
{
    const QCollator chinese{QLocale(QLocale::Chinese, QLocale::China)};
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return chinese.compare(a, b) < 0; });
}
