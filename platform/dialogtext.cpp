/*
 * Puts Qt's own Simplified Chinese texts in use from construction to destruction, whatever
 * language the system is set to.
 */
#include "platform/dialogtext.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace kousuan::platform {

ChineseDialogText::ChineseDialogText()
{
    // If loading or installing fails, installed_ stays false and the destructor removes nothing.
    if (translator_.load(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China),
                         QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installed_ = QCoreApplication::installTranslator(&translator_);
}

ChineseDialogText::~ChineseDialogText()
{
    if (installed_)
        QCoreApplication::removeTranslator(&translator_);
}

} // namespace kousuan::platform
