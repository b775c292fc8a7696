#pragma once
// The pupil's record (练习记录) and the pupil list (学生…). Both only show
// what the records service derives from the records.
#include "core/topic.h"
#include "records/book.h"
#include "service/recordsservice.h"

#include <QDialog>
#include <QPersistentModelIndex>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAbstractItemView;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTableWidget;
class QTableWidgetItem;

/// The last thirty days as bars: the best worksheet (of thirty) and the best
/// game score of each day, each on a scale of its own with its numbers, and
/// the right answers a minute as a line.
class DayChart : public QWidget {
    Q_OBJECT
public:
    explicit DayChart(QWidget* parent = nullptr);
    void setDays(std::vector<kousuan::records::DayRow> days);
    QSize sizeHint() const override { return {600, 200}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<kousuan::records::DayRow> days_;
};

/// What the record window shows of one pupil.
struct PupilRecord {
    QString pupil;
    std::vector<kousuan::records::DayRow> days; // the last thirty, oldest first
    kousuan::records::FactStates states;
    std::optional<QString> room; // how the records stand with the school server, on a room computer
    QString speed;               // right answers a minute against the class's goal, in words; empty: none
};

class RecordsWindow : public QDialog {
    Q_OBJECT
public:
    /// The current pupil's record, from the records service.
    RecordsWindow(RecordsService& records, QWidget* parent);
    /// A record from elsewhere (a pupil of the teacher's class).
    RecordsWindow(std::function<PupilRecord()> source, QWidget* parent);
    /// Reads the record again.
    void refresh();
    /// Shows the facts of `topic` in the fact tables (the default's until
    /// told), from the record last read: a table spans the operands the
    /// topic's facts of its operator use, and says so when there are none.
    void setTopic(kousuan::Topic topic);

    QTableWidget& dayTable() { return *days_; }
    QTableWidget& factTable(char op) { return *factPage(op).table; }
    /// What the page of an operator says in place of its table when the topic has no fact of it.
    QLabel& noFactsNote(char op) { return *factPage(op).none; }
    /// A fact's cell in its table; nothing for a fact outside the table's grid.
    QTableWidgetItem* factCell(const kousuan::records::Fact& fact);
    DayChart& chart() { return *chart_; }
    QListWidget& bookList() { return *book_; }

    QLabel& speedLine() { return *speed_; }

private:
    // The page of one operator's facts: its table, or the note in its place.
    struct FactPage {
        QTableWidget* table = nullptr;
        QLabel* none = nullptr;
        std::optional<kousuan::FactGrid> grid; // what the table spans now
        QPersistentModelIndex first;           // its first fact, where it is entered
    };
    FactPage& factPage(char op) { return op == '+' ? additions_ : subtractions_; }
    /// Fills both fact tables, and the legend, for topic_ from states_.
    void showFacts();
    /// Fills the table of `op`, or its note; whether it has blank cells.
    bool showFacts(char op);
    /// Puts the table's cursor on its first fact unless it is on a fact.
    static void enterOnAFact(FactPage& page);

    std::function<PupilRecord()> source_;
    kousuan::Topic topic_ = kousuan::kDefaultTopic;
    kousuan::records::FactStates states_; // of the record last read
    QLabel* heading_;
    QLabel* speed_;
    QLabel* room_; // how the records stand with the school server
    QTableWidget* days_;
    DayChart* chart_;
    FactPage additions_;
    FactPage subtractions_;
    QLabel* legend_;
    QListWidget* book_; // the mistakes book, each fact with its days right so far
};

/// What 学生… can do to a pupil of the list besides choosing: each returns
/// why it cannot, in words, or empty once done.
struct PupilListActions {
    std::function<QString(const QString& from, const QString& to)> rename;
    std::function<QString(const QString& name)> hide;
};

/// Picks a pupil from the list or adds a name; with `actions`, renames the
/// pupil picked to the name written, or hides the pupil from the list. No
/// passwords: a drill, not an exam.
class PupilDialog : public QDialog {
    Q_OBJECT
public:
    PupilDialog(const QStringList& pupils, const QString& current, QWidget* parent, PupilListActions actions = {});
    QString chosen() const;

    QListWidget& list() { return *list_; }
    QLineEdit& newName() { return *newName_; }
    /// What the dialog said last (a name refused, a pupil renamed or hidden).
    QString said() const;

    /// Keeps the dialog open, saying why, for a name too long to keep.
    void accept() override;
    /// 改名: the pupil picked takes the name written.
    void renamePicked();
    /// 隐藏: the pupil picked leaves the list.
    void hidePicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void say(const QString& text, QWidget* where);

    QListWidget* list_;
    QLineEdit* newName_;
    QLabel* problem_;
    PupilListActions actions_;
};

/// Picks a pupil of the school's roster: a class, then a name in it. On a
/// room computer a pupil is a row of the roster, never a typed name.
class RosterDialog : public QDialog {
    Q_OBJECT
public:
    RosterDialog(const std::vector<RosterClass>& classes, std::optional<qint64> current, QWidget* parent);
    /// The pupil picked, if any.
    std::optional<RosterChoice> chosen() const;

    QComboBox& classList() { return *classes_; }
    QListWidget& list() { return *list_; }

private:
    void showClass(int index);

    std::vector<RosterClass> roster_;
    QComboBox* classes_;
    QListWidget* list_;
};

/// Makes a screen reader told of the view's current item when the view
/// takes the focus, not only of the view.
void tellCurrentOnFocus(QAbstractItemView& view);

/// A fact's state in words, as its table cell and a screen reader give it.
QString stateText(kousuan::records::FactState state);

/// Right answers a minute against a goal, in words ("每分钟答对 8.5 题，目标 10 题：未达到"),
/// or that no worksheet was timed.
QString speedText(std::optional<double> rightPerMinute, int goal);
