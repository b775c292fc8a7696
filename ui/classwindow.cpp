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
using records::ClassPupilRow;
using SchoolClass = school::RosterClass;

namespace {

constexpr int kSortRole = Qt::UserRole + 1;
constexpr int kPupilRole = Qt::UserRole + 2;
// The goal is saved once the teacher stops changing it, not at each step.
constexpr int kGoalSaveDelayMs = 800;
constexpr int kRecordDaysBack = records::kRecordDays - 1;
const char* const kTitle = "班级记录";
const QColor kNoPupils(0xFF, 0xFF, 0xFF);
const QColor kAllPupils(0xE0, 0x50, 0x50);

constexpr const char* kColumnNames[ClassWindow::kColumns] = {
    "姓名", "练习天数", "练习卷数", "平均答对", "最好答对", "每分钟答对", "目标", "最好游戏得分", "错题数", "最近练习",
};

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// A cell that sorts by its number (or rank), not by its text.
class SortItem : public QTableWidgetItem {
public:
    SortItem(const QString& text, double key) : QTableWidgetItem(text)
    {
        setData(kSortRole, key);
        setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setTextAlignment(Qt::AlignCenter);
    }
    bool operator<(const QTableWidgetItem& other) const override
    {
        return data(kSortRole).toDouble() < other.data(kSortRole).toDouble();
    }
};

QString dayText(int day)
{
    const records::CivilDate date = records::dateOfDay(day);
    return QStringLiteral("%1月%2日").arg(date.month).arg(date.day);
}

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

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
    explicit ColumnsSizedAfter(QTableWidget& table) : header_(*table.horizontalHeader())
    {
        header_.setSectionResizeMode(QHeaderView::Interactive);
    }
    ~ColumnsSizedAfter() { header_.setSectionResizeMode(QHeaderView::ResizeToContents); }
    ColumnsSizedAfter(const ColumnsSizedAfter&) = delete;
    ColumnsSizedAfter& operator=(const ColumnsSizedAfter&) = delete;

private:
    QHeaderView& header_;
};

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
    table->setTabKeyNavigation(false);
    tellCurrentOnFocus(*table);
    return table;
}

QPushButton* button(const QString& text, const QString& accessibleName)
{
    auto* made = new QPushButton(text);
    made->setAccessibleName(accessibleName);
    // Enter on the table opens a pupil; it presses no button.
    made->setAutoDefault(false);
    made->setDefault(false);
    return made;
}

} // namespace

QString factCountName(const records::Fact& fact, int pupils)
{
    return QStringLiteral("%1%2%3：%4人")
        .arg(fact.a)
        .arg(fact.op == '+' ? QStringLiteral("加") : QStringLiteral("减"))
        .arg(fact.b)
        .arg(pupils);
}

// ---- The login ----

TeacherLogin::TeacherLogin(ClassService& service, QWidget* parent) : QDialog(parent), service_(service)
{
    setObjectName(QStringLiteral("teacherLogin"));
    setWindowTitle(QStringLiteral("班级记录：老师登录"));
    setAccessibleName(windowTitle());
    name_ = new QLineEdit;
    name_->setObjectName(QStringLiteral("teacherName"));
    name_->setAccessibleName(QStringLiteral("登录名"));
    name_->setMaxLength(63);
    password_ = new QLineEdit;
    // Before anything asks how a screen reader sees it: as a password.
    password_->setEchoMode(QLineEdit::Password);
    password_->setObjectName(QStringLiteral("teacherPassword"));
    password_->setAccessibleName(QStringLiteral("密码"));
    message_ = new QLabel;
    message_->setObjectName(QStringLiteral("loginMessage"));
    message_->setWordWrap(true);

    auto* buttons = new QDialogButtonBox;
    login_ = buttons->addButton(QStringLiteral("登录"), QDialogButtonBox::AcceptRole);
    login_->setObjectName(QStringLiteral("loginButton"));
    login_->setDefault(true);
    auto* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setAccessibleName(QStringLiteral("取消"));
    connect(login_, &QPushButton::clicked, this, &TeacherLogin::logIn);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout(this);
    form->addRow(new QLabel(QStringLiteral("用老师的登录名和密码查看班级的练习记录。")));
    form->addRow(QStringLiteral("登录名(&N)："), name_);
    form->addRow(QStringLiteral("密码(&P)："), password_);
    form->addRow(message_);
    form->addRow(buttons);
    // A refusal comes while the focus stays in the password field: a screen
    // reader hears it through the dialog's speech channel.
    speech_ = new platform::SpeechChannel(this);
    name_->setFocus();
}

