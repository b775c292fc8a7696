/*
 * Connects the worksheet's menu to the pupils' records: commands for choosing a pupil, practising
 * or printing mistakes, exporting, and opening the record windows. The constructor routes the
 * outcomes of worksheet and game into the records service, and start() later adds the commands.
 * Each command asks the service for its data and hands the result to the worksheet, a dialog, a
 * printer or a file. Changes of pupil or room status come back through callbacks that update the
 * menu line, the worksheet's description and an open record window. When records are disabled,
 * neither the constructor nor start() connects anything.
 */
#include "ui/recordscommands.h"

#include "core/error.h"
#include "paper/printmodule.h"
#include "platform/boxes.h"
#include "platform/dialogtext.h"
#include "platform/modules.h"
#include "platform/savefile.h"
#include "service/recordsservice.h"
#include "ui/classwindow.h"
#include "ui/recordswindow.h"
#include "ui/unit1.h"
#include "ui/unit2.h"
#include "ui/worksheetmenu.h"

#include <QAccessible>
#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QStandardPaths>

using namespace kousuan;

// The worksheet is the parent and deletes this object. Outcomes are routed from here on, before
// start() runs, so a sheet dealt early still reaches the service.
RecordsCommands::RecordsCommands(RecordsService& records, TForm1& worksheet, TForm2& game, AskSaveFile askSaveFile)
    : QObject(&worksheet), records_(records), worksheet_(worksheet), askSaveFile_(std::move(askSaveFile))
{
    if (!records_.enabled())
        return;
    worksheet_.setOnDealt([this](const DealOutcome& deal) { records_.dealt(deal); });
    worksheet_.setOnGraded([this](const GradeOutcome& grade) { records_.graded(grade); });
    game.setWatcher(&records_);
}

void RecordsCommands::start()
{
    // A second call would put every command into the menu twice.
    if (started_ || !records_.enabled())
        return;
    started_ = true;
    records_.start();
    addCommands(worksheet_.menu());
    // Set after addCommands(), which creates the line that roomChanged() updates.
    records_.setOnRoomChanged([this] { roomChanged(); });
    records_.whenPupilChanges([this] {
        describePupil();
        if (recordsWindow_ && recordsWindow_->isVisible())
            refreshRecordsWindow(); // another pupil's record and topic
    });
    // The store opens on first need, but a screen reader's user is told
    // the pupil from the start.
    if (QAccessible::isActive())
        records_.open();
    // Comes after the possible open(), so the description can name a pupil who became known
    // through it.
    describePupil();
}

// The worksheet names the pupil practising, where a screen reader reads it
// with the window's title.
void RecordsCommands::describePupil()
{
    // With no pupil known the description is emptied, which also removes an earlier pupil's name.
    const QString pupil = records_.knownPupil();
    worksheet_.setAccessibleDescription(pupil.isEmpty() ? QString() : QStringLiteral("学生：%1").arg(pupil));
}

// An empty name gives "学生…"; the name 甲 gives "学生：甲…".
QString pupilCommandText(const QString& pupil)
{
    return pupil.isEmpty() ? QStringLiteral("学生…") : QStringLiteral("学生：%1…").arg(pupil);
}

void RecordsCommands::addCommands(WorksheetMenu& menu)
{
    // Asked once, as the menu is built. Outside a room roomLine_ is not set here, and
    // roomChanged() checks for that.
    if (records_.inRoom()) {
        // How the records stand with the school server, where a pupil looks
        // first and a screen reader starts: it opens the record window.
        roomLine_ = menu.add(roomStatusLine(records_.roomStatus()), {}, [this] { showRecordsWindow(); });
        roomLine_->setObjectName(QStringLiteral("roomStatus"));
        menu.addSeparator();
    }
    // The command names the pupil practising, so that nobody practises
    // under another's name unawares; it is read as the menu opens.
    QAction* pupil = menu.add(QStringLiteral("学生…"), QKeySequence(Qt::Key_F5), [this] { showPupilDialog(); });
    pupil->setObjectName(QStringLiteral("pupilCommand"));
    // The action is the connection's context object, so the connection ends with the action whose
    // pointer the lambda holds.
    connect(&menu.menu(), &QMenu::aboutToShow, pupil, [this, pupil] { pupil->setText(pupilCommandText(records_.pupil())); });
    menu.add(QStringLiteral("错题练习"), QKeySequence(Qt::Key_F6), [this] { dealReview(); });
    menu.add(QStringLiteral("打印错题…"), QKeySequence(Qt::SHIFT | Qt::Key_F6), [this] { printReview(); });
    menu.add(QStringLiteral("练习记录"), QKeySequence(Qt::Key_F7), [this] { showRecordsWindow(); });
    QMenu* exports = menu.addSubmenu(QStringLiteral("导出记录…"));
    exports->setAccessibleName(QStringLiteral("导出记录"));
    menu.add(QStringLiteral("当前学生…"), QKeySequence(Qt::Key_F8), [this] { exportToFile(false); }, exports);
    menu.add(QStringLiteral("全部学生…"), QKeySequence(Qt::SHIFT | Qt::Key_F8), [this] { exportToFile(true); },
             exports);
    menu.add(QStringLiteral("班级记录…"), QKeySequence(Qt::Key_F9), [this] { showClassWindow(); });
}

