// The record window (练习记录) and its chart of thirty days. It runs past 500
// lines because its fact tables are shaped for the pupil's topic beside the
// making of the window whose pages they are; the pupil dialogs are in
// pupildialogs.cpp.
#include "ui/recordswindow.h"

#include "service/names.h"
#include "service/recordsservice.h"

#include <QCollator>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace kousuan;
using records::FactState;

namespace {

constexpr int kOfThirty = 30;
const QColor kBookColour(0xF4, 0xA3, 0xA3);
const QColor kMasteredColour(0x9C, 0xDB, 0x9C);
const QColor kPractisedColour(0xD9, 0xEE, 0xD0);
const QColor kUnseenColour(0xF2, 0xF2, 0xF2);
const QColor kSheetBar(0x3A, 0x7B, 0xD5);
const QColor kGameBar(0xF0, 0x9A, 0x2A);
const QColor kRateLine(0x2E, 0x8B, 0x3E);

// Qt tells a screen reader that a list or table took the focus, but not
// which of its items is current (it tells that before it tells of the view),
// so Orca says "list with 2 items" and not the name the pupil is on. Once the
// view has the focus, its current item is made current again, from the
// event loop: the view then tells of it as it does on every move. The
// selection stays as it is.
class CurrentItemOnFocus : public QObject {
public:
    // The view is the parent, so Qt deletes this object with it. That is why it is created with a
    // bare new and no pointer is kept.
    explicit CurrentItemOnFocus(QAbstractItemView& view) : QObject(&view), view_(view)
    {
        view.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The zero timer puts tellCurrent() after the focus event has been dealt with. With this
        // object as context, a pending call is dropped if the view is destroyed first.
        if (watched == &view_ && event->type() == QEvent::FocusIn)
            QTimer::singleShot(0, this, [this] { tellCurrent(); });
        // The event is only watched: the base class returns false, so the view still gets its
        // focus event.
        return QObject::eventFilter(watched, event);
    }

private:
    void tellCurrent()
    {
        QItemSelectionModel* selection = view_.selectionModel();
        const QModelIndex current = view_.currentIndex();
        // The call comes later than the focus event, so the focus may have moved on by now, and an
        // empty view has no current item to tell of.
        if (!selection || !current.isValid() || !view_.hasFocus())
            return;
        // Setting the index that is already current would signal no change, so it is cleared
        // first. NoUpdate in both calls leaves the selected cells alone.
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    }

    QAbstractItemView& view_;
};

// Runs `then` as the focus comes into the widget, before the widget's own
// handling of it.
class OnFocusIn : public QObject {
public:
    OnFocusIn(QWidget& widget, std::function<void()> then) : QObject(&widget), then_(std::move(then))
    {
        widget.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn)
            then_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> then_;
};

// Arrows move among the cells; Tab leaves the table, and Ctrl+Tab reaches
// the pages, as in any dialog.
void forKeyboard(QTableWidget& table)
{
    // With Tab navigation on, Tab would walk through each cell before it left the table.
    table.setTabKeyNavigation(false);
    new CurrentItemOnFocus(table);
}

// Makes a centred cell that can be reached and selected but not edited. The table owns it once
// setItem() has taken it.
QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// The page of one operator's facts: its table, and the note that stands in
// for it when the topic has no fact of that operator. Tab reaches the note
// as it reaches the table, so a screen reader says it.
QWidget* makeFactPage(QTableWidget*& table, QLabel*& none, const QString& name, const QString& accessibleName)
{
    table = new QTableWidget;
    table->setObjectName(name);
    table->setAccessibleName(accessibleName);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    forKeyboard(*table);
    none = new QLabel;
    none->setObjectName(name + QStringLiteral("Note"));
    none->setWordWrap(true);
    none->setAlignment(Qt::AlignCenter);
    none->setFocusPolicy(Qt::TabFocus);
    none->hide();
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table);
    layout->addWidget(none);
    return page;
}

const QString kLegend = QStringLiteral(
    "格子里的字：未练＝还没做过，练过＝做对过但还不够三天，错题＝在错题本里，掌握＝三天都做对了");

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
    case FactState::Practised:
        return QStringLiteral("练过");
    case FactState::Unseen:
        break;
    }
    return QStringLiteral("未练");
}

DayChart::DayChart(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dayChart"));
    setMinimumSize(400, 160);
    // Tab reaches the chart, so that a screen reader reads its figures.
    setFocusPolicy(Qt::StrongFocus);
}

