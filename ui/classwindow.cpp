// The class window (班级记录…): its choosers, the pupils' table and the
// facts' tables, filled from one class's records as the class service gives
// them. It runs past 500 lines because the window's making and the fills of
// its three tables share their columns and roles and read best side by
// side; its dialogs (teacherdialogs.cpp) and its paper and files
// (classwindowpaper.cpp) are beside it.
#include "ui/classwindow.h"

#include "core/error.h"
#include "core/random.h"
#include "paper/classpaper.h"
#include "paper/pdf.h"
#include "paper/sheet.h"
#include "platform/announcer.h"
#include "platform/savefile.h"
#include "records/book.h"
#include "service/names.h"
#include "ui/classwidgets.h"
#include "ui/recordswindow.h"

#include <QCollator>
#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

using namespace kousuan;
using namespace classwidgets;
using records::ClassPupilRow;
using SchoolClass = school::RosterClass;

namespace {

// Shares its items with kPupilRole, which is Qt::UserRole + 2, so the two numbers must stay
// different or one value would overwrite the other.
constexpr int kSortRole = Qt::UserRole + 1;
// The goal is saved once the teacher stops changing it, not at each step.
constexpr int kGoalSaveDelayMs = 800;
// Counts back from today with today included: a span of 30 days that ends on day 100 starts on day
// 71, 29 days back.
constexpr int kRecordDaysBack = records::kRecordDays - 1;
const char* const kTitle = "班级记录";
const QColor kNoPupils(0xFF, 0xFF, 0xFF);
// Full red stands for the highest count in the two fact tables, not for the whole class: shade()
// gets that maximum as its `most`.
const QColor kAllPupils(0xE0, 0x50, 0x50);

// In the order of the window's column constants and of the cells built in fillTable; a name moved
// here alone would stand over the wrong figures. The goal's heading is only a start, as markGoal
// writes the number into it.
constexpr const char* kColumnNames[ClassWindow::kColumns] = {
    "姓名", "练习天数", "练习卷数", "平均答对", "最好答对", "每分钟答对", "目标", "最好游戏得分", "错题数", "最近练习",
};

// A cell that sorts by its number (or rank), not by its text.
class SortItem : public QTableWidgetItem {
public:
    SortItem(const QString& text, double key) : QTableWidgetItem(text)
    {
        setData(kSortRole, key);
        // Leaves out Qt::ItemIsEditable and the drag and drop flags; fillTable later aligns the
        // name cells to the left.
        setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setTextAlignment(Qt::AlignCenter);
    }
    // QTableWidget sorts through this operator. By text "10" would come before "9"; by key it
    // comes after. Cells that show a dash carry -1, so they sort below a true zero.
    bool operator<(const QTableWidgetItem& other) const override
    {
        return data(kSortRole).toDouble() < other.data(kSortRole).toDouble();
    }
};

// Turns a day number into month and day without the year. The last-practice cell keeps the day
// number itself as its sort key, so December still sorts before the January after it.
QString dayText(int day)
{
    const records::CivilDate date = records::dateOfDay(day);
    return QStringLiteral("%1月%2日").arg(date.month).arg(date.day);
}

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

// Expects pupils to be at most `most`, which keeps the share within 1. For 1 pupil of 4 the share
// is 0.25 + 0.75 / 4 = 0.4375, so red goes from 255 to 241 and green and blue go to 178. The test
// for zero also keeps the division from a zero maximum.
QColor shade(int pupils, int most)
{
    if (pupils == 0 || most == 0)
        return kNoPupils;
    // Never lighter than a quarter of the way: one pupil shows too.
    const double share = 0.25 + 0.75 * pupils / double(most);
    const auto mix = [share](int from, int to) { return static_cast<int>(from + (to - from) * share); };
    return QColor(mix(kNoPupils.red(), kAllPupils.red()), mix(kNoPupils.green(), kAllPupils.green()),
                  mix(kNoPupils.blue(), kAllPupils.blue()));
}

// Columns sized to their contents once a fill is done, not at every cell:
// a table of 45 took 200 ms to fill when each cell resized its column.
class ColumnsSizedAfter {
public:
    // Held for the length of a fill. The table must outlive it, since only a reference to its
    // header is kept.
    explicit ColumnsSizedAfter(QTableWidget& table) : header_(*table.horizontalHeader())
    {
        header_.setSectionResizeMode(QHeaderView::Interactive);
    }
    // Sets ResizeToContents whatever the mode was before, so it suits only tables that normally
    // size their columns that way. Being a destructor, it also runs when a fill returns early.
    ~ColumnsSizedAfter() { header_.setSectionResizeMode(QHeaderView::ResizeToContents); }
    // A copy would switch the resizing back on when it died, while the first guard's fill was
    // still running.
    ColumnsSizedAfter(const ColumnsSizedAfter&) = delete;
    ColumnsSizedAfter& operator=(const ColumnsSizedAfter&) = delete;

private:
    QHeaderView& header_;
};

// Builds the empty grid; fillFacts puts the cells in. Rows are the first operand and columns the
// second, so the cell in row "3+" and column "+4" stands for 3+4.
QTableWidget* makeFactTable(const QString& name, const QString& accessibleName, char op)
{
    auto* table = new QTableWidget(records::kOperandRange, records::kOperandRange);
    table->setObjectName(name);
    table->setAccessibleName(accessibleName);
    QStringList rows, columns;
    for (int n = 0; n < records::kOperandRange; ++n) {
        rows << QStringLiteral("%1%2").arg(n).arg(QChar::fromLatin1(op));
        columns << QStringLiteral("%1%2").arg(QChar::fromLatin1(op)).arg(n);
    }
    table->setVerticalHeaderLabels(rows);
    table->setHorizontalHeaderLabels(columns);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next control instead of walking through every cell; the arrow
    // keys still move within it.
    table->setTabKeyNavigation(false);
    tellCurrentOnFocus(*table);
    return table;
}

} // namespace

