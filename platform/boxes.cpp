#include "platform/boxes.h"

#include "platform/placement.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTimer>

#include <exception>

Q_LOGGING_CATEGORY(lcBoxes, "kousuan.boxes", QtWarningMsg)

namespace kousuan::platform {

namespace {

void execBox(Placement& placement, QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    placement.centreWhenShown(box);
    placement.show(box);
    // A screen reader reads an alert's description as its text. Without one,
    // Orca 45 and later fall back to labels of three words or more, which a
    // Chinese text without spaces ("答对问题3") never has. Set once the box is
    // shown and sized; the screen reader asks for it from the box's loop.
    box.setAccessibleDescription(text);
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

BoxPresenter errorBoxOn(Placement& placement)
{
    return [&placement](const QString& caption, const QString& text) {
        execBox(placement, QMessageBox::Critical, caption, text);
    };
}

BoxPresenter messageBoxOn(Placement& placement)
{
    return [&placement](const QString& caption, const QString& text) {
        execBox(placement, QMessageBox::NoIcon, caption, text);
    };
}

bool Boxes::present(Kind kind, const QString& caption, const QString& text)
{
    open_ = kind;
    bool shown = true;
    // A box that cannot be shown must neither end the program nor leave the
    // boxes "open" for good, which would silence every later report.
    try {
        (kind == Kind::Error ? errorBox_ : messageBox_)(caption, text);
    } catch (const std::exception& error) {
        qCCritical(lcBoxes, "a box could not be shown: %s", error.what());
        shown = false;
    } catch (...) {
        qCCritical(lcBoxes, "a box could not be shown");
        shown = false;
    }
    open_ = Kind::None;
    if (!waiting_.empty())
        QTimer::singleShot(0, &context_, [this] { showWaiting(); });
    return shown;
}

bool Boxes::showError(const QString& caption, const QString& text)
{
    if (open())
        return false;
    return present(Kind::Error, caption, text);
}

void Boxes::showMessage(const QString& caption, const QString& text)
{
    if (open()) {
        waiting_.emplace_back(caption, text);
        return;
    }
    present(Kind::Message, caption, text);
}

void Boxes::showWaiting()
{
    if (open() || waiting_.empty())
        return; // the box that is open now posts again when it closes
    const auto [caption, text] = waiting_.front();
    waiting_.pop_front();
    present(Kind::Message, caption, text);
}

} // namespace kousuan::platform
