#pragma once
// The falling-problems game as plain data and the steps that change it. The
// game window mirrors this state into its controls after every step.
#include "core/error.h"
#include "core/geometry.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kousuan {

class Random;

inline constexpr int kProblemLabels = 10;      // Label1..Label10, slots 1..10
inline constexpr int kParkedTop = -50;         // wholly above the client area
inline constexpr std::uint32_t kFallRange = 20;   // a tick moves a label 0..19 px
inline constexpr std::uint32_t kReentryLeftRange = 800; // re-entry Left 0..799
inline constexpr int kReentryTop = 0;
inline constexpr char kDesignCaption[] = "Label1";
inline constexpr std::uint32_t kFallInterval = 300;      // Timer1 design interval
inline constexpr std::uint32_t kHideInterval = 700;      // Timer2
inline constexpr std::uint32_t kCountdownInterval = 1000; // Timer3
inline constexpr Point kBurstDesignPosition{104, 184};
inline constexpr char kEndMessagePrefix[] = "答对问题";

struct ProblemLabel {
    std::string caption = kDesignCaption;
    int left = 0;
    int top = 0;
    bool knockedOut = false; // answered; cannot score again until it gets a new problem
};

/// A timer's settings as the window's timer mirrors them.
struct TimerSetting {
    bool enabled = false;
    std::uint32_t interval = 1000;
    friend bool operator==(TimerSetting, TimerSetting) = default;
};

/// The hit effect in Image2.
struct Burst {
    bool visible = false;
    bool playing = false; // switching it on plays from the first frame
    Point position = kBurstDesignPosition;
};

/// The worksheet's three setting texts, read when a game starts.
struct GameSettings {
    std::string speed; // Edit31, milliseconds per fall step
    std::string count; // Edit32, number of problems
    std::string time;  // Edit33, seconds
};

struct Game {
    Game();

    std::string inputText;                          // the answer typed so far
    std::array<std::string, kProblemLabels> answers; // slot n at index n - 1
    int correctCount = 0;
    std::array<ProblemLabel, kProblemLabels> labels; // Label1..Label10
    std::string typedShown; // the typed answer as shown
    std::string secondsLeft; // seconds left, as text: display and counter in one
    TimerSetting fallTimer{false, kFallInterval};
    TimerSetting hideTimer{true, kHideInterval};
    TimerSetting countdownTimer{false, kCountdownInterval};
    Burst burst;
    bool visible = false;

    /// A game runs while the countdown is on.
    bool running() const { return countdownTimer.enabled; }
};

/// The number of problem labels in play for a count setting: the text as a
/// whole number, at most ten; 0 or less plays none. Throws ConvertError.
int activeCount(std::string_view countText);

/// Where new problems come from when a topic is chosen; an empty source is
/// the usual rule, drawn from the generator the step is given.
using ProblemSource = std::function<std::string()>;

/// What a game start did.
struct StartOutcome {
    int dealt = 0; // labels 1..dealt got new problems and are in play
};

/// A game start stopped by a setting that does not convert; `done` is what it
/// had done by then. Its message is the conversion's own.
class StartStopped : public ConvertError {
public:
    StartStopped(const ConvertError& cause, StartOutcome done) : ConvertError(cause), done(done) {}
    StartOutcome done;
};

/// Game start, once the window has centred itself: park all labels, clear
/// the score, show the seconds, show the window, start the countdown, deal
/// labels 1..count, set the fall interval and start the fall. Stops where a
/// setting fails to convert, keeps what it had done and throws StartStopped.
/// New problems come from `source` when one is given, else from `random`.
StartOutcome startGame(Game& game, const GameSettings& settings, Random& random, const ProblemSource& source = {});

/// What a fall step did.
struct FallOutcome {
    int inPlay = 0;      // labels 1..inPlay fell, as the count read
    int reentered = 0;   // the label number that came back at the top, or 0
    std::string problem; // the new problem it came back with
};

/// Fall step: reseeds, then moves labels 1..count down 0..19 px in order; the
/// first label past `outerHeight` re-enters at the top with a new problem and
/// ends the step. The moves and the re-entry place always come from `random`.
FallOutcome fallStep(Game& game, std::string_view countText, int outerHeight, Random& random,
                     const ProblemSource& source = {});

struct KeyResult {
    bool submitted = false;      // Enter emptied the typed answer
    int hits = 0;                // problems knocked out by it
    std::vector<int> knockedOut; // their label numbers, in order
    int inPlay = 0;              // labels 1..inPlay could be answered, as the count read at Enter
};

/// A key-down anywhere in the program, by virtual-key code: digits and minus
/// extend the typed answer, Enter scores every matching problem in play.
KeyResult keyDown(Game& game, int virtualKey, std::string_view countText, int outerHeight);

/// Hide tick: takes away a showing burst and stops it.
void hideTick(Game& game);

/// Countdown tick: one second less; at exactly 0 stops the game and parks the
/// labels. Returns whether the game ended. Throws ConvertError on a seconds
/// caption that is not a whole number.
bool countdownTick(Game& game);

/// "答对问题" followed by the score.
std::string endMessage(int score);

} // namespace kousuan