// Spells a cell out for the tooltip and for screen readers: 3, '+', 4 with 2 pupils gives
// "3加4：2人". Any operator other than '+' is read as minus.
QString factCountName(const records::Fact& fact, int pupils)
{
    return QStringLiteral("%1%2%3：%4人")
        .arg(fact.a)
        .arg(fact.op == '+' ? QStringLiteral("加") : QStringLiteral("减"))
        .arg(fact.b)
        .arg(pupils);
}

// ---- The class window ----

ClassWindow::ClassWindow(std::unique_ptr<ClassService> service, ClassWindowContext context, QWidget* parent)
    : QDialog(parent), service_(std::move(service)), context_(std::move(context))
{
    setObjectName(QStringLiteral("classWindow"));
    setWindowTitle(QString::fromUtf8(kTitle));
    setAccessibleName(windowTitle());
    // Closing deletes the window, so it has to be made with new, and a pointer to it is stale
    // after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(900, 640);

    classes_ = new QComboBox;
    classes_->setObjectName(QStringLiteral("classChooser"));
    classes_->setAccessibleName(QStringLiteral("班级"));
    auto* classLabel = new QLabel(QStringLiteral("班级(&C)："));
    classLabel->setBuddy(classes_);
    period_ = new QComboBox;
    period_->setObjectName(QStringLiteral("periodChooser"));
    period_->setAccessibleName(QStringLiteral("时间"));
    // The position in the chooser is the period: chosenRange casts the index straight to
    // records::Period, so these names must keep the order of that enum.
    for (const char* name : records::kPeriodNames)
        period_->addItem(QString::fromUtf8(name));
    auto* periodLabel = new QLabel(QStringLiteral("时间(&D)："));
    periodLabel->setBuddy(period_);
    goal_ = new QSpinBox;
    goal_->setObjectName(QStringLiteral("speedGoal"));
    // The range comes before the value because a spin box clamps what it is given to its current
    // range. No signal is connected yet, so the default is not taken for a goal the teacher typed.
    goal_->setRange(records::kMinSpeedGoal, records::kMaxSpeedGoal);
    goal_->setValue(records::kDefaultSpeedGoal);
    goal_->setAccessibleName(QStringLiteral("目标：每分钟答对题数"));
    auto* goalLabel = new QLabel(QStringLiteral("目标，每分钟答对(&G)："));
    goalLabel->setBuddy(goal_);
    goalSave_ = new QTimer(this);
    goalSave_->setSingleShot(true);
    goalSave_->setInterval(kGoalSaveDelayMs);

    table_ = new QTableWidget(0, kColumns);
    table_->setObjectName(QStringLiteral("classTable"));
    table_->setAccessibleName(QStringLiteral("班级的学生，每人一行"));
    QStringList headers;
    for (const char* name : kColumnNames)
        headers << QString::fromUtf8(name);
    table_->setHorizontalHeaderLabels(headers);
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setTabKeyNavigation(false);
    tellCurrentOnFocus(*table_);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSortIndicator(Name, Qt::AscendingOrder); // by name until the teacher sorts
    // Switching sorting on sorts at once by the indicator, which is why the indicator is set
    // first. fillTable reads the same indicator later to keep the teacher's choice.
    table_->setSortingEnabled(true);

    additions_ = makeFactTable(QStringLiteral("classAdditions"),
                               QStringLiteral("加法错题，行是第一个数，列是第二个数，格子里是人数"), '+');
    subtractions_ = makeFactTable(QStringLiteral("classSubtractions"),
                                  QStringLiteral("减法错题，行是第一个数，列是第二个数，格子里是人数"), '-');
    mostMissed_ = new QListWidget;
    mostMissed_->setObjectName(QStringLiteral("mostMissed"));
    mostMissed_->setAccessibleName(QStringLiteral("最常错的十道题"));
    tellCurrentOnFocus(*mostMissed_);

    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("classTabs"));
    tabs->setAccessibleName(QStringLiteral("班级记录的页"));
    tabs->addTab(table_, QStringLiteral("学生"));
    tabs->addTab(mostMissed_, QStringLiteral("最常错的题"));
    tabs->addTab(additions_, QStringLiteral("加法错题"));
    tabs->addTab(subtractions_, QStringLiteral("减法错题"));

    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("classStatus"));
    status_->setWordWrap(true);

    auto* choose = new QHBoxLayout;
    choose->addWidget(classLabel);
    choose->addWidget(classes_, 1);
    choose->addWidget(periodLabel);
    choose->addWidget(period_);
    choose->addWidget(goalLabel);
    choose->addWidget(goal_);

    // One command button: `text` carries the & shortcut, `name` is the plain wording used both as
    // accessible name and as object name, and `run` is the method a click calls.
    struct Command {
        const char* text;
        const char* name;
        void (ClassWindow::*run)();
    };
    const Command commands[] = {
        {"打印班级报告(&P)…", "打印班级报告", &ClassWindow::printReport},
        {"班级报告保存为PDF(&S)…", "班级报告保存为PDF", &ClassWindow::saveReportPdf},
        {"打印全班错题(&W)…", "打印全班错题", &ClassWindow::printReviewSheets},
        {"全班错题保存为PDF(&E)…", "全班错题保存为PDF", &ClassWindow::saveReviewPdf},
        {"导出CSV(&X)…", "导出CSV", &ClassWindow::exportCsv},
        {"学生名单(&R)…", "学生名单", &ClassWindow::showRoster},
    };
    auto* row = new QHBoxLayout;
    for (const auto& command : commands) {
        QPushButton* made = button(QString::fromUtf8(command.text), QString::fromUtf8(command.name));
        made->setObjectName(QString::fromUtf8(command.name));
        connect(made, &QPushButton::clicked, this, command.run);
        row->addWidget(made);
    }
    row->addStretch(1);
    QPushButton* close = button(QStringLiteral("关闭"), QStringLiteral("关闭"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    row->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choose);
    layout->addWidget(tabs, 1);
    layout->addWidget(new QLabel(QStringLiteral("没有练习的学生用粗体，最近练习一栏写着“未练习”。按回车或双击一行，看这个学生的练习记录。")));
    layout->addWidget(status_);
    layout->addLayout(row);

    // The old goal is saved before the reload, while records_ still names the class being left.
    // saveGoal also stops the timer; were it still running, shown() would keep the old class's
    // goal in the box for the new class.
    connect(classes_, &QComboBox::currentIndexChanged, this, [this] {
        if (goalSave_->isActive()) // the goal typed belongs to the class left
            saveGoal();
        reload();
    });
    connect(period_, &QComboBox::currentIndexChanged, this, &ClassWindow::reload);
    // The marks change at once, while the save waits: each change starts the timer afresh, so a
    // run of steps ends in one save. The size guard sits here and not in markGoal because
    // fillTable calls markGoal under a guard of its own.
    connect(goal_, &QSpinBox::valueChanged, this, [this] {
        const ColumnsSizedAfter sized(*table_);
        markGoal();
        goalSave_->start();
    });
    connect(goalSave_, &QTimer::timeout, this, &ClassWindow::saveGoal);
    // The row is the one on screen after sorting, not an index into rows_; openPupil finds the
    // pupil by the id kept in the cell.
    connect(table_, &QTableWidget::itemActivated, this, [this](QTableWidgetItem* item) { openPupil(item->row()); });
}

