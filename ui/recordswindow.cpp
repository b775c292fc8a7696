#include "ui/recordswindow.h"

#include "service/recordsservice.h"

#include <QCollator>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace kousuan;
using records::FactState;

namespace {

constexpr int kOfThirty = 30;
const QColor kBookColour(0xF4, 0xA3, 0xA3);
const QColor kMasteredColour(0x9C, 0xDB, 0x9C);
const QColor kUnseenColour(0xF2, 0xF2, 0xF2);
const QColor kSheetBar(0x3A, 0x7B, 0xD5);
const QColor kGameBar(0xF0, 0x9A, 0x2A);

// Qt tells a screen reader that a list or table took the focus, but not
// which of its items is current (it tells that before it tells of the view),
// so Orca says "list with 2 items" and not the name the pupil is on. Once the
// view has the focus, its current item is made current again, from the
// event loop: the view then tells of it as it does on every move. The
// selection stays as it is.
class CurrentItemOnFocus : public QObject {
public:
    explicit CurrentItemOnFocus(QAbstractItemView& view) : QObject(&view), view_(view)
    {
        view.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &view_ && event->type() == QEvent::FocusIn)
            QTimer::singleShot(0, this, [this] { tellCurrent(); });
        return QObject::eventFilter(watched, event);
    }

private:
    void tellCurrent()
    {
        QItemSelectionModel* selection = view_.selectionModel();
        const QModelIndex current = view_.currentIndex();
        if (!selection || !current.isValid() || !view_.hasFocus())
            return;
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    }

    QAbstractItemView& view_;
};

// Arrows move among the cells; Tab leaves the table, and Ctrl+Tab reaches
// the pages, as in any dialog.
// 确定 and 取消 for a dialog that picks from `list`; a double click or Enter
// on a name picks it too.
QDialogButtonBox* okCancel(QDialog& dialog, QListWidget& list)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(&list, &QListWidget::itemActivated, &dialog, &QDialog::accept);
    return buttons;
}

void forKeyboard(QTableWidget& table)
{
    table.setTabKeyNavigation(false);
    new CurrentItemOnFocus(table);
}

QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

QTableWidget* makeFactTable(const QString& name, const QString& accessibleName, char op)
{
    auto* table = new QTableWidget(records::kOperands, records::kOperands);
    table->setObjectName(name);
    table->setAccessibleName(accessibleName);
    QStringList rows, columns;
    for (int n = 0; n < records::kOperands; ++n) {
        rows << QStringLiteral("%1%2").arg(n).arg(QChar::fromLatin1(op));
        columns << QStringLiteral("%1%2").arg(QChar::fromLatin1(op)).arg(n);
    }
    table->setVerticalHeaderLabels(rows);
    table->setHorizontalHeaderLabels(columns);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    forKeyboard(*table);
    return table;
}

} // namespace

void tellCurrentOnFocus(QAbstractItemView& view)
{
    new CurrentItemOnFocus(view);
}

QString stateText(FactState state)
{
    switch (state) {
    case FactState::InBook:
        return QStringLiteral("错题");
    case FactState::Mastered:
        return QStringLiteral("掌握");
    case FactState::Unseen:
        break;
    }
    return QStringLiteral("未练");
}

DayChart::DayChart(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dayChart"));
    setMinimumSize(400, 160);
}

void DayChart::setDays(std::vector<records::DayRow> days)
{
    days_ = std::move(days);
    // A chart has no text of its own: a screen reader gets its gist in words.
    int sheets = 0, best = 0, score = 0;
    for (const auto& day : days_) {
        sheets += day.worksheets;
        best = std::max(best, day.bestRight);
        score = std::max(score, day.bestScore);
    }
    setAccessibleName(QStringLiteral("最近30天图表"));
    setAccessibleDescription(
        QStringLiteral("共做练习卷%1张，最好一张答对%2题，游戏最高%3分").arg(sheets).arg(best).arg(score));
    update();
}

void DayChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    if (days_.empty())
        return;
    int topScore = 1;
    for (const auto& day : days_)
        topScore = std::max(topScore, day.bestScore);
    const QRect area = rect().adjusted(30, 20, -10, -24);
    const double slot = static_cast<double>(area.width()) / static_cast<double>(days_.size());
    const double bar = std::max(1.0, slot / 2 - 1);
    painter.setPen(palette().text().color());
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    painter.drawText(QRect(0, 0, width(), 18), Qt::AlignLeft,
                     QStringLiteral("■ 最好一张（满分30）   ■ 游戏最高分"));
    painter.fillRect(QRect(4, 4, 10, 10), kSheetBar);
    for (std::size_t i = 0; i < days_.size(); ++i) {
        const auto& day = days_[i];
        const double x = area.left() + static_cast<double>(i) * slot;
        const double sheetHeight = area.height() * day.bestRight / double(kOfThirty);
        const double gameHeight = area.height() * day.bestScore / double(topScore);
        painter.fillRect(QRectF(x, area.bottom() - sheetHeight, bar, sheetHeight), kSheetBar);
        painter.fillRect(QRectF(x + bar, area.bottom() - gameHeight, bar, gameHeight), kGameBar);
        if (i % 5 == 4 || i + 1 == days_.size())
            painter.drawText(QRectF(x - slot * 2, area.bottom() + 4, slot * 5, 18), Qt::AlignCenter,
                             QString::fromStdString(day.date));
    }
}

QString speedText(std::optional<double> rightPerMinute, int goal)
{
    if (!rightPerMinute)
        return QStringLiteral("没有计时的练习卷，每分钟答对的目标是 %1 题").arg(goal);
    return QStringLiteral("每分钟答对 %1 题，目标 %2 题：%3")
        .arg(QString::number(*rightPerMinute, 'f', 1))
        .arg(goal)
        .arg(*rightPerMinute >= goal ? QStringLiteral("达到") : QStringLiteral("未达到"));
}

RecordsWindow::RecordsWindow(RecordsService& records, QWidget* parent)
    : RecordsWindow(
          [&records] {
              PupilRecord record{records.pupil(), records.lastDays(), records.factStates(), std::nullopt, {}};
              if (records.inRoom()) {
                  const RoomStatus status = records.roomStatus();
                  record.room = status.problem.isEmpty()
                                    ? roomStatusLine(status)
                                    : QStringLiteral("%1\n%2").arg(roomStatusLine(status), status.problem);
              }
              if (const auto goal = records.classSpeedGoal())
                  record.speed = QStringLiteral("班级的目标：每分钟答对 %1 题").arg(*goal);
              return record;
          },
          parent)
{
}

