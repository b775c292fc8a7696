#include "ui/unit2.h"

#include "core/random.h"
#include "platform/boxes.h"
#include "platform/burstview.h"
#include "platform/keyhook.h"
#include "platform/lookup.h"
#include "platform/screen.h"
#include "platform/timer.h"
#include "ui/widgets.h"

#include <QCloseEvent>
#include <QLabel>
#include <QShowEvent>

using namespace kousuan;

namespace {

constexpr QSize kProblemSize{150, 25};
constexpr int kProblemFontPx = 20;
constexpr int kWindowFontPx = 11;
constexpr QRect kImage2{104, 184, 137, 65};

struct LabelDesign {
    const char* name;
    const char* caption;
    QRect geometry;
    int fontPx;
};
const LabelDesign kDisplayLabels[] = {
    {"Label11", "输入的答案：", {22, 512, 144, 29}, 24},
    {"Label12", "", {182, 512, 155, 29}, 24},
    {"Label13", "计时：", {22, 480, 48, 19}, 16},
    {"Label14", "", {68, 480, 61, 19}, 16},
};

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

void mirror(platform::Timer& timer, const TimerSetting& setting)
{
    timer.setEnabled(setting.enabled);
    timer.setInterval(setting.interval);
}

} // namespace

TForm2::TForm2(Random& random, QWidget* owner) : QWidget(owner), random_(random)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    resize(kClientWidth, kClientHeight);
    setFont(ui::designFont(kWindowFontPx));
    buildControls();
    FormCreate();
}

void TForm2::buildControls()
{
    // Creation order matters: later controls draw over earlier ones, so the
    // burst covers the problems and the displays cover the burst.
    const Game design;
    for (int n = 1; n <= kProblemLabels; ++n) {
        const auto& label = design.labels[n - 1];
        auto* widget = ui::makeLabel(this, QStringLiteral("Label%1").arg(n), text(label.caption),
                                     {QPoint(label.left, label.top), kProblemSize}, kProblemFontPx);
        widget->setAlignment(Qt::AlignRight | Qt::AlignTop);
    }
    Image2 = new platform::BurstView(QStringLiteral(":/burst.gif"), this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(kImage2);
    Image2->setAccessibleName(QStringLiteral("答对了"));
    Image2->hide();
    for (const auto& design : kDisplayLabels) {
        ui::makeLabel(this, QString::fromLatin1(design.name), QString::fromUtf8(design.caption), design.geometry,
                      design.fontPx);
    }
    const auto makeTimer = [this](const char* name, const TimerSetting& setting, void (TForm2::*tick)()) {
        auto* timer = new platform::Timer(this);
        timer->setObjectName(QString::fromLatin1(name));
        mirror(*timer, setting);
        timer->setOnTimer([this, tick] { (this->*tick)(); });
        return timer;
    };
    Timer1 = makeTimer("Timer1", design.timer1, &TForm2::Timer1Timer);
    Timer2 = makeTimer("Timer2", design.timer2, &TForm2::Timer2Timer);
    Timer3 = makeTimer("Timer3", design.timer3, &TForm2::Timer3Timer);

    for (int n = 1; n <= kProblemLabels; ++n)
        problems_[n - 1] = platform::findNumbered<QLabel>(*this, u"Label", n);
    Label12 = platform::findNumbered<QLabel>(*this, u"Label", 12);
    Label14 = platform::findNumbered<QLabel>(*this, u"Label", 14);
    Label12->setAccessibleDescription(QStringLiteral("输入的答案"));
    Label14->setAccessibleDescription(QStringLiteral("剩余秒数"));
}

int TForm2::outerHeight() const
{
    return platform::outerSize(*this).height;
}

template <typename Step>
auto TForm2::change(Step step)
{
    struct SyncOnExit {
        TForm2& form;
        ~SyncOnExit() { form.sync(); }
    } syncOnExit{*this};
    return step();
}

void TForm2::sync()
{
    for (int i = 0; i < kProblemLabels; ++i) {
        const auto& label = game_.labels[i];
        problems_[i]->setText(text(label.caption));
        problems_[i]->move(label.left, label.top);
    }
    Label12->setText(text(game_.label12));
    Label14->setText(text(game_.label14));
    mirror(*Timer1, game_.timer1);
    mirror(*Timer2, game_.timer2);
    mirror(*Timer3, game_.timer3);
    Image2->move(game_.burst.position.x, game_.burst.position.y);
    Image2->setPlaying(game_.burst.playing);
    Image2->setVisible(game_.burst.visible);
}

void TForm2::startGame(const GameSettings& settings)
{
    struct ShowOnExit {
        TForm2& form;
        ~ShowOnExit()
        {
            const Game& game = form.game_;
            if (!game.visible)
                return;
            const Point origin = platform::screenOrigin();
            form.move(origin.x + game.position.x, origin.y + game.position.y);
            form.show();
            form.raise();
            form.activateWindow();
        }
    } showOnExit{*this};
    // A new game reports its own failing ticks afresh.
    for (auto* timer : {Timer1, Timer2, Timer3})
        timer->forgetFailure();
    change([&] { StartGame(game_, settings, random_, platform::screenSize(), platform::outerSize(*this)); });
}

void TForm2::FormShow()
{
    platform::KeyHook::install([this](int key) { AppMessage(key); });
    Image2->prepare();
}

void TForm2::Timer1Timer()
{
    change([&] { return FallStep(game_, countSetting_(), outerHeight(), random_); });
}

void TForm2::Timer2Timer()
{
    change([&] { HideTick(game_); });
}

void TForm2::Timer3Timer()
{
    if (change([&] { return CountdownTick(game_); }))
        platform::showMessage(text(EndMessage(game_.correctCount)));
}

void TForm2::AppMessage(int virtualKey)
{
    change([&] { return KeyDown(game_, virtualKey, countSetting_(), outerHeight()); });
}

void TForm2::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TForm2::closeEvent(QCloseEvent* event)
{
    // Closing only hides the window; the game goes on unseen.
    QWidget::closeEvent(event);
    game_.visible = false;
}
