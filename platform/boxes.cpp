#include "platform/boxes.h"

#include "platform/screen.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace kousuan::platform {

namespace {

void execBox(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    centreWhenShown(box);
    box.exec();
}

} // namespace

QString titleFromFileName(const QString& path)
{
    QString name = QFileInfo(path).fileName();
    name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    return name.left(1) + name.mid(1).toLower();
}

QString applicationTitle()
{
    return titleFromFileName(QCoreApplication::applicationFilePath());
}

QString withClosingDot(const QString& text)
{
    if (!text.isEmpty() && text.back() > u'.')
        return text + u'.';
    return text;
}

void showErrorBox(const QString& caption, const QString& text)
{
    execBox(QMessageBox::Critical, caption, text);
}

void showMessageBox(const QString& caption, const QString& text)
{
    execBox(QMessageBox::NoIcon, caption, text);
}

} // namespace kousuan::platform
