#include "ui/unit1.h"

#include "core/game.h"
#include "core/worksheet.h"
#include "platform/announcer.h"
#include "platform/errors.h"
#include "platform/lookup.h"
#include "platform/placement.h"
#include "ui/unit2.h"
#include "ui/widgets.h"
#include "ui/worksheetmenu.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdint>

using namespace kousuan;

namespace {

// An indicator's colours as the design gives them (TColor: 24 bits, red in
// the low byte): right and wrong.
constexpr std::uint32_t clLime = 0x00FF00;
constexpr std::uint32_t clRed = 0x0000FF;

// Design of the thirty rows: three columns of ten lines.
constexpr std::array<int, 3> kLabelLefts{40, 288, 560};
constexpr std::array<int, 3> kEditLefts{167, 415, 687};
constexpr std::array<int, 3> kPanelLefts{230, 478, 750};
constexpr std::array<int, 10> kLabelTops{45, 91, 137, 182, 228, 274, 320, 365, 411, 457};
// Lines are 45 to 47 px apart, so their tops are listed and not computed from one step. A field
// sits 3 px above its label's top on the first line and 2 px above it on the others.
constexpr std::array<int, 10> kFieldTops{42, 89, 135, 180, 226, 272, 318, 363, 409, 455};
constexpr QSize kRowLabelSize{121, 17};
constexpr QSize kRowEditSize{57, 22};
constexpr QSize kPanelSize{22, 22};
constexpr int kRowLabelFontPx = 13;
constexpr int kRowEditFontPx = 12;
constexpr int kWindowFontPx = 11;

// The name is the object name by which bindRows() finds the button again, so the two must be
// changed together. Captions are UTF-8 and names plain Latin-1, hence the different conversions in
// buildControls().
struct ButtonDesign {
    const char* name;
    const char* caption;
    QPoint position;
};
constexpr QSize kButtonSize{75, 25};
const ButtonDesign kButtons[] = {
    {"Button1", "出题", {126, 524}},
    {"Button2", "阅卷", {278, 524}},
    {"Button4", "轻松一课", {507, 604}},
};

// The text is what the field holds at start; it stays text here, and settings() hands it on as
// such.
struct SettingDesign {
    const char* field;
    const char* label;
    const char* caption;
    const char* text;
    int top;
};
constexpr int kSettingLeft = 507;
constexpr QSize kSettingSize{121, 21};
constexpr int kSettingLabelLeft = 407;
constexpr QSize kSettingLabelSize{96, 13};
constexpr int kSettingLabelDrop = 3; // the caption sits 3 px below its field's top
const SettingDesign kSettings[] = {
    {"Edit31", "Label31", "速度设定:", "300", 523},
    {"Edit32", "Label32", "题目数量（<10）:", "3", 550},
    {"Edit33", "Label33", "时间设定（秒）:", "60", 577},
};

} // namespace

// How a screen reader sees the windows and the indicators: Qt would call a
// plain top-level widget a filler and a QFrame a window frame.
QAccessibleInterface* accessibleFor(const QString& className, QObject* object)
{
    if (className == QLatin1String("TForm1") || className == QLatin1String("TForm2"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    // The prefix is the one buildControls() gives the indicators; frames under other names keep
    // Qt's own role.
    if (className == QLatin1String("QFrame") && object->objectName().startsWith(QLatin1String("Panel")))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText);
    // Null means no answer from this factory, and Qt goes on to look for another interface.
    return nullptr;
}

namespace {

// Numbers count from 1, as the rows do: "Label" and 7 give "Label7".
QString rowName(const char* prefix, int row)
{
    return QString::fromLatin1(prefix) + QString::number(row);
}

} // namespace

TForm1::TForm1(Random& random, platform::ErrorReporter& errors, platform::Announcer& announcer,
               platform::Placement& placement)
    : random_(random), errors_(errors), announcer_(announcer), placement_(placement)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(kWorksheetTitle));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(kClientWidth, kClientHeight);
    setFont(ui::designFont(kWindowFontPx));
    buildControls();
    bindRows();
    menu_ = new WorksheetMenu(*this, errors_);
    FormCreate();
}

void TForm1::buildControls()
{
    for (int n = 1; n <= kWorksheetRows; ++n) {
        const int column = (n - 1) / 10;
        const int line = (n - 1) % 10;
        auto* label = ui::makeLabel(this, rowName("Label", n), QString::fromUtf8(kPlaceholderProblem),
                                    {QPoint(kLabelLefts[column], kLabelTops[line]), kRowLabelSize}, kRowLabelFontPx);
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        auto* edit = new ui::PlainLineEdit(this);
        edit->setObjectName(rowName("Edit", n));
        edit->setGeometry({QPoint(kEditLefts[column], kFieldTops[line]), kRowEditSize});
        edit->setFont(ui::designFont(kRowEditFontPx));
        auto* panel = new QFrame(this);
        panel->setObjectName(rowName("Panel", n));
        panel->setGeometry({QPoint(kPanelLefts[column], kFieldTops[line]), kPanelSize});
        panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
        // showIndicator() colours the panel through its palette's Window role, which is painted
        // only when the background is filled.
        panel->setAutoFillBackground(true);
        panel->setFocusPolicy(Qt::NoFocus);
    }
    for (const auto& design : kButtons) {
        auto* button = new QPushButton(QString::fromUtf8(design.caption), this);
        button->setObjectName(QString::fromLatin1(design.name));
        button->setGeometry({design.position, kButtonSize});
        button->setAutoDefault(false);
    }
    for (const auto& design : kSettings) {
        auto* field = new ui::PlainLineEdit(QString::fromLatin1(design.text), this);
        field->setObjectName(QString::fromLatin1(design.field));
        field->setGeometry({QPoint(kSettingLeft, design.top), kSettingSize});
        auto* label = ui::makeLabel(this, QString::fromLatin1(design.label), QString::fromUtf8(design.caption),
                                    {QPoint(kSettingLabelLeft, design.top + kSettingLabelDrop), kSettingLabelSize},
                                    kWindowFontPx);
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        // The buddy ties the caption to its field, which also gives a screen reader a name for the
        // field.
        label->setBuddy(field);
    }
}