ClassWindow::~ClassWindow()
{
    // The client's thread ends first: no answer reaches a half-gone window.
    service_.reset();
    // The login dialog was given this window's parent, not this window, so Qt would not delete it
    // along with the window.
    delete login_.data();
}

// Shows only the login dialog. The window itself stays hidden until loggedIn, and giving up the
// login closes it, which deletes it too.
void ClassWindow::start()
{
    // Over the worksheet, which shows: the class window does not yet.
    login_ = new TeacherLogin(*service_, parentWidget());
    login_->setOnLoggedIn([this](std::vector<SchoolClass> classes) { loggedIn(std::move(classes)); });
    connect(login_, &QDialog::rejected, this, &QWidget::close);
    login_->show();
    login_->raise();
    login_->activateWindow();
}

void ClassWindow::loggedIn(std::vector<SchoolClass> classes)
{
    classList_ = std::move(classes);
    show();
    raise();
    activateWindow();
    showClasses();
    // Asked for outright, because showClasses fills the chooser with its signals blocked and so
    // starts no reading itself.
    reload();
    table_->setFocus();
}

// Refills the chooser and keeps the chosen class by its id, since positions may have changed. If
// that class is gone, the first one is current, as a combo box selects the first item added to it
// when empty. Callers must reload afterwards.
void ClassWindow::showClasses()
{
    const std::optional<std::int64_t> was = chosenClass();
    // Without this, clear(), the first addItem and setCurrentIndex could each set off a save or a
    // reload halfway through the refill.
    const QSignalBlocker quiet(classes_);
    classes_->clear();
    for (const auto& group : classList_) {
        classes_->addItem(q(group.name), QVariant::fromValue<qint64>(group.id));
        if (was && *was == group.id)
            classes_->setCurrentIndex(classes_->count() - 1);
    }
    if (classList_.empty())
        status_->setText(QStringLiteral("学校服务器上还没有班级。"));
}