void DayChart::setDays(std::vector<records::DayRow> days)
{
    days_ = std::move(days);
    // A chart has no text of its own: a screen reader gets its figures in words.
    int sheets = 0, best = 0, score = 0;
    double minutes = 0;
    std::optional<double> fastest;
    for (const auto& day : days_) {
        sheets += day.worksheets;
        best = std::max(best, day.bestRight);
        score = std::max(score, day.bestScore);
        minutes += day.minutes;
        if (day.rightPerMinute && (!fastest || *day.rightPerMinute > *fastest))
            fastest = day.rightPerMinute;
    }
    setAccessibleName(QStringLiteral("最近30天图表"));
    QString description =
        QStringLiteral("共做练习卷%1张，最好一张答对%2题，游戏最高%3分").arg(sheets).arg(best).arg(score);
    if (fastest)
        description += QStringLiteral("，用时共%1分钟，最快一天每分钟答对%2题")
                           .arg(QString::number(minutes, 'f', 1), QString::number(*fastest, 'f', 1));
    setAccessibleDescription(description);
    update();
}

namespace {

/// A scale's top, split into kTicks equal steps of whole numbers: the next
/// multiple of kTicks at or above `value`.
constexpr int kTicks = 3;
int scaleTop(double value)
{
    return std::max(kTicks, static_cast<int>(std::ceil(value / kTicks)) * kTicks);
}

} // namespace

void DayChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
    if (days_.empty())
        return;
    const QFontMetrics metrics = painter.fontMetrics();
    const int line = metrics.height();
    double topRate = 0;
    int topScore = 0;
    for (const auto& day : days_) {
        topScore = std::max(topScore, day.bestScore);
        topRate = std::max(topRate, day.rightPerMinute.value_or(0));
    }
    // Worksheets and their pace count right answers, on the left scale (of
    // thirty, or more for a fast pupil); games count points, on the right.
    const int leftTop = std::max(kOfThirty, scaleTop(topRate));
    const int rightTop = scaleTop(topScore);
    const int axisWidth = metrics.horizontalAdvance(QStringLiteral("000")) + 6;
    const QRect area = rect().adjusted(axisWidth, 2 * line + line / 2 + 6, -axisWidth, -line - 6);
    const QColor ink = palette().text().color();
    painter.setPen(ink);

    // The legend on a line of its own, each swatch before its words.
    int x = 4;
    const auto legend = [&](const QColor& colour, const QString& words, bool dot) {
        const QRect swatch(x, (line - 10) / 2 + 2, 10, 10);
        if (dot) {
            painter.setBrush(colour);
            painter.drawEllipse(swatch);
            painter.setBrush(Qt::NoBrush);
        } else {
            painter.fillRect(swatch, colour);
        }
        x += 14;
        painter.drawText(QPoint(x, metrics.ascent() + 2), words);
        x += metrics.horizontalAdvance(words) + 16;
    };
    legend(kSheetBar, QStringLiteral("最好一张答对（左，满分30）"), false);
    legend(kRateLine, QStringLiteral("每分钟答对（左）"), true);
    legend(kGameBar, QStringLiteral("游戏最高分（右）"), false);
    painter.drawText(QPoint(0, line + metrics.ascent() + 2), QStringLiteral("答对"));
    const QString points = QStringLiteral("得分");
    painter.drawText(QPoint(width() - metrics.horizontalAdvance(points), line + metrics.ascent() + 2), points);

    // The axes with their numbers.
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    painter.drawLine(area.bottomLeft(), area.topLeft());
    painter.drawLine(area.bottomRight(), area.topRight());
    for (int tick = 0; tick <= kTicks; ++tick) {
        const double y = area.bottom() - area.height() * tick / double(kTicks);
        const QString left = QString::number(leftTop * tick / kTicks);
        const QString right = QString::number(rightTop * tick / kTicks);
        painter.drawText(QRectF(0, y - line / 2.0, axisWidth - 4, line), Qt::AlignRight | Qt::AlignVCenter, left);
        painter.drawText(QRectF(area.right() + 4, y - line / 2.0, axisWidth - 4, line), Qt::AlignLeft | Qt::AlignVCenter,
                         right);
    }

    const double slot = static_cast<double>(area.width()) / static_cast<double>(days_.size());
    const double bar = std::max(1.0, slot / 2 - 1);
    std::optional<QPointF> lastRate;
    for (std::size_t i = 0; i < days_.size(); ++i) {
        const auto& day = days_[i];
        const double left = area.left() + static_cast<double>(i) * slot;
        const double sheetHeight = area.height() * day.bestRight / double(leftTop);
        const double gameHeight = area.height() * day.bestScore / double(rightTop);
        painter.fillRect(QRectF(left, area.bottom() - sheetHeight, bar, sheetHeight), kSheetBar);
        painter.fillRect(QRectF(left + bar, area.bottom() - gameHeight, bar, gameHeight), kGameBar);
        if (day.rightPerMinute) {
            const QPointF point(left + bar, area.bottom() - area.height() * *day.rightPerMinute / leftTop);
            painter.setPen(QPen(kRateLine, 2));
            if (lastRate)
                painter.drawLine(*lastRate, point);
            painter.setBrush(kRateLine);
            painter.drawEllipse(point, 3, 3);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(ink);
            lastRate = point;
        }
        if (i % 5 == 4 || i + 1 == days_.size())
            painter.drawText(QRectF(left - slot * 2, area.bottom() + 4, slot * 5, line), Qt::AlignCenter,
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
              if (const auto goal = records.classSpeedGoal()) {
                  // The pupil's own pace over the thirty days shown, against the class's goal.
                  std::int64_t ms = 0;
                  int right = 0;
                  for (const auto& day : record.days) {
                      ms += day.timedMs;
                      right += day.timedRight;
                  }
                  record.speed = QStringLiteral("最近30天%1").arg(speedText(records::perMinute(right, ms), *goal));
              }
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

    days_ = new QTableWidget(records::kRecordDays, 7);
    days_->setObjectName(QStringLiteral("dayTable"));
    days_->setAccessibleName(QStringLiteral("最近30天，每天一行"));
    days_->setHorizontalHeaderLabels({QStringLiteral("日期"), QStringLiteral("练习卷"), QStringLiteral("最好答对"),
                                      QStringLiteral("平均答对"), QStringLiteral("游戏最高分"),
                                      QStringLiteral("用时（分）"), QStringLiteral("每分钟答对")});
    days_->verticalHeader()->hide();
    days_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    days_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    forKeyboard(*days_);

    chart_ = new DayChart;

    book_ = new QListWidget;
    book_->setObjectName(QStringLiteral("bookList"));
    book_->setAccessibleName(QStringLiteral("错题本，每题一行"));
    new CurrentItemOnFocus(*book_);

    legend_ = new QLabel;
    legend_->setObjectName(QStringLiteral("recordsLegend"));
    legend_->setWordWrap(true);

    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("recordsTabs"));
    tabs->setAccessibleName(QStringLiteral("练习记录的页"));
    tabs->addTab(days_, QStringLiteral("最近30天"));
    tabs->addTab(chart_, QStringLiteral("图表"));
    tabs->addTab(makeFactPage(additions_.table, additions_.none, QStringLiteral("additionTable"),
                              QStringLiteral("加法，行是第一个数，列是第二个数")),
                 QStringLiteral("加法"));
    tabs->addTab(makeFactPage(subtractions_.table, subtractions_.none, QStringLiteral("subtractionTable"),
                              QStringLiteral("减法，行是第一个数，列是第二个数")),
                 QStringLiteral("减法"));
    tabs->addTab(book_, QStringLiteral("错题本"));
    for (FactPage* page : {&additions_, &subtractions_})
        new OnFocusIn(*page->table, [page] { enterOnAFact(*page); });

    auto* close = new QDialogButtonBox(QDialogButtonBox::Close);
    close->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addWidget(speed_);
    layout->addWidget(room_);
    layout->addWidget(tabs, 1);
    layout->addWidget(legend_);
    layout->addWidget(close);
    showFacts();
}

void RecordsWindow::setTopic(Topic topic)
{
    if (topic == topic_)
        return;
    topic_ = topic;
    showFacts();
}

QTableWidgetItem* RecordsWindow::factCell(const records::Fact& fact)
{
    const FactPage& page = factPage(fact.op);
    const auto& grid = page.grid;
    if (!grid || fact.a < grid->first.low || fact.a > grid->first.high || fact.b < grid->second.low
        || fact.b > grid->second.high)
        return nullptr;
    return page.table->item(fact.a - grid->first.low, fact.b - grid->second.low);
}

void RecordsWindow::showFacts()
{
    const bool additionBlanks = showFacts('+');
    const bool subtractionBlanks = showFacts('-');
    legend_->setText(additionBlanks || subtractionBlanks
                         ? QStringLiteral("%1；空格子不是“%2”的题").arg(kLegend, QString::fromStdString(topicName(topic_)))
                         : kLegend);
}

