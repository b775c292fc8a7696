#pragma once
// The game window: problems fall, typed answers knock them out with a burst,
// and a countdown ends the game. All rules live in the core game; this window
// forwards its events there and shows the state that comes back.
#include "core/game.h"
#include "core/gamewatcher.h"
#include "platform/boxes.h"

#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QLineEdit;

namespace kousuan {
class Random;
class SpeechRules;
namespace platform {
class Announcer;
class BurstView;
class ErrorReporter;
class KeyHook;
class Placement;
class Boxes;
class Timer;
} // namespace platform
} // namespace kousuan

/// What start-up hands the game window: the program's generator, key hook,
/// error reporter, boxes and placement, the worksheet's count setting, read
/// at every fall step and every Enter, and speech for screen readers.
struct GameServices {
    kousuan::Random& random;
    kousuan::platform::KeyHook& keys;
    kousuan::platform::ErrorReporter& errors;
    kousuan::platform::Boxes& boxes;
    kousuan::platform::Placement& placement;
    const QLineEdit& countSetting;
    kousuan::platform::Announcer& announcer;
};

class TForm2 : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 984;
    static constexpr int kClientHeight = 557;
    static constexpr int kProblemHeight = 25; // a falling problem's label

    /// Owned by the worksheet window: no taskbar entry, always in front of it.
    TForm2(GameServices services, QWidget* owner);
    ~TForm2() override;

    /// The game start; a setting that does not convert raises after what was
    /// done before it has been shown.
    void startGame(const kousuan::GameSettings& settings);

    const kousuan::Game& game() const { return game_; }
    /// Where new problems come from (a topic's); none is the design's rule.
    void setProblemSource(kousuan::ProblemSource source) { source_ = std::move(source); }
    void setWatcher(kousuan::GameWatcher* watcher) { watcher_ = watcher; }

    void FormCreate() {}
    void FormShow();
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void AppMessage(int virtualKey);

protected:
    void showEvent(QShowEvent* event) override;
    /// F2 has every problem in play read out, with the score and seconds;
    /// F3 the next problem alone.
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    // Each mirrors one part of the game state into the controls; a step
    // calls those whose part it changed.
    void showProblems();
    void showTyped();
    void showSeconds();
    void showBurst();
    void showTimers();
    void showStart();
    /// Tells the screen-reader rules of a step, with the game as it left it.
    void tellAnnouncer(const std::function<void(kousuan::SpeechRules&)>& event);
    int outerHeight() const;
    std::string countText() const;

    GameServices services_;
    kousuan::ProblemSource source_;
    kousuan::GameWatcher* watcher_ = nullptr;
    kousuan::Game game_;
    std::array<QLabel*, kousuan::kProblemLabels> problems_{};
    kousuan::platform::BurstView* Image2 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label14 = nullptr;
    kousuan::platform::Timer* Timer1 = nullptr;
    kousuan::platform::Timer* Timer2 = nullptr;
    kousuan::platform::Timer* Timer3 = nullptr;
};
