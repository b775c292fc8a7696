#include "ui/program.h"

#include "ui/papermenu.h"
#include "ui/topicmenu.h"
#include "ui/widgets.h"

#include <QAccessible>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QTimer>

#include <functional>

namespace {

// Runs `then` from the event loop right after the widget's first paint.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget* widget, std::function<void()> then) : QObject(widget), then_(std::move(then))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, watched, std::move(then_));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> then_;
};

// The program's line edits as screen readers read them whole, but for a
// password's: Qt's own gives a reader its dots and its role, never its text.
QAccessibleInterface* lineEditAccessible(const QString& className, QObject* object)
{
    if (const auto* edit = qobject_cast<QLineEdit*>(object); edit && edit->echoMode() != QLineEdit::Normal)
        return nullptr;
    return ui::lineEditAccessible(className, object);
}

void setProgramIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 256})
        icon.addFile(QStringLiteral(":/icons/kousuan-%1.png").arg(size), QSize(size, size));
    QGuiApplication::setWindowIcon(icon);
}

} // namespace

AccessibleFactories::AccessibleFactories()
{
    // Installing a factory again changes nothing.
    QAccessible::installFactory(accessibleFor);
    QAccessible::installFactory(lineEditAccessible);
    QAccessible::installFactory(kousuan::platform::speechChannelAccessible);
}

Program::Program(ProgramServices services)
    : clock(std::move(services.clock)),
      random(kousuan::reseedsFrom(*clock)),
      boxes(services.errorBox ? std::move(services.errorBox) : kousuan::platform::errorBoxOn(placement),
            services.messageBox ? std::move(services.messageBox) : kousuan::platform::messageBoxOn(placement)),
      errors(boxes),
      keys(errors),
      announcer(*clock, services.speakingPace),
      records(std::move(services.records), *clock, services.modules,
              [this](const QString& message) { boxes.showMessage(kousuan::platform::applicationTitle(), message); },
              TForm2::kProblemHeight),
      form1(random, errors, announcer, placement),
      form2(new TForm2({random, keys, errors, boxes, placement, form1.countSetting(), announcer}, &form1)),
      paperRandom(kousuan::reseedsFrom(*clock)),
      recordsCommands(new RecordsCommands(records, form1, *form2, std::move(services.askSaveFile)))
{
    paperRandom.reseed();
    topics = new TopicMenu(form1, *form2, paperRandom);
    if (records.enabled())
        topics->keepWith(records);
    paper = new PaperMenu(form1, *topics, paperRandom, boxes, services.modules);
    recordsCommands->setPrinter([this](const std::vector<std::string>& problems, const QString& heading) {
        paper->printProblems(problems, heading);
    });
    recordsCommands->setTopic([this] { return topics->topic(); });
    recordsCommands->setClassPaper([this] { return topics->topic(); }, paperRandom, services.modules);
    recordsCommands->setNotice(
        [this](const QString& message) { boxes.showMessage(kousuan::platform::applicationTitle(), message); });
    announcer.attach(&form1);
    announcer.attach(form2);
    // The icon's pictures are decoded once the worksheet has been drawn, so
    // the first paint does not wait for them.
    new FirstPaintWatch(&form1, [this] {
        setProgramIcon();
        // The records' and the paper's commands, the records file and the
        // stored topic come once the worksheet shows, so start-up waits
        // neither for the menu's entries nor for the disk.
        QTimer::singleShot(0, recordsCommands, [this] {
            recordsCommands->start();
            topics->start();
            paper->start();
        });
    });
    // Lets docks and Wayland compositors match the windows to the menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.kousuan.kousuan"));

    form1.setGameWindow(form2);
}
