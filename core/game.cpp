/*
 * Advances the falling-problems game by changing a Game value in place; nothing here touches a
 * window or a real timer. startGame deals problems and switches on the countdown, whose flag is
 * what running() reads, and then the fall. After that fallStep, keyDown and countdownTick change
 * the same state, with a label and its answer sharing one index. The number of labels in play is
 * converted again from the count text at each fall step and at each Enter during a game, so a
 * changed text takes effect while the game runs.
 */
#include "core/game.h"

#include "core/convert.h"
#include "core/keys.h"
#include "core/problem.h"
#include "core/random.h"

#include <algorithm>

namespace kousuan {

namespace {

constexpr std::array<Point, kProblemLabels> kDesignPositions{{
    {40, 45}, {168, 8}, {304, 22}, {416, 59}, {536, 22},
    {592, 59}, {8, 8}, {216, 74}, {663, 22}, {32, 102},
}};

// Window coordinates are 32-bit and wrap rather than overflow.
int wrappingAdd(int a, std::uint32_t b)
{
    return static_cast<int>(static_cast<std::uint32_t>(a) + b);
}

void park(Game& game)
{
    for (auto& label : game.labels)
        label.top = kParkedTop;
}

// A label that gets a new problem gets its answer with it, so its slot never
// holds the answer of a problem it no longer shows.
void giveProblem(Game& game, int index, std::string problem)
{
    auto& label = game.labels[index];
    label.caption = std::move(problem);
    label.knockedOut = false;
    game.answers[index] = answerOf(label.caption);
}

std::string newProblem(Random& random, const ProblemSource& source)
{
    return source ? source() : MakeProblem(random);
}

void knockOut(Game& game, int index, int outerHeight)
{
    auto& label = game.labels[index];
    ++game.correctCount;
    game.burst.playing = true; // already playing: runs on without restarting
    game.burst.visible = true;
    // The position is taken before the label moves away. With several hits on one Enter, the last
    // label's place remains.
    game.burst.position = {label.left, label.top};
    label.top = outerHeight; // just below the client area
    label.knockedOut = true;
}

} // namespace

Game::Game()
{
    for (int i = 0; i < kProblemLabels; ++i) {
        labels[i].left = kDesignPositions[i].x;
        labels[i].top = kDesignPositions[i].y;
    }
}

int activeCount(std::string_view countText)
{
    // The upper bound keeps the callers' loops inside the ten-element arrays: "15" gives 10 and
    // "-3" gives 0.
    return std::clamp(StrToInt(countText), 0, kProblemLabels);
}

StartOutcome startGame(Game& game, const GameSettings& settings, Random& random, const ProblemSource& source)
{
    park(game);
    game.correctCount = 0;
    game.secondsLeft = settings.time;
    game.visible = true;
    game.countdownTimer.enabled = true;
    StartOutcome outcome;
    try {
        const int count = activeCount(settings.count);
        for (int i = 0; i < count; ++i)
            giveProblem(game, i, newProblem(random, source));
        // Recorded before the speed is converted, so a speed that fails still reports the labels
        // dealt; a count that fails reports 0.
        outcome.dealt = count;
        game.fallTimer.interval = static_cast<std::uint32_t>(StrToInt(settings.speed));
    } catch (const ConvertError& error) {
        throw StartStopped(error, outcome);
    }
    game.fallTimer.enabled = true;
    return outcome;
}

FallOutcome fallStep(Game& game, std::string_view countText, int outerHeight, Random& random,
                     const ProblemSource& source)
{
    random.reseed();
    FallOutcome outcome;
    outcome.inPlay = activeCount(countText);
    for (int i = 0; i < outcome.inPlay; ++i) {
        auto& label = game.labels[i];
        label.top = wrappingAdd(label.top, random.draw(kFallRange));
        // With outerHeight 600, a label at 590 that draws 15 reaches 605 and re-enters. A
        // knocked-out label sits exactly at outerHeight, so it comes back on its first non-zero
        // draw.
        if (label.top > outerHeight) {
            label.top = kReentryTop;
            label.left = static_cast<int>(random.draw(kReentryLeftRange));
            giveProblem(game, i, newProblem(random, source));
            outcome.reentered = i + 1;
            outcome.problem = label.caption;
            break; // one re-entry a tick; the labels after it wait
        }
    }
    return outcome;
}

KeyResult keyDown(Game& game, int virtualKey, std::string_view countText, int outerHeight)
{
    if (virtualKey == vk::OemMinus || virtualKey == vk::Subtract)
        game.inputText += '-';
    if (virtualKey >= vk::Digit0 && virtualKey <= vk::Digit9)
        game.inputText += static_cast<char>('0' + virtualKey - vk::Digit0);
    if (virtualKey >= vk::Numpad0 && virtualKey <= vk::Numpad9)
        game.inputText += static_cast<char>('0' + virtualKey - vk::Numpad0);
    // Set before Enter clears inputText, so the submitted answer stays on show until the next
    // key-down.
    game.typedShown = game.inputText;
    if (virtualKey != vk::Return)
        return {};

    KeyResult result;
    result.submitted = true;
    // Answers score only while a game runs, and an empty answer never does.
    if (game.running()) {
        result.inPlay = activeCount(countText);
        for (int i = 0; i < result.inPlay && !game.inputText.empty(); ++i) {
            // Compared as text, so "07" does not match "7". One answer can knock out several
            // labels.
            if (!game.labels[i].knockedOut && game.answers[i] == game.inputText) {
                knockOut(game, i, outerHeight);
                result.knockedOut.push_back(i + 1);
            }
        }
        result.hits = static_cast<int>(result.knockedOut.size());
    }
    game.inputText.clear();
    return result;
}

void hideTick(Game& game)
{
    if (game.burst.visible) {
        game.burst.visible = false;
        game.burst.playing = false;
    }
}

bool countdownTick(Game& game)
{
    const auto seconds = static_cast<std::uint32_t>(StrToInt(game.secondsLeft));
    // Unsigned subtraction wraps instead of overflowing. "1" becomes "0" and ends the game,
    // whereas "0" becomes "-1" and counts on.
    game.secondsLeft = IntToStr(static_cast<int>(seconds - 1u));
    if (StrToInt(game.secondsLeft) != 0)
        return false; // below zero never ends: only exactly 0 does
    game.countdownTimer.enabled = false;
    game.fallTimer.enabled = false;
    park(game);
    return true;
}

std::string endMessage(int score)
{
    return kEndMessagePrefix + IntToStr(score);
}

} // namespace kousuan