std::optional<std::int64_t> ClassWindow::chosenClass() const
{
    if (classes_->currentIndex() < 0)
        return std::nullopt;
    return classes_->currentData().toLongLong();
}

// Asks for today at each call, so a window left open overnight moves on with the date. An index of
// -1 counts as the first period.
records::DayRange ClassWindow::chosenRange() const
{
    return records::periodDays(static_cast<records::Period>(std::max(0, period_->currentIndex())), context_.today());
}

void ClassWindow::reload()
{
    const auto id = chosenClass();
    if (!id)
        return;
    const records::DayRange range = chosenRange();
    // Numbers the requests so that only the newest answer is shown: if class A is asked as 5 and
    // class B as 6, a late answer to 5 no longer matches asked_ and is dropped.
    const int asked = ++asked_;
    loaded_ = false;
    status_->setText(QStringLiteral("正在读取%1的记录……").arg(classes_->currentText()));
    service_->classRecords(
        *id, range,
        [this, asked, range](records::ClassRecords records) {
            if (asked != asked_)
                return; // the teacher chose another class or period meanwhile
            // The range that was asked for, not one worked out anew, so that range_ always
            // describes the records held, even when midnight passed in between.
            range_ = range;
            shown(std::move(records));
        },
        [this](const QString& problem) { failed(problem); });
}