void TeacherLogin::logIn()
{
    const QString name = name_->text().trimmed();
    if (name.isEmpty() || password_->text().isEmpty()) {
        message_->setText(QStringLiteral("请写上登录名和密码。"));
        (name.isEmpty() ? name_ : password_)->setFocus();
        return;
    }
    login_->setEnabled(false);
    message_->setText(QStringLiteral("正在连接学校服务器……"));
    service_.login(
        name, password_->text(),
        [this](std::vector<SchoolClass> classes) {
            password_->clear();
            message_->clear();
            if (onLoggedIn_)
                onLoggedIn_(std::move(classes));
            accept();
        },
        [this](const QString& problem) {
            // Typed again for the next try: the field keeps nothing.
            password_->clear();
            message_->setText(problem);
            password_->setAccessibleDescription(problem);
            speech_->say(problem);
            login_->setEnabled(true);
            password_->setFocus();
        });
}

// ---- The roster ----

RosterEditor::RosterEditor(ClassService& service, std::vector<SchoolClass> classes, std::int64_t classId,
                           std::function<void()> changed, QWidget* parent)
    : QDialog(parent), service_(service), classId_(classId), changed_(std::move(changed))
{
    setObjectName(QStringLiteral("rosterEditor"));
    setWindowTitle(QStringLiteral("学生名单"));
    setAccessibleName(windowTitle());
    heading_ = new QLabel;
    pupils_ = new QListWidget;
    pupils_->setObjectName(QStringLiteral("rosterPupils"));
    pupils_->setAccessibleName(QStringLiteral("班里的学生"));
    tellCurrentOnFocus(*pupils_);
    auto* listLabel = new QLabel(QStringLiteral("学生(&L)："));
    listLabel->setBuddy(pupils_);
    name_ = new QLineEdit;
    name_->setObjectName(QStringLiteral("rosterName"));
    name_->setAccessibleName(QStringLiteral("名字"));
    name_->setMaxLength(40);
    auto* nameLabel = new QLabel(QStringLiteral("名字(&N)："));
    nameLabel->setBuddy(name_);
    add_ = button(QStringLiteral("添加学生(&A)"), QStringLiteral("添加学生"));
    rename_ = button(QStringLiteral("改成这个名字(&R)"), QStringLiteral("改成这个名字"));
    moveTo_ = new QComboBox;
    moveTo_->setObjectName(QStringLiteral("rosterMoveTo"));
    moveTo_->setAccessibleName(QStringLiteral("转到的班级"));
    auto* moveLabel = new QLabel(QStringLiteral("转到(&T)："));
    moveLabel->setBuddy(moveTo_);
    move_ = button(QStringLiteral("转班(&M)"), QStringLiteral("转班"));
    message_ = new QLabel;
    message_->setObjectName(QStringLiteral("rosterMessage"));
    message_->setWordWrap(true);
    auto* close = button(QStringLiteral("关闭"), QStringLiteral("关闭"));

    connect(add_, &QPushButton::clicked, this, &RosterEditor::add);
    connect(rename_, &QPushButton::clicked, this, &RosterEditor::rename);
    connect(move_, &QPushButton::clicked, this, &RosterEditor::move);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(pupils_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item)
            name_->setText(item->text());
    });

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(name_, 1);
    nameRow->addWidget(add_);
    nameRow->addWidget(rename_);
    auto* moveRow = new QHBoxLayout;
    moveRow->addWidget(moveLabel);
    moveRow->addWidget(moveTo_, 1);
    moveRow->addWidget(move_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addWidget(listLabel);
    layout->addWidget(pupils_, 1);
    layout->addLayout(nameRow);
    layout->addLayout(moveRow);
    layout->addWidget(new QLabel(QStringLiteral("这里不删除学生，也不删除任何记录。")));
    layout->addWidget(message_);
    layout->addWidget(close);
    speech_ = new platform::SpeechChannel(this);
    setClasses(std::move(classes));
}