bool RecordsWindow::showFacts(char op)
{
    FactPage& page = factPage(op);
    QTableWidget& table = *page.table;
    const std::optional<FactGrid> grid = factGrid(topic_, op);
    if (!grid) {
        const QString none = QStringLiteral("题型“%1”没有%2题。")
                                 .arg(QString::fromStdString(topicName(topic_)),
                                      op == '+' ? QStringLiteral("加法") : QStringLiteral("减法"));
        page.none->setText(none);
        page.none->setAccessibleName(none);
        table.hide();
        page.none->show();
        page.grid.reset();
        return false;
    }
    page.none->hide();
    table.show();
    const bool reshaped = page.grid != grid;
    if (reshaped) {
        table.setRowCount(grid->first.size());
        table.setColumnCount(grid->second.size());
        // A reset: Qt's accessible table then drops every cell it keeps of
        // the old grid at once, rather than shift them as rows and columns
        // come and go, so that a screen reader is given no cell of it.
        table.clearContents();
        QStringList rows, columns;
        for (int a = grid->first.low; a <= grid->first.high; ++a)
            rows << QStringLiteral("%1%2").arg(a).arg(QChar::fromLatin1(op));
        for (int b = grid->second.low; b <= grid->second.high; ++b)
            columns << QStringLiteral("%1%2").arg(QChar::fromLatin1(op)).arg(b);
        table.setVerticalHeaderLabels(rows);
        table.setHorizontalHeaderLabels(columns);
        page.grid = grid;
    }
    bool blanks = false;
    QModelIndex first;
    for (int a = grid->first.low; a <= grid->first.high; ++a) {
        for (int b = grid->second.low; b <= grid->second.high; ++b) {
            const records::Fact fact{a, op, b};
            const int row = a - grid->first.low;
            const int column = b - grid->second.low;
            if (!belongsTo(topic_, fact)) {
                // Blank, passed over by the arrows, with no word for a screen reader.
                auto* item = new QTableWidgetItem;
                item->setFlags(Qt::NoItemFlags);
                table.setItem(row, column, item);
                blanks = true;
                continue;
            }
            const FactState state = states_.state[fact.code()];
            auto* item = cell(stateText(state));
            item->setBackground(state == FactState::InBook      ? kBookColour
                                : state == FactState::Mastered  ? kMasteredColour
                                : state == FactState::Practised ? kPractisedColour
                                                                : kUnseenColour);
            item->setForeground(Qt::black);
            const QString problem = QString::fromStdString(fact.text());
            item->setData(Qt::AccessibleTextRole, QStringLiteral("%1 %2").arg(problem, stateText(state)));
            item->setToolTip(problem);
            table.setItem(row, column, item);
            if (!first.isValid())
                first = table.model()->index(row, column);
        }
    }
    // A table of a new shape (whose reset left no current cell), or whose
    // current cell is no fact now, is entered on its first fact, as one of
    // every fact is on 0+0. The cursor is put there as the focus comes in,
    // as Qt puts it on the first cell: set on a table without the focus,
    // it kept Orca 48 from saying the table's name as the table was entered.
    page.first = first;
    if (table.hasFocus())
        enterOnAFact(page);
    return blanks;
}

void RecordsWindow::enterOnAFact(FactPage& page)
{
    QTableWidget& table = *page.table;
    const QModelIndex current = table.currentIndex();
    if (page.first.isValid() && (!current.isValid() || !(current.flags() & Qt::ItemIsEnabled))) {
        table.clearSelection();
        table.selectionModel()->setCurrentIndex(page.first, QItemSelectionModel::NoUpdate);
    }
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
        days_->setItem(i, 5, cell(day.rightPerMinute ? QString::number(day.minutes, 'f', 1) : QString()));
        days_->setItem(i, 6, cell(day.rightPerMinute ? QString::number(*day.rightPerMinute, 'f', 1) : QString()));
    }
    chart_->setDays(rows);

    states_ = record.states;
    book_->clear();
    for (std::size_t i = 0; i < states_.book.size(); ++i)
        book_->addItem(QStringLiteral("%1　%2/%3 天")
                           .arg(QString::fromStdString(states_.book[i].text()))
                           .arg(states_.bookDays[i])
                           .arg(records::kRightDaysToLeave));
    if (states_.book.empty())
        book_->addItem(QStringLiteral("错题本是空的"));
    book_->setCurrentRow(0); // Tab into the list reads its first line, and that it is the one picked
    showFacts();
}