void TForm1::bindRows()
{
    using platform::findNumbered;
    for (int n = 1; n <= kWorksheetRows; ++n) {
        labels_[n - 1] = findNumbered<QLabel>(*this, u"Label", n);
        edits_[n - 1] = findNumbered<QLineEdit>(*this, u"edit", n);
        panels_[n - 1] = findNumbered<QFrame>(*this, u"Panel", n);
        labels_[n - 1]->setBuddy(edits_[n - 1]);
        showIndicator(n, false);
    }
    describeGrades();
    Edit31 = findNumbered<QLineEdit>(*this, u"Edit", 31);
    Edit32 = findNumbered<QLineEdit>(*this, u"Edit", 32);
    Edit33 = findNumbered<QLineEdit>(*this, u"Edit", 33);

    auto* button1 = findChild<QPushButton*>(QStringLiteral("Button1"));
    auto* button2 = findChild<QPushButton*>(QStringLiteral("Button2"));
    auto* button4 = findChild<QPushButton*>(QStringLiteral("Button4"));
    connect(button1, &QPushButton::clicked, this, [this] { errors_.run([this] { Button1Click(); }); });
    connect(button2, &QPushButton::clicked, this, [this] { errors_.run([this] { Button2Click(); }); });
    connect(button4, &QPushButton::clicked, this, [this] { errors_.run([this] { Button4Click(); }); });

    // Tab visits Button1, Button2, Edit1..Edit30, Button4, Edit31..Edit33.
    std::vector<QWidget*> order{button1, button2};
    order.insert(order.end(), edits_.begin(), edits_.end());
    order.insert(order.end(), {button4, Edit31, Edit32, Edit33});
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TForm1::showIndicator(int row, bool right)
{
    QFrame* panel = panels_[row - 1];
    const std::uint32_t value = right ? clLime : clRed;
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF));
    panel->setPalette(palette);
}

void TForm1::describeGrades()
{
    // Colour alone tells a pupil who cannot see it nothing, and a colour left
    // from an earlier grading says nothing of the answer now in the field:
    // the indicator is named, as the field is described, by the grade of
    // what is dealt now (未阅卷 until it is graded).
    for (int n = 1; n <= kWorksheetRows; ++n) {
        const QString grade = QString::fromStdString(announcer_.rules().fieldGrade(n));
        edits_[n - 1]->setAccessibleDescription(grade);
        panels_[n - 1]->setAccessibleName(grade);
    }
}

// Gives the three texts as typed, neither parsed nor checked, read afresh at each call.
GameSettings TForm1::settings() const
{
    return {Edit31->text().toStdString(), Edit32->text().toStdString(), Edit33->text().toStdString()};
}

void TForm1::FormCreate()
{
    placement_.centre(*this);
}

void TForm1::Button1Click()
{
    Worksheet sheet;
    showDeal(dealer_ ? dealer_(sheet) : deal(sheet, random_));
}

void TForm1::showDeal(const DealOutcome& deal)
{
    for (int n = 1; n <= kWorksheetRows; ++n) {
        edits_[n - 1]->clear();
        labels_[n - 1]->setText(QString::fromStdString(deal.problems[n - 1]));
        // The field is named by its label: a screen reader that keeps names
        // is told the field's changed with it, or it says the last deal's.
        QAccessibleEvent renamed(edits_[n - 1], QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
    announcer_.tell(this, [&deal](SpeechRules& rules) { rules.dealt(deal); });
    describeGrades();
    if (onDealt_)
        onDealt_(deal);
}

std::array<std::string, kWorksheetRows> TForm1::problems() const
{
    std::array<std::string, kWorksheetRows> shown;
    for (int n = 1; n <= kWorksheetRows; ++n)
        shown[n - 1] = labels_[n - 1]->text().toStdString();
    return shown;
}

void TForm1::Button2Click()
{
    Worksheet sheet;
    for (int n = 1; n <= kWorksheetRows; ++n) {
        sheet[n - 1].problem = labels_[n - 1]->text().toStdString();
        sheet[n - 1].answer = edits_[n - 1]->text().toStdString();
    }
    const GradeOutcome grade = kousuan::grade(sheet);
    for (int n = 1; n <= kWorksheetRows; ++n)
        showIndicator(n, sheet[n - 1].right);
    announcer_.tell(this, [&grade](SpeechRules& rules) { rules.graded(grade); });
    describeGrades();
    if (onGraded_)
        onGraded_(grade);
}

void TForm1::Button4Click()
{
    // Without a game window the button does nothing. The settings are read at the press, so edits
    // made up to then count.
    if (form2_)
        form2_->startGame(settings());
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing the worksheet ends the program at once, even during a game.
    event->accept();
    // By default Qt ends only when the last window closes, so an open game window would keep the
    // program running.
    QCoreApplication::quit();
}