void RosterEditor::setClasses(std::vector<SchoolClass> classes)
{
    classes_ = std::move(classes);
    showClass();
}

void RosterEditor::showClass()
{
    const std::optional<std::int64_t> was = chosenPupil();
    pupils_->clear();
    moveTo_->clear();
    for (const auto& group : classes_) {
        if (group.id != classId_) {
            moveTo_->addItem(q(group.name), QVariant::fromValue<qint64>(group.id));
            continue;
        }
        heading_->setText(QStringLiteral("%1的学生名单").arg(q(group.name)));
        for (const auto& pupil : group.pupils) {
            auto* item = new QListWidgetItem(q(pupil.name), pupils_);
            item->setData(kPupilRole, QVariant::fromValue<qint64>(pupil.id));
            if (was && *was == pupil.id)
                pupils_->setCurrentItem(item);
        }
    }
}

std::optional<std::int64_t> RosterEditor::chosenPupil() const
{
    const QListWidgetItem* item = pupils_->currentItem();
    if (!item)
        return std::nullopt;
    return item->data(kPupilRole).toLongLong();
}

void RosterEditor::answered(const QString& message)
{
    message_->setText(message);
    speech_->say(message);
    for (QPushButton* each : {add_, rename_, move_})
        each->setEnabled(true);
}

void RosterEditor::add()
{
    const QString name = normalizedName(name_->text());
    if (name.isEmpty()) {
        message_->setText(QStringLiteral("请先写上新学生的名字。"));
        name_->setFocus();
        return;
    }
    for (QPushButton* each : {add_, rename_, move_})
        each->setEnabled(false);
    service_.addPupil(
        classId_, name,
        [this, name] {
            answered(QStringLiteral("已添加：%1").arg(name));
            name_->clear();
            changed_();
        },
        [this](const QString& problem) { answered(problem); });
}

void RosterEditor::rename()
{
    const auto pupil = chosenPupil();
    const QString name = normalizedName(name_->text());
    if (!pupil || name.isEmpty()) {
        message_->setText(QStringLiteral("请先选一个学生，再写上新的名字。"));
        return;
    }
    const QString before = pupils_->currentItem()->text();
    if (before == name)
        return;
    for (QPushButton* each : {add_, rename_, move_})
        each->setEnabled(false);
    service_.renamePupil(
        *pupil, name,
        [this, before, name] {
            answered(QStringLiteral("%1 已改名为 %2").arg(before, name));
            changed_();
        },
        [this](const QString& problem) { answered(problem); });
}

void RosterEditor::move()
{
    const auto pupil = chosenPupil();
    if (!pupil || moveTo_->currentIndex() < 0) {
        message_->setText(QStringLiteral("请先选一个学生和要转到的班级。"));
        return;
    }
    const QString name = pupils_->currentItem()->text();
    const QString to = moveTo_->currentText();
    for (QPushButton* each : {add_, rename_, move_})
        each->setEnabled(false);
    service_.movePupil(
        *pupil, moveTo_->currentData().toLongLong(),
        [this, name, to] {
            answered(QStringLiteral("%1 已转到 %2，记录也一起转过去了").arg(name, to));
            changed_();
        },
        [this](const QString& problem) { answered(problem); });
}

// ---- The class window ----

ClassWindow::ClassWindow(std::unique_ptr<ClassService> service, ClassWindowContext context, QWidget* parent)
    : QDialog(parent), service_(std::move(service)), context_(std::move(context))
{
    setObjectName(QStringLiteral("classWindow"));
    setWindowTitle(QString::fromUtf8(kTitle));
    setAccessibleName(windowTitle());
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
    for (const char* name : records::kPeriodNames)
        period_->addItem(QString::fromUtf8(name));
    auto* periodLabel = new QLabel(QStringLiteral("时间(&D)："));
    periodLabel->setBuddy(period_);
    goal_ = new QSpinBox;
    goal_->setObjectName(QStringLiteral("speedGoal"));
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

    connect(classes_, &QComboBox::currentIndexChanged, this, [this] {
        if (goalSave_->isActive()) // the goal typed belongs to the class left
            saveGoal();
        reload();
    });
    connect(period_, &QComboBox::currentIndexChanged, this, &ClassWindow::reload);
    connect(goal_, &QSpinBox::valueChanged, this, [this] {
        const ColumnsSizedAfter sized(*table_);
        markGoal();
        goalSave_->start();
    });
    connect(goalSave_, &QTimer::timeout, this, &ClassWindow::saveGoal);
    connect(table_, &QTableWidget::itemActivated, this, [this](QTableWidgetItem* item) { openPupil(item->row()); });
}

