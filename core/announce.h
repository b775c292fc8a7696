#pragma once
// What a pupil who cannot see the screen is told, and when: the worksheet's
// deal and grading, the grade of each answer field, and the game's start, the
// problems that come into view, the outcome of each Enter, the seconds left,
// and on request every problem in view.
//
// Events only queue what is to be said; take() hands out one announcement at a
// time, never two within kSpeechGapMs, merging and thinning whatever queued up
// meanwhile. New problems also wait until the last announcement has had time
// to be spoken, and only then join another; the answer to the pupil's own action (a deal, a grading, a
// start, an Enter, F2) and the seconds left cut in after kSpeechGapMs.
// Time comes in from the caller as milliseconds on any steady clock.
#include "core/game.h"
#include "core/worksheet.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kousuan {

inline constexpr std::int64_t kSpeechGapMs = 1000; // the ceiling: one announcement a second
// A screen reader cuts what it is saying short for the next announcement, so
// a long one holds the next back for about as long as it takes to speak
// (espeak-ng's Mandarin at its default rate: some 300 ms a character), up to
// a limit that keeps the seconds and hits coming.
inline constexpr std::int64_t kSpeechMsPerCharacter = 250;
inline constexpr std::int64_t kLongestGapMs = 6000;
inline constexpr std::size_t kNewProblemsSpoken = 3; // newest problems kept when they pile up
inline constexpr int kProblemLabelHeight = 25;     // a problem is in view while any row of it is

inline constexpr char kDealtPhrase[] = "已出30道新题";
inline constexpr char kFieldRight[] = "正确";
inline constexpr char kFieldWrong[] = "错误";
inline constexpr char kFieldNotGraded[] = "未阅卷";
inline constexpr char kMissPhrase[] = "没有答对";
inline constexpr char kNothingInView[] = "现在没有题目";

/// "阅卷：对2道，错28道".
std::string GradePhrase(int right, int wrong);

/// Whether the countdown speaks at this many seconds left: at 30, at 10 and
/// from 5 down to 1, and every full minute.
bool SecondsSpoken(int secondsLeft);

/// How long an announcement holds back news after it: kSpeechMsPerCharacter for
/// each character, at least kSpeechGapMs and at most kLongestGapMs.
std::int64_t SpeakingTimeMs(std::string_view text);

/// Whether a problem label at this top is seen in a client area this high.
bool InView(int top, int viewHeight);

class Speech {
public:
    // -- worksheet

    /// A deal: every field is ungraded again.
    void dealt();
    /// A grading of the sheet as it now stands, indicators set.
    void graded(const Worksheet& sheet);
    /// The grade row n's field carries (1..30): right, wrong, or not graded
    /// since the last deal.
    std::string fieldGrade(int row) const;

    // -- game; each takes the game as the step left it

    /// A game start; countText is the count setting it read.
    void gameStarted(const Game& game, std::string_view countText);
    /// A fall step; reentered is the label number that re-entered, or 0.
    void fell(const Game& game, int reentered, int viewHeight);
    /// A key-down that went through the game's key handling.
    void keyed(const Game& game, const KeyResult& result);
    /// A countdown tick; the game end drops what was still to be said, since
    /// the end box speaks for itself.
    void ticked(const Game& game, bool ended);
    /// The pupil asks for every problem in view, the score and the seconds.
    void readAll(const Game& game, int viewHeight);

    // -- delivery

    /// The announcement due at `now`, if any; handing it out starts its gap.
    std::optional<std::string> take(std::int64_t now);
    /// When take() will next give something, if anything is queued.
    std::optional<std::int64_t> nextDue() const;

private:
    void noteKnockouts(const Game& game);

    std::array<std::optional<Color>, kWorksheetRows> grades_{};

    // What each problem label was last announced with, and which labels
    // were knocked out when the game was last seen.
    std::array<std::string, kProblemLabels> announced_{};
    std::array<bool, kProblemLabels> knockedOut_{};

    // Queued parts of the next announcement, in the order they are spoken.
    std::optional<std::string> sheet_;
    std::optional<std::string> start_;
    std::vector<std::string> hits_;
    int score_ = 0;
    bool missed_ = false;
    std::optional<std::string> seconds_;
    std::optional<std::string> inView_; // problems in view and score, asked for by F2
    std::string secondsNow_;            // the countdown as last seen
    std::vector<std::pair<int, std::string>> newProblems_; // label index, caption

    std::optional<std::int64_t> spokenAt_;
    std::optional<std::int64_t> quietUntil_;
};

} // namespace kousuan