void ClassWindow::shown(records::ClassRecords records)
{
    records_ = std::move(records);
    rows_ = records::classRows(records_, range_);
    // A running timer means the teacher has just typed a goal that is not saved yet, so the stored
    // one must not replace it. Signals are blocked because setValue would otherwise start a save
    // of the value just read. This comes before fillTable, whose marks read the box.
    if (!goalSave_->isActive()) {
        const QSignalBlocker quiet(goal_);
        goal_->setValue(records_.speedGoal);
    }
    fillTable();
    fillFacts();
    const auto unpractised =
        std::count_if(rows_.begin(), rows_.end(), [](const ClassPupilRow& row) { return !row.practised(); });
    status_->setText(QStringLiteral("%1，%2：%3 名学生，%4 名没有练习")
                         .arg(q(records_.className), period_->currentText())
                         .arg(rows_.size())
                         .arg(unpractised));
    loaded_ = true;
}

void ClassWindow::fillTable()
{
    // Names as a Chinese reader looks for them, by pinyin: their rank is the
    // name column's sort key.
    QCollator chinese{QLocale(QLocale::Chinese, QLocale::China)};
    std::vector<std::size_t> byName(rows_.size());
    std::iota(byName.begin(), byName.end(), 0);
    std::sort(byName.begin(), byName.end(),
              [&](std::size_t a, std::size_t b) { return chinese.compare(q(rows_[a].name), q(rows_[b].name)) < 0; });
    // Turns the sorted order round into a rank for each row. With 王 in row 0 and 李 in row 1,
    // byName is {1, 0}, so 李 gets rank 0 and 王 rank 1.
    std::vector<int> rank(rows_.size());
    for (std::size_t i = 0; i < byName.size(); ++i)
        rank[byName[i]] = static_cast<int>(i);

    const ColumnsSizedAfter sized(*table_);
    const int sortColumn = table_->horizontalHeader()->sortIndicatorSection();
    const Qt::SortOrder order = table_->horizontalHeader()->sortIndicatorOrder();
    // With sorting on, setting a cell in the sorted column could move its row at once, and the
    // pupil's remaining cells would land in another pupil's row.
    table_->setSortingEnabled(false);
    table_->clearContents();
    table_->setRowCount(static_cast<int>(rows_.size()));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const ClassPupilRow& pupil = rows_[i];
        const bool sheets = pupil.worksheets > 0;
        const bool games = pupil.games > 0;
        // One cell for each column, in column order; setItem hands them over to the table, which
        // deletes them. Missing figures show a dash with key -1, which keeps "no worksheet" apart
        // from an average of 0.
        SortItem* cells[kColumns] = {
            new SortItem(q(pupil.name), rank[i]),
            new SortItem(QString::number(pupil.daysPractised), pupil.daysPractised),
            new SortItem(QString::number(pupil.worksheets), pupil.worksheets),
            new SortItem(sheets ? oneDecimal(pupil.averageRight) : QStringLiteral("—"), sheets ? pupil.averageRight : -1),
            new SortItem(sheets ? QString::number(pupil.bestRight) : QStringLiteral("—"), sheets ? pupil.bestRight : -1),
            new SortItem(pupil.rightPerMinute ? oneDecimal(*pupil.rightPerMinute) : QStringLiteral("—"),
                         pupil.rightPerMinute.value_or(-1)),
            new SortItem({}, 0), // the goal's mark, set by markGoal
            new SortItem(games ? QString::number(pupil.bestScore) : QStringLiteral("—"), games ? pupil.bestScore : -1),
            new SortItem(QString::number(pupil.bookFacts), pupil.bookFacts),
            new SortItem(pupil.lastDay ? dayText(*pupil.lastDay) : QStringLiteral("未练习"),
                         pupil.lastDay.value_or(-1)),
        };
        cells[Name]->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        for (int column = 0; column < kColumns; ++column) {
            SortItem* item = cells[column];
            // Sorting moves the rows away from their places in rows_, so every cell carries the
            // id; markGoal reads it from the goal cell and openPupil from the name cell.
            item->setData(kPupilRole, QVariant::fromValue<qint64>(pupil.pupil));
            if (!pupil.practised()) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            table_->setItem(static_cast<int>(i), column, item);
        }
        // Bold type says nothing to a screen reader, so the name cell also states the missing
        // practice in words.
        if (!pupil.practised())
            cells[Name]->setData(Qt::AccessibleTextRole, QStringLiteral("%1，未练习").arg(q(pupil.name)));
    }
    // Done before sorting comes back on, so that a table sorted by goal is ordered by the new
    // marks and not by the placeholder zeros.
    markGoal();
    table_->setSortingEnabled(true);
    table_->sortItems(sortColumn, order);
    // The refill removed the current item. A table that already has the focus gets no new focus
    // event to choose one, so the first row is made current here for keyboard users.
    if (table_->hasFocus() && table_->rowCount() > 0 && !table_->currentItem())
        table_->setCurrentCell(0, Name);
}