RecordsWindow::RecordsWindow(std::function<PupilRecord()> source, QWidget* parent)
    : QDialog(parent), source_(std::move(source))
{
    setObjectName(QStringLiteral("recordsWindow"));
    setWindowTitle(QStringLiteral("练习记录"));
    setAccessibleName(QStringLiteral("练习记录"));
    resize(720, 560);

    heading_ = new QLabel;
    heading_->setObjectName(QStringLiteral("recordsHeading"));
    speed_ = new QLabel;
    speed_->setObjectName(QStringLiteral("recordsSpeed"));
    speed_->hide();
    room_ = new QLabel;
    room_->setObjectName(QStringLiteral("recordsRoom"));
    room_->hide();

    days_ = new QTableWidget(records::kRecordDays, 5);
    days_->setObjectName(QStringLiteral("dayTable"));
    days_->setAccessibleName(QStringLiteral("最近30天，每天一行"));
    days_->setHorizontalHeaderLabels({QStringLiteral("日期"), QStringLiteral("练习卷"), QStringLiteral("最好答对"),
                                      QStringLiteral("平均答对"), QStringLiteral("游戏最高分")});
    days_->verticalHeader()->hide();
    days_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    days_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    forKeyboard(*days_);

    chart_ = new DayChart;
    additions_ = makeFactTable(QStringLiteral("additionTable"), QStringLiteral("加法，行是第一个数，列是第二个数"), '+');
    subtractions_ =
        makeFactTable(QStringLiteral("subtractionTable"), QStringLiteral("减法，行是第一个数，列是第二个数"), '-');

    auto* legend = new QLabel(QStringLiteral("格子里的字：未练＝还没做过，错题＝在错题本里，掌握＝做对了"));
    legend->setWordWrap(true);

    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("recordsTabs"));
    tabs->setAccessibleName(QStringLiteral("练习记录的页"));
    tabs->addTab(days_, QStringLiteral("最近30天"));
    tabs->addTab(chart_, QStringLiteral("图表"));
    tabs->addTab(additions_, QStringLiteral("加法"));
    tabs->addTab(subtractions_, QStringLiteral("减法"));

    auto* close = new QDialogButtonBox(QDialogButtonBox::Close);
    close->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addWidget(speed_);
    layout->addWidget(room_);
    layout->addWidget(tabs, 1);
    layout->addWidget(legend);
    layout->addWidget(close);
}

void RecordsWindow::refresh()
{
    const PupilRecord record = source_();
    heading_->setText(QStringLiteral("%1的练习记录").arg(record.pupil));
    const QString room = record.room.value_or(QString());
    room_->setText(room);
    room_->setAccessibleName(room);
    room_->setVisible(record.room.has_value());
    speed_->setText(record.speed);
    speed_->setAccessibleName(record.speed);
    speed_->setVisible(!record.speed.isEmpty());
    const auto& rows = record.days;
    // Newest first: today is what a pupil looks for.
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const auto& day = rows[rows.size() - 1 - static_cast<std::size_t>(i)];
        days_->setItem(i, 0, cell(QString::fromStdString(day.date)));
        days_->setItem(i, 1, cell(QString::number(day.worksheets)));
        days_->setItem(i, 2, cell(day.worksheets ? QString::number(day.bestRight) : QString()));
        days_->setItem(i, 3, cell(day.worksheets ? QString::number(day.averageRight, 'f', 1) : QString()));
        days_->setItem(i, 4, cell(day.games ? QString::number(day.bestScore) : QString()));
    }
    chart_->setDays(rows);

    const auto& states = record.states;
    for (char op : {'+', '-'}) {
        QTableWidget& table = factTable(op);
        for (int a = 0; a < records::kOperands; ++a) {
            for (int b = 0; b < records::kOperands; ++b) {
                const records::Fact fact{a, op, b};
                const FactState state = states.state[fact.code()];
                auto* item = cell(stateText(state));
                item->setBackground(state == FactState::InBook     ? kBookColour
                                    : state == FactState::Mastered ? kMasteredColour
                                                                   : kUnseenColour);
                item->setForeground(Qt::black);
                const QString problem = QString::fromStdString(fact.text());
                item->setData(Qt::AccessibleTextRole, QStringLiteral("%1 %2").arg(problem, stateText(state)));
                item->setToolTip(problem);
                table.setItem(a, b, item);
            }
        }
    }
}

PupilDialog::PupilDialog(const QStringList& pupils, const QString& current, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("pupilDialog"));
    setWindowTitle(QStringLiteral("学生"));
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("pupilList"));
    list_->setAccessibleName(QStringLiteral("学生名单"));
    list_->addItems(pupils);
    new CurrentItemOnFocus(*list_);
    const auto found = list_->findItems(current, Qt::MatchExactly);
    if (!found.isEmpty())
        list_->setCurrentItem(found.first());
    auto* listLabel = new QLabel(QStringLiteral("选一个名字（&L）："));
    listLabel->setBuddy(list_);

    newName_ = new QLineEdit;
    newName_->setObjectName(QStringLiteral("newPupil"));
    newName_->setAccessibleName(QStringLiteral("新学生的名字"));
    newName_->setMaxLength(40);
    auto* nameLabel = new QLabel(QStringLiteral("或者写一个新名字（&N）："));
    nameLabel->setBuddy(newName_);

    auto* buttons = okCancel(*this, *list_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(listLabel);
    layout->addWidget(list_);
    layout->addWidget(nameLabel);
    layout->addWidget(newName_);
    layout->addWidget(buttons);
}

