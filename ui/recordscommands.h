#pragma once
// The records' commands in the worksheet's menu and the windows they open
// (学生…, 练习记录, the export's file dialog), over the records service: the
// windows show what the service derives and hand it what the pupil did.
#include "core/topic.h"
#include "service/classservice.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class ClassWindow;
class QAction;
class QWidget;
class RecordsService;
namespace kousuan {
class Random;
}
class TForm1;
class TForm2;
class WorksheetMenu;

class RecordsCommands : public QObject {
public:
    /// Asks where to export to; empty is the standard save dialog.
    using AskSaveFile = std::function<QString(QWidget* parent, const QString& suggested)>;
    /// What prints a sheet of problems under a heading (the paper commands).
    using Printer = std::function<void(const std::vector<std::string>& problems, const QString& heading)>;

    /// Follows the worksheet and the game for `records`; a child of the worksheet.
    RecordsCommands(RecordsService& records, TForm1& worksheet, TForm2& game, AskSaveFile askSaveFile);

    /// Puts the commands into the worksheet's menu and starts the service:
    /// start-up calls it once the worksheet has been drawn.
    void start();
    void setPrinter(Printer printer) { printer_ = std::move(printer); }
    /// Where the topic comes from that fills a mistakes sheet's rows beyond
    /// the book (the topic chosen in the menu); none: the usual rule.
    void setTopic(std::function<kousuan::Topic()> topic) { topic_ = std::move(topic); }
    /// What the class window's paper takes: the worksheet's topic, the
    /// paper's generator and the folder of the print module.
    void setClassPaper(std::function<kousuan::Topic()> topic, kousuan::Random& random, QString modules);
    /// How a message for the teacher is shown (one box at a time).
    void setNotice(std::function<void(const QString&)> notice) { notice_ = std::move(notice); }
    /// Where a teacher's login goes; empty: the room module's client.
    void setTeacherFactory(ClassService::Factory factory) { teacherFactory_ = std::move(factory); }

    /// The mistakes book's worksheet, put on the sheet like a deal.
    void dealReview();
    /// Prints a sheet of the mistakes book with the pupil's name over it.
    void printReview();
    /// Asks for a file and writes the export there.
    void exportToFile(bool everyPupil);
    /// 班级记录…: the teacher's login, then the class window.
    void showClassWindow();
    /// The class window while it is open.
    ClassWindow* classWindow();

private:
    void addCommands(WorksheetMenu& menu);
    QString askFile(QWidget* parent, const QString& suggested, const QString& title, const QString& filter);
    void showRecordsWindow();
    void refreshRecordsWindow();
    void showPupilDialog();
    void roomChanged();
    void describePupil();

    RecordsService& records_;
    TForm1& worksheet_;
    AskSaveFile askSaveFile_;
    Printer printer_;
    std::function<kousuan::Topic()> topic_;
    kousuan::Random* paperRandom_ = nullptr;
    QString modules_;
    std::function<void(const QString&)> notice_;
    ClassService::Factory teacherFactory_;
    QPointer<ClassWindow> classWindow_;
    QWidget* recordsWindow_ = nullptr;
    QAction* roomLine_ = nullptr; // the menu's first line on a room computer
    bool started_ = false;
};

/// The menu's pupil command as it reads with `pupil` practising ("学生：王小明…").
QString pupilCommandText(const QString& pupil);