// Works from the number in the spin box, saved or not, and looks each row's pupil up by id because
// the table may be sorted. Fits both a fresh fill and a change of goal.
void ClassWindow::markGoal()
{
    const int goal = goal_->value();
    for (int row = 0; row < table_->rowCount(); ++row) {
        QTableWidgetItem* item = table_->item(row, Goal);
        if (!item)
            continue;
        const qint64 id = item->data(kPupilRole).toLongLong();
        const auto found =
            std::find_if(rows_.begin(), rows_.end(), [id](const ClassPupilRow& pupil) { return pupil.pupil == id; });
        if (found == rows_.end())
            continue;
        const bool reached = found->reachedGoal(goal);
        item->setText(reached ? QStringLiteral("达到") : QStringLiteral("未达到"));
        // An ascending sort puts those who have not reached the goal (0) ahead of those who have
        // (1).
        item->setData(kSortRole, reached ? 1 : 0);
    }
    table_->horizontalHeaderItem(Goal)->setText(QStringLiteral("目标%1题").arg(goal));
}

void ClassWindow::saveGoal()
{
    // The chooser's handler also calls this directly, so the pending timeout has to be cancelled
    // or the goal would be sent a second time.
    goalSave_->stop();
    // The goal belongs to the class shown, which the chooser may have left.
    const std::int64_t id = records_.classId;
    // During a reload loaded_ is false, yet records_ still holds the class last shown, and its id
    // lets the save go on. Only an id of 0 with nothing loaded ends it here.
    if (!loaded_ && id == 0)
        return;
    const int goal = goal_->value();
    // The id and goal are captured by value because another class may be on show when the answer
    // comes. The local copies change only after the service has accepted the goal, and records_
    // only if it still holds that class.
    service_->setSpeedGoal(
        id, goal,
        [this, id, goal] {
            for (auto& group : classList_)
                if (group.id == id)
                    group.speedGoal = goal;
            if (records_.classId == id)
                records_.speedGoal = goal;
        },
        [this](const QString& problem) { failed(problem); });
}

void ClassWindow::fillFacts()
{
    const records::ClassFacts facts = records::classFacts(records_);
    // One maximum for both operators, so the same shade means the same number of pupils in the
    // addition and the subtraction table.
    const int most = *std::max_element(facts.pupilsWithFact.begin(), facts.pupilsWithFact.end());
    for (char op : {'+', '-'}) {
        QTableWidget& table = factTable(op);
        const ColumnsSizedAfter sized(table);
        for (int a = 0; a < records::kOperandRange; ++a) {
            for (int b = 0; b < records::kOperandRange; ++b) {
                const records::Fact fact{a, op, b};
                const int pupils = facts.pupilsWithFact[static_cast<std::size_t>(fact.code())];
                auto* item = new QTableWidgetItem(pupils ? QString::number(pupils) : QString());
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                item->setTextAlignment(Qt::AlignCenter);
                item->setBackground(shade(pupils, most));
                // The backgrounds are fixed colours from white to red, so the text colour is fixed
                // as well; a dark theme's light text would vanish on them.
                item->setForeground(Qt::black);
                // An empty cell would give a screen reader nothing to say, so a fact nobody missed
                // is spoken with its count of 0.
                item->setData(Qt::AccessibleTextRole, factCountName(fact, pupils));
                item->setToolTip(factCountName(fact, pupils));
                table.setItem(a, b, item);
            }
        }
    }
    mostMissed_->clear();
    const auto words = records::mostMissedInWords(facts);
    for (const auto& line : words)
        mostMissed_->addItem(q(line));
    if (words.empty())
        mostMissed_->addItem(QStringLiteral("全班的错题本都是空的"));
    // No current item set here: a view that is given one tells a screen
    // reader of it as if it had the focus. A view that takes the focus makes
    // its first item current itself.
}