// The generator is kept by address, not copied, so class sheets draw on from the caller's sequence
// and it must still exist when they do. The topic given here also decides what dealReview() and
// printReview() ask for.
void RecordsCommands::setClassPaper(std::function<Topic()> topic, Random& random, QString modules)
{
    topic_ = std::move(topic);
    paperRandom_ = &random;
    modules_ = std::move(modules);
}

// A function set for asking replaces the dialog altogether; it gets the suggested path, but
// neither title nor filter. An empty result means no file was chosen.
QString RecordsCommands::askFile(QWidget* parent, const QString& suggested, const QString& title,
                                 const QString& filter)
{
    if (askSaveFile_)
        return askSaveFile_(parent, suggested);
    const platform::ChineseDialogText chinese;
    return QFileDialog::getSaveFileName(parent, title, suggested, filter);
}

namespace {

// The print dialog and PrintSupport come with the print module, loaded on
// the first print.
void printPages(const QString& modules, QWidget* parent, const paper::PagePainter& paint, const QString& title,
                const std::function<void(const QString&)>& notice)
{
    paper::PrintPagesFunction print = nullptr;
    try {
        // The cast is unchecked: the module's function must have exactly the signature of
        // PrintPagesFunction. A module or function that cannot be had arrives as an Error, which
        // becomes a notice, and nothing is printed.
        print = reinterpret_cast<paper::PrintPagesFunction>(
            platform::moduleFunction(modules, QStringLiteral(KOUSUAN_PRINT_MODULE), paper::kPrintPagesFunction));
    } catch (const Error& error) {
        notice(QStringLiteral("无法打印：%1").arg(QString::fromUtf8(error.what())));
        return;
    }
    const platform::ChineseDialogText chinese;
    const auto result = print(parent, paint, title);
    // A file name in the result means the pages were saved to a file, and the notice says where.
    // Any other outcome without a file passes silently.
    if (result.outcome == paper::PrintOutcome::NotStarted)
        notice(QStringLiteral("打印未能开始：请检查打印机。"));
    else if (result.outcome == paper::PrintOutcome::NotSaved)
        notice(result.failure);
    else if (!result.file.isEmpty())
        notice(QStringLiteral("已保存到：%1").arg(QDir::toNativeSeparators(result.file)));
}

} // namespace

ClassWindow* RecordsCommands::classWindow()
{
    return classWindow_.data();
}

// Opens the class records, or brings forward the window that is already there. While its login is
// showing, the login is raised instead, so that it does not end up behind the window waiting for
// it.
void RecordsCommands::showClassWindow()
{
    if (classWindow_) {
        if (classWindow_->login() && classWindow_->login()->isVisible()) {
            classWindow_->login()->raise();
            classWindow_->login()->activateWindow();
        } else {
            classWindow_->raise();
            classWindow_->activateWindow();
        }
        return;
    }
    // notice_ is looked up when there is something to tell, so a notice set after this window was
    // opened is used too.
    const auto tell = [this](const QString& message) {
        if (notice_)
            notice_(message);
    };
    if (!records_.inRoom()) {
        tell(QStringLiteral("班级记录需要学校服务器：这台电脑没有机房文件。"));
        return;
    }
    ClassWindowContext context;
    context.askSaveFile = [this](QWidget* parent, const QString& suggested, const QString& title,
                                 const QString& filter) { return askFile(parent, suggested, title, filter); };
    // `tell` is captured by copy because the window prints long after this function has returned.
    context.printPages = [this, tell](QWidget* parent, const paper::PagePainter& paint, const QString& title) {
        printPages(modules_, parent, paint, title, tell);
    };
    context.notice = tell;
    // Without a topic source the window gets one that answers kDefaultTopic, so it can call it
    // without checking.
    context.topic = topic_ ? topic_ : [] { return kDefaultTopic; };
    context.random = paperRandom_;
    context.today = [this] { return records_.today(); };
    // A teacher factory that has been set takes the place of the one from the modules.
    auto service = std::make_unique<ClassService>(teacherFactory_ ? teacherFactory_ : moduleTeacherFactory(modules_),
                                                  records_.teacherServer());
    // The window takes over the service and is owned by the worksheet. classWindow_ is set before
    // start(), so the command finds this window if it is called again meanwhile.
    classWindow_ = new ClassWindow(std::move(service), std::move(context), &worksheet_);
    classWindow_->start();
}

