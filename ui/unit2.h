#pragma once
// The game window: problems fall, typed answers knock them out with a burst,
// and a countdown ends the game. All rules live in the core game; this window
// forwards its events there and shows the state that comes back.
#include "core/game.h"

#include <QWidget>

#include <array>
#include <functional>

class QLabel;

namespace kousuan {
class Random;
namespace platform {
class Timer;
class BurstView;
} // namespace platform
} // namespace kousuan

class TForm2 : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 984;
    static constexpr int kClientHeight = 557;

    /// Owned by the worksheet window: no taskbar entry, always in front of it.
    TForm2(kousuan::Random& random, QWidget* owner);

    /// Where the count setting is read, at every fall step and every Enter.
    void setCountSetting(std::function<std::string()> read) { countSetting_ = std::move(read); }

    /// The game start; a setting that does not convert raises after what was
    /// done before it has been shown.
    void startGame(const kousuan::GameSettings& settings);

    const kousuan::Game& game() const { return game_; }

    void FormCreate() {}
    void FormShow();
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void AppMessage(int virtualKey);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    /// Mirrors the game state into the controls.
    void sync();
    /// Runs a step of the game and shows its state, also when it raises.
    template <typename Step>
    auto change(Step step);
    int outerHeight() const;

    kousuan::Random& random_;
    kousuan::Game game_;
    std::function<std::string()> countSetting_;
    std::array<QLabel*, kousuan::kProblemLabels> problems_{};
    kousuan::platform::BurstView* Image2 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label14 = nullptr;
    kousuan::platform::Timer* Timer1 = nullptr;
    kousuan::platform::Timer* Timer2 = nullptr;
    kousuan::platform::Timer* Timer3 = nullptr;
};