ClassWindow::~ClassWindow()
{
    // The client's thread ends first: no answer reaches a half-gone window.
    service_.reset();
    delete login_.data();
}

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
    reload();
    table_->setFocus();
}

void ClassWindow::showClasses()
{
    const std::optional<std::int64_t> was = chosenClass();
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
    const int asked = ++asked_;
    loaded_ = false;
    status_->setText(QStringLiteral("正在读取%1的记录……").arg(classes_->currentText()));
    service_->classRecords(
        *id, range,
        [this, asked, range](records::ClassRecords records) {
            if (asked != asked_)
                return; // the teacher chose another class or period meanwhile
            range_ = range;
            shown(std::move(records));
        },
        [this](const QString& problem) { failed(problem); });
}

void ClassWindow::shown(records::ClassRecords records)
{
    records_ = std::move(records);
    rows_ = records::classRows(records_, range_);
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
    std::vector<int> rank(rows_.size());
    for (std::size_t i = 0; i < byName.size(); ++i)
        rank[byName[i]] = static_cast<int>(i);

    const ColumnsSizedAfter sized(*table_);
    const int sortColumn = table_->horizontalHeader()->sortIndicatorSection();
    const Qt::SortOrder order = table_->horizontalHeader()->sortIndicatorOrder();
    table_->setSortingEnabled(false);
    table_->clearContents();
    table_->setRowCount(static_cast<int>(rows_.size()));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const ClassPupilRow& pupil = rows_[i];
        const bool sheets = pupil.worksheets > 0;
        const bool games = pupil.games > 0;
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
            item->setData(kPupilRole, QVariant::fromValue<qint64>(pupil.pupil));
            if (!pupil.practised()) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            table_->setItem(static_cast<int>(i), column, item);
        }
        if (!pupil.practised())
            cells[Name]->setData(Qt::AccessibleTextRole, QStringLiteral("%1，未练习").arg(q(pupil.name)));
    }
    markGoal();
    table_->setSortingEnabled(true);
    table_->sortItems(sortColumn, order);
    if (table_->hasFocus() && table_->rowCount() > 0 && !table_->currentItem())
        table_->setCurrentCell(0, Name);
}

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
        item->setData(kSortRole, reached ? 1 : 0);
    }
    table_->horizontalHeaderItem(Goal)->setText(QStringLiteral("目标%1题").arg(goal));
}

void ClassWindow::saveGoal()
{
    goalSave_->stop();
    // The goal belongs to the class shown, which the chooser may have left.
    const std::int64_t id = records_.classId;
    if (!loaded_ && id == 0)
        return;
    const int goal = goal_->value();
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
                item->setForeground(Qt::black);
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
    if (range_.first <= today - kRecordDaysBack && range_.last >= today) {
        showPupil(pupil, records_);
        return;
    }
    // The period shown is shorter than the record's thirty days.
    const auto id = chosenClass();
    if (!id)
        return;
    status_->setText(QStringLiteral("正在读取%1最近30天的记录……").arg(item->text()));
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
    for (const auto& session : records.sessions)
        if (session.pupil == pupil && session.day > today - records::kRecordDays)
            recent.push_back(session);
    record.speed = QStringLiteral("最近30天%1").arg(speedText(records::rightPerMinute(recent), goal_->value()));
    delete pupilWindow_;
    pupilWindow_ = new RecordsWindow([record] { return record; }, this);
    pupilWindow_->refresh();
    pupilWindow_->show();
    pupilWindow_->raise();
    pupilWindow_->activateWindow();
}