// Puts a sheet of mistakes of the present topic on the worksheet. If the service returns no
// problems, the sheet on screen stays as it is.
void RecordsCommands::dealReview()
{
    const auto problems = records_.reviewProblems(topic_ ? topic_() : kDefaultTopic);
    if (!problems)
        return;
    Worksheet sheet;
    // The deal is labelled kReviewTopic, not with the topic its problems were asked for.
    worksheet_.showDeal(dealProblems(sheet, *problems, RecordsService::kReviewTopic));
}

void RecordsCommands::printReview()
{
    // Checked before the problems are asked for, so none are dealt for a sheet that cannot be
    // printed.
    if (!printer_)
        return;
    const auto problems = records_.reviewProblems(topic_ ? topic_() : kDefaultTopic);
    if (problems)
        printer_({problems->begin(), problems->end()}, records_.reviewHeading());
}

// Asks for the target first and builds the CSV only once there is one; an empty target ends the
// command without a word. A failed write leaves as an exception, so the notice at the end is given
// only for a file that was written.
void RecordsCommands::exportToFile(bool everyPupil)
{
    const QString suggested = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                  .filePath(records_.exportName(everyPupil));
    QString target;
    if (askSaveFile_) {
        target = askSaveFile_(&worksheet_, suggested);
    } else {
        const platform::ChineseDialogText chinese;
        target = QFileDialog::getSaveFileName(&worksheet_, QStringLiteral("导出记录"), suggested,
                                              QStringLiteral("CSV 表格 (*.csv)"));
    }
    if (target.isEmpty())
        return;
    // Written whole or not at all: a spreadsheet open on the old file keeps
    // it, and a full disk leaves the old file as it was.
    if (const auto failure = platform::saveWhole(target, QByteArray::fromStdString(records_.exportCsv(everyPupil))))
        throw std::runtime_error(failure->toStdString());
    // The path is shown whole and in the system's own form: on Windows C:/a/b.csv reads
    // C:\a\b.csv.
    if (notice_)
        notice_(QStringLiteral("已保存到：%1").arg(QDir::toNativeSeparators(QFileInfo(target).absoluteFilePath())));
}

// The window is built on first use and kept. While it is hidden, changes of pupil or room do not
// refresh it, so it is read anew each time it is shown.
void RecordsCommands::showRecordsWindow()
{
    if (!recordsWindow_)
        recordsWindow_ = new RecordsWindow(records_, &worksheet_);
    refreshRecordsWindow();
    recordsWindow_->show();
    recordsWindow_->raise();
    recordsWindow_->activateWindow();
}

// The record read again, its fact tables of the pupil's topic.
void RecordsCommands::refreshRecordsWindow()
{
    // Needs an existing window: the callers create it or check for it first. The topic is set
    // before refresh(), which reads the record for it.
    auto* window = static_cast<RecordsWindow*>(recordsWindow_);
    window->setTopic(records_.topic());
    window->refresh();
}

void RecordsCommands::roomChanged()
{
    if (roomLine_)
        roomLine_->setText(roomStatusLine(records_.roomStatus()));
    // Only the data is read again here; the window's topic is left alone, unlike after a change of
    // pupil.
    if (recordsWindow_ && recordsWindow_->isVisible())
        static_cast<RecordsWindow*>(recordsWindow_)->refresh();
}

// In a room the pupil is picked from the school's roster and handed on with an id; elsewhere it is
// a name, typed or listed. Either way a cancelled dialog chooses nobody.
void RecordsCommands::showPupilDialog()
{
    if (records_.inRoom()) {
        RosterDialog dialog(records_.roster(), records_.rosterPupil(), &worksheet_);
        if (dialog.exec() == QDialog::Accepted)
            if (const auto choice = dialog.chosen())
                records_.chooseRosterPupil(*choice);
        return;
    }
    PupilListActions actions;
    // Both actions answer with the problem to show, and an empty string means it was done; the
    // dialog updates its list only then.
    actions.rename = [this](const QString& from, const QString& to) { return records_.renamePupil(from, to); };
    actions.hide = [this](const QString& name) { return records_.hidePupil(name); };
    PupilDialog dialog(records_.pupils(), records_.pupil(), &worksheet_, std::move(actions));
    if (dialog.exec() == QDialog::Accepted)
        records_.choosePupil(dialog.chosen());
}
