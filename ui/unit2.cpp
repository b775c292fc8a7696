#include "ui/unit2.h"

#include "core/random.h"
#include "platform/announcer.h"
#include "platform/burstview.h"
#include "platform/errors.h"
#include "platform/keyhook.h"
#include "platform/lookup.h"
#include "platform/boxes.h"
#include "platform/placement.h"
#include "platform/timer.h"
#include "ui/widgets.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>

using namespace kousuan;

namespace {

constexpr QSize kProblemSize{150, TForm2::kProblemHeight};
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

TForm2::TForm2(GameServices services, QWidget* owner) : QWidget(owner), services_(std::move(services))
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    resize(kClientWidth, kClientHeight);
    services_.placement.keepOffTaskbar(*this);
    setFont(ui::designFont(kWindowFontPx));
    buildControls();
    FormCreate();
}

TForm2::~TForm2()
{
    services_.keys.detach();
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
        auto* timer = new platform::Timer(services_.errors, this);
        timer->setObjectName(QString::fromLatin1(name));
        mirror(*timer, setting);
        timer->setOnTimer([this, tick] { (this->*tick)(); });
        return timer;
    };
    Timer1 = makeTimer("Timer1", design.fallTimer, &TForm2::Timer1Timer);
    Timer2 = makeTimer("Timer2", design.hideTimer, &TForm2::Timer2Timer);
    Timer3 = makeTimer("Timer3", design.countdownTimer, &TForm2::Timer3Timer);

    for (int n = 1; n <= kProblemLabels; ++n)
        problems_[n - 1] = platform::findNumbered<QLabel>(*this, u"Label", n);
    Label12 = platform::findNumbered<QLabel>(*this, u"Label", 12);
    Label14 = platform::findNumbered<QLabel>(*this, u"Label", 14);
    Label12->setAccessibleDescription(QStringLiteral("输入的答案"));
    Label14->setAccessibleDescription(QStringLiteral("剩余秒数"));
}

void TForm2::tellAnnouncer(const std::function<void(SpeechRules&)>& event)
{
    services_.announcer.tell(this, event);
}

int TForm2::outerHeight() const
{
    return services_.placement.outerSize(*this).height;
}

std::string TForm2::countText() const
{
    return services_.countSetting.text().toStdString();
}

void TForm2::showProblems()
{
    for (int i = 0; i < kProblemLabels; ++i) {
        const auto& label = game_.labels[i];
        problems_[i]->setText(text(label.caption));
        problems_[i]->move(label.left, label.top);
    }
}

void TForm2::showTyped()
{
    Label12->setText(text(game_.typedShown));
}

void TForm2::showSeconds()
{
    Label14->setText(text(game_.secondsLeft));
}

void TForm2::showBurst()
{
    Image2->move(game_.burst.position.x, game_.burst.position.y);
    Image2->setPlaying(game_.burst.playing);
    Image2->setVisible(game_.burst.visible);
}

void TForm2::showTimers()
{
    mirror(*Timer1, game_.fallTimer);
    mirror(*Timer2, game_.hideTimer);
    mirror(*Timer3, game_.countdownTimer);
}

void TForm2::showStart()
{
    showProblems();
    showSeconds();
    showTimers();
    if (!game_.visible)
        return;
    services_.placement.show(*this);
    raise();
    activateWindow();
    services_.announcer.focus(this);
}

void TForm2::startGame(const GameSettings& settings)
{
    // A new game reports its own failing ticks afresh.
    services_.errors.forgetRepeats();
    // A setting that fails to convert stops the start half-way; what was done
    // by then is shown, then the error goes on to the reporter.
    const auto started = [&](const StartOutcome& outcome) {
        showStart();
        tellAnnouncer([&](SpeechRules& rules) { rules.gameStarted(game_, outcome); });
        if (watcher_)
            watcher_->started(game_, settings, outcome);
    };
    // Centred by the outer size it has now: the pupil may have resized it in
    // an earlier game.
    services_.placement.centre(*this);
    StartOutcome outcome;
    try {
        outcome = kousuan::startGame(game_, settings, services_.random, source_);
    } catch (const StartStopped& stopped) {
        started(stopped.done);
        throw;
    }
    started(outcome);
}

void TForm2::FormShow()
{
    services_.keys.attach([this](int key) { AppMessage(key); });
    Image2->prepare();
}

void TForm2::Timer1Timer()
{
    // A count that fails to convert stops the step before anything moved.
    const FallOutcome fall = fallStep(game_, countText(), outerHeight(), services_.random, source_);
    showProblems();
    tellAnnouncer([&](SpeechRules& rules) { rules.fell(game_, fall); });
    if (watcher_)
        watcher_->fell(game_, fall);
}

void TForm2::Timer2Timer()
{
    hideTick(game_);
    showBurst();
}

void TForm2::Timer3Timer()
{
    // A seconds caption that fails to convert stops the tick before it changed anything.
    const bool ended = countdownTick(game_);
    showSeconds();
    tellAnnouncer([&](SpeechRules& rules) { rules.ticked(game_, ended); });
    if (!ended)
        return;
    showTimers();
    showProblems();
    // Nothing said in the game is read again when the focus comes back.
    services_.announcer.focus(this);
    if (watcher_)
        watcher_->ended(game_);
    // While another box is open, this one follows it, with the score as it
    // stands now.
    services_.boxes.showMessage(platform::applicationTitle(), text(endMessage(game_.correctCount)));
}

void TForm2::AppMessage(int virtualKey)
{
    KeyResult result;
    const std::string typed = watcher_ ? game_.inputText : std::string();
    // The typed answer is shown also when Enter then fails on the count.
    try {
        result = keyDown(game_, virtualKey, countText(), outerHeight());
    } catch (...) {
        showTyped();
        throw;
    }
    showTyped();
    if (result.hits > 0) {
        showProblems();
        showBurst();
    }
    const std::int64_t now = services_.announcer.now();
    tellAnnouncer([&](SpeechRules& rules) { rules.keyed(game_, result, height(), now); });
    if (watcher_)
        watcher_->keyed(game_, result, typed);
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    // The key hook has already seen this key like any other: it refreshed
    // the typed answer and nothing more.
    if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_F2) {
        tellAnnouncer([&](SpeechRules& rules) { rules.readAll(game_, height()); });
        return;
    }
    if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_F3) {
        tellAnnouncer([&](SpeechRules& rules) { rules.readNext(game_, height()); });
        return;
    }
    QWidget::keyPressEvent(event);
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