QString PupilDialog::chosen() const
{
    const QString typed = newName_->text().trimmed();
    if (!typed.isEmpty())
        return typed;
    return list_->currentItem() ? list_->currentItem()->text() : QString();
}

RosterDialog::RosterDialog(const std::vector<RosterClass>& classes, std::optional<qint64> current, QWidget* parent)
    : QDialog(parent), roster_(classes)
{
    setObjectName(QStringLiteral("rosterDialog"));
    setWindowTitle(QStringLiteral("学生"));
    // Names as a Chinese reader looks for them: by pinyin, not by code point.
    QCollator chinese{QLocale(QLocale::Chinese, QLocale::China)};
    const auto before = [&](const QString& a, const QString& b) { return chinese.compare(a, b) < 0; };
    std::sort(roster_.begin(), roster_.end(), [&](const auto& a, const auto& b) { return before(a.name, b.name); });
    for (auto& group : roster_)
        std::sort(group.pupils.begin(), group.pupils.end(),
                  [&](const auto& a, const auto& b) { return before(a.name, b.name); });

    classes_ = new QComboBox;
    classes_->setObjectName(QStringLiteral("classList"));
    classes_->setAccessibleName(QStringLiteral("班级"));
    auto* classLabel = new QLabel(QStringLiteral("班级（&C）："));
    classLabel->setBuddy(classes_);
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("pupilList"));
    list_->setAccessibleName(QStringLiteral("学生名单"));
    new CurrentItemOnFocus(*list_);
    auto* listLabel = new QLabel(QStringLiteral("选一个名字（&L）："));
    listLabel->setBuddy(list_);

    int currentClass = 0;
    for (std::size_t c = 0; c < roster_.size(); ++c) {
        classes_->addItem(roster_[c].name);
        for (const auto& pupil : roster_[c].pupils)
            if (current && pupil.id == *current)
                currentClass = static_cast<int>(c);
    }
    connect(classes_, &QComboBox::currentIndexChanged, this, &RosterDialog::showClass);
    classes_->setCurrentIndex(currentClass);
    showClass(currentClass);
    if (current)
        for (int row = 0; row < list_->count(); ++row)
            if (list_->item(row)->data(Qt::UserRole).toLongLong() == *current)
                list_->setCurrentRow(row);

    auto* buttons = okCancel(*this, *list_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(classLabel);
    layout->addWidget(classes_);
    layout->addWidget(listLabel);
    layout->addWidget(list_);
    if (roster_.empty())
        layout->addWidget(new QLabel(QStringLiteral("还没有从学校服务器拿到班级名单。")));
    layout->addWidget(buttons);
}

void RosterDialog::showClass(int index)
{
    list_->clear();
    if (index < 0 || index >= static_cast<int>(roster_.size()))
        return;
    for (const auto& pupil : roster_[static_cast<std::size_t>(index)].pupils) {
        auto* item = new QListWidgetItem(pupil.name, list_);
        item->setData(Qt::UserRole, pupil.id);
    }
}

std::optional<RosterChoice> RosterDialog::chosen() const
{
    const int index = classes_->currentIndex();
    const QListWidgetItem* item = list_->currentItem();
    if (index < 0 || index >= static_cast<int>(roster_.size()) || !item)
        return std::nullopt;
    return RosterChoice{item->data(Qt::UserRole).toLongLong(), roster_[static_cast<std::size_t>(index)].name,
                        item->text()};
}
