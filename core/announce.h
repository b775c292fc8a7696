#pragma once
// What a pupil who cannot see the screen is told, and when: the worksheet's
// deal and grading, the grade of each answer field, and in the game what the
// pupil needs to keep pace: after each Enter the next problem to answer (and
// a word after it for a miss), news of problems that come back at the top,
// the seconds left, and on request the next problem alone or every problem
// in play.
//
// Events only queue what is to be said; take() hands out one announcement at
// a time, never two within kSpeechGapMs. The answer to the pupil's own action
// (a deal, a grading, a start, an Enter, a request) is due kSpeechGapMs after
// the last announcement: the pupil's key has already silenced the screen
// reader. News and the seconds wait until the last announcement has had time
// to be spoken and the pupil is not in the middle of answering; whatever is waiting
// rides along at the end of the next announcement, so answers never starve it.
// Time comes in from the caller as milliseconds on any steady clock, and how
// quickly the screen reader's speech engine talks from the platform.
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
// However long an announcement takes to say, it holds news back no longer
// than this, so the seconds keep coming.
inline constexpr std::int64_t kLongestGapMs = 6000;

/// How quickly a speech engine talks: what a syllable and a comma or full
/// stop take, and the silence after a text.
struct SpeakingPace {
    std::int64_t msPerSyllable = 0;
    std::int64_t msPerPause = 0;
    std::int64_t tailMs = 0;
};

// A pupil who is answering holds news back: this long after each key of an
// answer and after each Enter, so news said alone never comes just before
// the next Enter and holds its answer back by the ceiling; news waiting
// meanwhile goes with the answer to that Enter.
inline constexpr std::int64_t kAnsweringHoldMs = 3000;
// About how long after Enter a pupil can answer the problem named next:
// hearing it said and typing the answer. The problem named is the lowest
// that will still be in view by then, at the mean fall of the game's speed.
inline constexpr std::int64_t kAnswerLeadMs = 3000;
inline constexpr std::size_t kNewProblemsSpoken = 3; // newest problems kept when they pile up

inline constexpr char kDealtPhrase[] = "已出30道新题";
inline constexpr char kFieldRight[] = "正确";
inline constexpr char kFieldWrong[] = "错误";
inline constexpr char kFieldNotGraded[] = "未阅卷";
inline constexpr char kHitWord[] = "对";
inline constexpr char kMissWord[] = "错";
inline constexpr char kNothingInPlay[] = "现在没有题目";

/// "阅卷：对2道，错28道".
std::string gradePhrase(int right, int wrong);

/// A problem the short way a pupil reads it aloud: "17-7=" as "17减7",
/// "9+8=" as "9加8". Any other text stays as it is.
std::string spokenProblem(std::string_view caption);

/// Whether the countdown speaks at this many seconds left: at 30, at 10 and
/// from 5 down to 1, and every full minute.
bool secondsSpoken(int secondsLeft);

/// How long a screen reader takes to say a text at `pace`: a syllable's time
/// for each Chinese character and each syllable of a number, a pause's for
/// each comma or full stop, plus the tail; at least kSpeechGapMs and at most
/// kLongestGapMs.
std::int64_t speakingTimeMs(std::string_view text, const SpeakingPace& pace);

class SpeechRules {
public:
    /// Rules for a screen reader whose engine talks at `pace`.
    explicit SpeechRules(const SpeakingPace& pace) : pace_(pace) {}

    // -- worksheet

    /// A deal: every field is ungraded again; a topic's name is said after
    /// the deal ("已出30道新题，进位加法").
    void dealt(const DealOutcome& deal);
    /// A grading: each field carries its row's grade.
    void graded(const GradeOutcome& grade);
    /// The grade row n's field carries (1..30): right, wrong, or not graded
    /// since the last deal.
    std::string fieldGrade(int row) const;

    // -- game; each takes the game as the step left it and the step's outcome

    /// A game start: the seconds and every problem dealt.
    void gameStarted(const Game& game, const StartOutcome& start);
    /// A fall step: a problem back at the top is news.
    void fell(const Game& game, const FallOutcome& fall);
    /// A key-down that went through the game's key handling; at `now`.
    void keyed(const Game& game, const KeyResult& result, int viewHeight, std::int64_t now);
    /// A countdown tick; the game end drops what was still to be said, since
    /// the end box speaks for itself.
    void ticked(const Game& game, bool ended);
    /// The pupil asks for every problem in play, lowest first, the score and
    /// the seconds.
    void readAll(const Game& game, int viewHeight);
    /// The pupil asks for the next problem alone: the lowest that will still
    /// be in view kAnswerLeadMs from now.
    void readNext(const Game& game, int viewHeight);

    // -- delivery

    /// The announcement due at `now`, if any; handing it out starts its gap.
    std::optional<std::string> take(std::int64_t now);
    /// When take() will next give something, if anything is queued.
    std::optional<std::int64_t> nextDue() const;

private:
    // The problems in play the pupil can still answer, lowest first: those
    // leave the window soonest.
    std::vector<const ProblemLabel*> answerable(const Game& game, int viewHeight) const;
    // The next problem to answer; none when nothing is in play.
    const ProblemLabel* nextProblem(const Game& game, int viewHeight) const;
    void forgetNews(int label);
    // Everything the game queued; a deal's or a grading's phrase stays.
    void dropGameSpeech();

    SpeakingPace pace_;

    std::array<std::optional<bool>, kWorksheetRows> grades_{}; // right, by row; none since the deal

    int inPlay_ = 0; // labels 1..inPlay_ in play, as the last step read the count

    // Queued parts of the next announcement, in the order they are spoken.
    std::optional<std::string> sheet_;
    std::optional<std::string> start_;
    std::optional<std::string> feedback_; // the next problem, and a miss
    std::optional<std::string> list_;     // every problem in play and the score, asked for
    std::optional<std::string> next_;     // the next problem alone, asked for
    std::vector<std::pair<int, std::string>> newProblems_; // label index, caption
    std::optional<std::string> seconds_;
    std::string secondsNow_; // the countdown as last seen
    std::optional<std::int64_t> answeringAt_; // the pupil's last key of an answer, or Enter

    std::optional<std::int64_t> spokenAt_;
    std::optional<std::int64_t> quietUntil_;
};

} // namespace kousuan