QString ClassWindow::dateText(const char* format) const
{
    const records::CivilDate date = records::dateOfDay(context_.today());
    return QDate(date.year, date.month, date.day).toString(QString::fromLatin1(format));
}

paper::ClassReport ClassWindow::report() const
{
    paper::ClassReport report;
    report.className = records_.className;
    report.periodName = period_->currentText().toStdString();
    report.date = dateText("yyyy年M月d日").toStdString();
    report.speedGoal = goal_->value();
    // In the order the table shows them.
    for (int row = 0; row < table_->rowCount(); ++row) {
        const qint64 id = table_->item(row, Name)->data(kPupilRole).toLongLong();
        for (const auto& pupil : rows_)
            if (pupil.pupil == id)
                report.rows.push_back(pupil);
    }
    report.mostMissed = records::mostMissedInWords(records::classFacts(records_));
    return report;
}

QString ClassWindow::suggestedPath(const QString& name) const
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(safeFileName(QStringLiteral("%1_%2").arg(q(records_.className), name)));
}

void ClassWindow::printReport()
{
    if (!loaded())
        return;
    const paper::ClassReport shownReport = report();
    context_.printPages(
        this, [shownReport](QPagedPaintDevice& device) { return paper::paintClassReport(device, shownReport); },
        QStringLiteral("%1班级报告").arg(q(records_.className)));
}

void ClassWindow::saveReportPdf()
{
    if (!loaded())
        return;
    const paper::ClassReport shownReport = report();
    savePdf(QStringLiteral("班级报告_%1.pdf").arg(dateText("yyyy-MM-dd")),
            [shownReport](QPagedPaintDevice& device) { return paper::paintClassReport(device, shownReport); });
}

void ClassWindow::printReviewSheets()
{
    if (!loaded())
        return;
    const auto sheets = paper::classReviewSheets(records_, context_.topic(), *context_.random);
    context_.printPages(
        this, [sheets](QPagedPaintDevice& device) { return paper::paintPupilSheets(device, sheets); },
        QStringLiteral("%1全班错题").arg(q(records_.className)));
}

void ClassWindow::saveReviewPdf()
{
    if (!loaded())
        return;
    const auto sheets = paper::classReviewSheets(records_, context_.topic(), *context_.random);
    savePdf(QStringLiteral("全班错题_%1.pdf").arg(dateText("yyyy-MM-dd")),
            [sheets](QPagedPaintDevice& device) { return paper::paintPupilSheets(device, sheets); });
}

void ClassWindow::savePdf(const QString& name, const std::function<bool(QPagedPaintDevice&)>& paint)
{
    QString path = context_.askSaveFile(this, suggestedPath(name), QStringLiteral("保存为PDF"),
                                        QStringLiteral("PDF 文件 (*.pdf)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    // Painted in memory and written whole: a full disk leaves the old file.
    const auto failure = paper::savePagesPdf(path, paint, QFileInfo(path).completeBaseName());
    context_.notice(failure ? *failure
                            : QStringLiteral("已保存到：%1")
                                  .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
}

void ClassWindow::exportCsv()
{
    if (!loaded())
        return;
    const QString suggested =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(safeFileName(q(records::classCsvName(records_.className, context_.today()))));
    const QString path =
        context_.askSaveFile(this, suggested, QStringLiteral("导出CSV"), QStringLiteral("CSV 表格 (*.csv)"));
    if (path.isEmpty())
        return;
    // In the table's order, as the teacher sees it.
    const paper::ClassReport shownReport = report();
    if (const auto failure = platform::saveWhole(
            path, QByteArray::fromStdString(records::classCsv(shownReport.rows, goal_->value()))))
        context_.notice(*failure);
}

void ClassWindow::showRoster()
{
    const auto id = chosenClass();
    if (!id)
        return;
    if (roster_)
        roster_->deleteLater();
    roster_ = new RosterEditor(
        *service_, classList_, *id,
        [this] {
            service_->classes(
                [this](std::vector<SchoolClass> classes) {
                    classList_ = std::move(classes);
                    showClasses();
                    if (roster_)
                        roster_->setClasses(classList_);
                    reload();
                },
                [this](const QString& problem) { failed(problem); });
        },
        this);
    roster_->show();
}
