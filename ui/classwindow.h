#pragma once
// The teacher's view (班级记录): the login, then one window over a class: a
// row a pupil over a period, the class's speed goal and who reached it, the
// facts the class has in its books, the class on paper, the CSV, and the
// roster's changes. Everything shown comes from the school server through
// the class service; the window derives nothing the records do not.
#include "core/topic.h"
#include "paper/classpaper.h"
#include "records/classview.h"
#include "service/classservice.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPagedPaintDevice;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;
class RecordsWindow;

namespace kousuan {
class Random;
namespace platform {
class SpeechChannel;
}
}

/// What the class window needs from the program.
struct ClassWindowContext {
    /// Asks where a file goes; `suggested` is a full path with a name.
    std::function<QString(QWidget* parent, const QString& suggested, const QString& title, const QString& filter)>
        askSaveFile;
    /// Prints pages through the print dialog; `paint` paints them on the
    /// printer. Throws kousuan::Error with the sentence to tell.
    std::function<void(QWidget* parent, const std::function<bool(QPagedPaintDevice&)>& paint, const QString& title)>
        printPages;
    /// One message for the teacher (where a file went, what failed).
    std::function<void(const QString& message)> notice;
    /// The worksheet's topic now, for the rows the books leave on the sheets.
    std::function<kousuan::Topic()> topic;
    kousuan::Random* random = nullptr; // the paper's generator
    std::function<int()> today;        // the local day number
};

/// Name and password, checked by the server. The password field's text is
/// cleared once the server has answered; nothing is kept but in the client.
class TeacherLogin : public QDialog {
    Q_OBJECT
public:
    TeacherLogin(ClassService& service, QWidget* parent);

    /// Told once the server took the login, with the school's classes.
    void setOnLoggedIn(std::function<void(std::vector<kousuan::school::RosterClass>)> then)
    {
        onLoggedIn_ = std::move(then);
    }

    QLineEdit& name() { return *name_; }
    QLineEdit& password() { return *password_; }
    QLabel& message() { return *message_; }
    QPushButton& loginButton() { return *login_; }

private:
    void logIn();

    ClassService& service_;
    QLineEdit* name_;
    QLineEdit* password_;
    QLabel* message_;
    QPushButton* login_;
    kousuan::platform::SpeechChannel* speech_;
    std::function<void(std::vector<kousuan::school::RosterClass>)> onLoggedIn_;
};

/// The class's roster: add a pupil, rename one, move one to another class.
/// Nothing here deletes a pupil or a record.
class RosterEditor : public QDialog {
    Q_OBJECT
public:
    RosterEditor(ClassService& service, std::vector<kousuan::school::RosterClass> classes, std::int64_t classId,
                 std::function<void()> changed, QWidget* parent);

    /// The classes again, after a change.
    void setClasses(std::vector<kousuan::school::RosterClass> classes);

    QListWidget& pupils() { return *pupils_; }
    QLineEdit& newName() { return *name_; }
    QComboBox& moveTo() { return *moveTo_; }
    QPushButton& addButton() { return *add_; }
    QPushButton& renameButton() { return *rename_; }
    QPushButton& moveButton() { return *move_; }
    QLabel& message() { return *message_; }

private:
    void add();
    void rename();
    void move();
    std::optional<std::int64_t> chosenPupil() const;
    void showClass();
    void answered(const QString& message);

    ClassService& service_;
    std::vector<kousuan::school::RosterClass> classes_;
    std::int64_t classId_;
    std::function<void()> changed_;
    QLabel* heading_;
    QListWidget* pupils_;
    QLineEdit* name_;
    QComboBox* moveTo_;
    QPushButton* add_;
    QPushButton* rename_;
    QPushButton* move_;
    QLabel* message_;
    kousuan::platform::SpeechChannel* speech_;
};

class ClassWindow : public QDialog {
    Q_OBJECT
public:
    /// Column of the class table.
    enum Column {
        Name,
        DaysPractised,
        Worksheets,
        AverageRight,
        BestRight,
        RightPerMinute,
        Goal,
        BestScore,
        BookFacts,
        LastPractice,
        kColumns
    };

    /// Takes the service (and with it the login) for the window's life.
    ClassWindow(std::unique_ptr<ClassService> service, ClassWindowContext context, QWidget* parent);
    ~ClassWindow() override;

    /// Asks for the login; the window shows once the server took it, and
    /// goes (deleted) if the teacher cancels.
    void start();

    TeacherLogin* login() { return login_; }
    QComboBox& classChooser() { return *classes_; }
    QComboBox& periodChooser() { return *period_; }
    QSpinBox& goal() { return *goal_; }
    QTableWidget& table() { return *table_; }
    QTableWidget& factTable(char op) { return op == '+' ? *additions_ : *subtractions_; }
    QListWidget& mostMissed() { return *mostMissed_; }
    QLabel& status() { return *status_; }
    RosterEditor* rosterEditor() { return roster_; }
    RecordsWindow* pupilWindow() { return pupilWindow_; }
    /// Whether the records shown are the last asked for.
    bool loaded() const { return loaded_ && !service_->busy(); }
    const kousuan::records::ClassRecords& records() const { return records_; }

    /// The pupil of a table row (as sorted now) and that pupil's record.
    void openPupil(int row);
    void printReport();
    void saveReportPdf();
    void printReviewSheets();
    void saveReviewPdf();
    void exportCsv();
    void showRoster();
    /// Asks the server for the chosen class and period again.
    void reload();

private:
    void loggedIn(std::vector<kousuan::school::RosterClass> classes);
    void showClasses();
    void shown(kousuan::records::ClassRecords records);
    void fillTable();
    void fillFacts();
    void markGoal();
    void saveGoal();
    void failed(const QString& message);
    std::optional<std::int64_t> chosenClass() const;
    kousuan::records::DayRange chosenRange() const;
    kousuan::paper::ClassReport report() const;
    QString suggestedPath(const QString& name) const;
    QString dateText(const char* format) const;
    void savePdf(const QString& name, const std::function<bool(QPagedPaintDevice&)>& paint);
    void showPupil(std::int64_t pupil, const kousuan::records::ClassRecords& records);

    std::unique_ptr<ClassService> service_;
    ClassWindowContext context_;
    QPointer<TeacherLogin> login_; // over the worksheet, gone with this window
    std::vector<kousuan::school::RosterClass> classList_;
    kousuan::records::ClassRecords records_;
    std::vector<kousuan::records::ClassPupilRow> rows_;
    kousuan::records::DayRange range_;
    bool loaded_ = false;
    int asked_ = 0; // the last request's number: an older answer is dropped
    QComboBox* classes_;
    QComboBox* period_;
    QSpinBox* goal_;
    QTimer* goalSave_;
    QTableWidget* table_;
    QTableWidget* additions_;
    QTableWidget* subtractions_;
    QListWidget* mostMissed_;
    QLabel* status_;
    RosterEditor* roster_ = nullptr;
    RecordsWindow* pupilWindow_ = nullptr;
};

/// The table cell's text for a number of pupils with a fact ("7加8：3人").
QString factCountName(const kousuan::records::Fact& fact, int pupils);
