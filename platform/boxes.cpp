#include "platform/boxes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <exception>

namespace kousuan::platform {

namespace {

BoxPresenter errorPresenter;
BoxPresenter messagePresenter;
bool errorBoxOpen = false;

void execBox(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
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
    static const QString title = titleFromFileName(QCoreApplication::applicationFilePath());
    return title;
}

QString withClosingDot(const QString& text)
{
    if (!text.isEmpty() && text.back() > u'.')
        return text + u'.';
    return text;
}

bool reportErrors(const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        reportError(QString::fromUtf8(error.what()));
    }
    return false;
}

bool reportError(const QString& message)
{
    if (errorBoxOpen)
        return false;
    errorBoxOpen = true;
    const QString text = withClosingDot(message);
    if (errorPresenter)
        errorPresenter(applicationTitle(), text);
    else
        execBox(QMessageBox::Critical, applicationTitle(), text);
    errorBoxOpen = false;
    return true;
}

bool errorReportOpen()
{
    return errorBoxOpen;
}

void showMessage(const QString& text)
{
    if (messagePresenter)
        messagePresenter(applicationTitle(), text);
    else
        execBox(QMessageBox::NoIcon, applicationTitle(), text);
}

void setErrorPresenter(BoxPresenter presenter)
{
    errorPresenter = std::move(presenter);
}

void setMessagePresenter(BoxPresenter presenter)
{
    messagePresenter = std::move(presenter);
}

} // namespace kousuan::platform