// The common end of the window's failed service calls: the status line shows the problem, and the
// notice callback gets it too if one was set.
void ClassWindow::failed(const QString& problem)
{
    status_->setText(problem);
    if (context_.notice)
        context_.notice(problem);
}

void ClassWindow::openPupil(int row)
{
    QTableWidgetItem* item = table_->item(row, Name);
    if (!item)
        return;
    const qint64 pupil = item->data(kPupilRole).toLongLong();
    const int today = context_.today();
    // Records already held are enough if they cover the full span. With today as day 100 and 30
    // days, the range must start on day 71 or earlier and reach day 100; "this week" would fail
    // the first test and lead to a new request.
    if (range_.first <= today - kRecordDaysBack && range_.last >= today) {
        showPupil(pupil, records_);
        return;
    }
    // The period shown is shorter than the record's thirty days.
    const auto id = chosenClass();
    if (!id)
        return;
    status_->setText(QStringLiteral("正在读取%1最近30天的记录……").arg(item->text()));
    // The answer goes only to the pupil's window: records_, range_ and the table keep the period
    // the teacher chose. The id is captured rather than the item, which a refill could delete
    // before the answer arrives.
    service_->classRecords(
        *id, records::periodDays(records::Period::Last30Days, today),
        [this, pupil](records::ClassRecords records) {
            showPupil(pupil, records);
            status_->clear();
        },
        [this](const QString& problem) { failed(problem); });
}

void ClassWindow::showPupil(std::int64_t pupil, const records::ClassRecords& records)
{
    const int today = context_.today();
    PupilRecord record;
    for (const auto& [id, name] : records.pupils)
        if (id == pupil)
            record.pupil = q(name);
    record.days = records::lastDays(pupilDayTotals(records, pupil), today);
    record.states = pupilFactStates(records, pupil);
    std::vector<records::ClassSession> recent;
    // Keeps the same span as the test in openPupil: with today as day 100, days 71 to 100 pass.
    // The records may reach further back when a longer period is on show.
    for (const auto& session : records.sessions)
        if (session.pupil == pupil && session.day > today - records::kRecordDays)
            recent.push_back(session);
    record.speed = QStringLiteral("最近30天%1").arg(speedText(records::rightPerMinute(recent), goal_->value()));
    // The fact tables are of the topic the pupil practised last.
    Topic topic = kDefaultTopic;
    // Each match replaces the one before, so the last in the list wins. Games and topics that
    // topicOfDeal does not recognise are passed over, and with no match the default topic stays.
    for (const auto& session : records.sessions)
        if (session.pupil == pupil && !session.game)
            if (const auto dealt = topicOfDeal(session.topic.value_or(std::string())))
                topic = *dealt;
    delete pupilWindow_;
    // The lambda holds its own copy of the record, so the pupil's window keeps its figures when
    // the class window loads another class.
    pupilWindow_ = new RecordsWindow([record] { return record; }, this);
    pupilWindow_->setTopic(topic);
    pupilWindow_->refresh();
    pupilWindow_->show();
    pupilWindow_->raise();
    pupilWindow_->activateWindow();
}

void ClassWindow::showRoster()
{
    const auto id = chosenClass();
    if (!id)
        return;
    if (roster_)
        roster_->deleteLater();
    // The callback reads the class list anew and then goes in order: the chooser is refilled
    // quietly, an open editor gets the new list, and the explicit reload brings the tables up to
    // date.
    roster_ = new RosterEditor(
        *service_, classList_, *id,
        [this] {
            service_->classes(
                [this](std::vector<SchoolClass> classes) {
                    classList_ = std::move(classes);
                    showClasses();
                    // The editor may have been closed before the answer came.
                    if (roster_)
                        roster_->setClasses(classList_);
                    reload();
                },
                [this](const QString& problem) { failed(problem); });
        },
        this);
    roster_->show();
}
