// The game core driven by event sequences decoded from the input: setting
// texts of every kind (valid, empty, huge, negative, hexadecimal, garbage),
// game starts, fall steps with any clock value and window height, hide and
// countdown ticks, and key-downs with any virtual-key code. Errors the window
// would report (kousuan::Error) are caught as the window catches them.
//
// After every event the harness checks what must hold whatever happened
// before:
//   - the score is the number of knock-outs the key-downs reported since the
//     last start, and each problem (a label between two new problems) scores
//     at most once;
//   - every label's answer is its caption's answer, and every caption is the
//     design caption or a problem the generator makes;
//   - labels that were never in play (index at or above the largest count
//     ever in effect) have never moved, except to be parked;
//   - the typed answer holds digits and "-" only;
// and for each event, what that event may change and how.
//
// The first input byte chooses the pace: as the window runs the game (fall
// steps only while the fall timer is armed, countdown ticks only while it
// runs), or any step at any time.
#include "core/convert.h"
#include "core/error.h"
#include "core/game.h"
#include "core/keys.h"
#include "core/problem.h"
#include "core/random.h"
#include "fuzz/check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

namespace kousuan {
// Lives in kousuan beside ProblemLabel so that argument-dependent lookup finds it when std::array
// compares whole label arrays, as in game.labels == before.labels. Answers are not part of a
// label; CheckInvariants compares them on their own.
bool operator==(const ProblemLabel& a, const ProblemLabel& b)
{
    return a.caption == b.caption && a.left == b.left && a.top == b.top && a.knockedOut == b.knockedOut;
}
} // namespace kousuan

namespace {

using kousuan::fuzz::Quoted;
using namespace kousuan;

// Passes skipped in window pace count towards this limit too, while one "answer label" pass counts
// once however many key-downs it makes.
constexpr int kMaxEvents = 4000;
// A game no event ever touches: the reference CheckInvariants uses for labels that were never in
// play.
const Game kDesign;

// Turns only ConvertError into "does not read"; any other exception leaves the harness and ends
// the run as a failure.
std::optional<int> ToInt(const std::string& text)
{
    try {
        return StrToInt(text);
    } catch (const ConvertError&) {
        return std::nullopt;
    }
}

// The count the harness expects a setting to mean: "-1" gives 0, "2147483647" gives
// kProblemLabels, and a text that does not read gives nothing, which is kept apart from a count of
// 0.
std::optional<int> CountOf(const std::string& text)
{
    const auto value = ToInt(text);
    if (!value)
        return std::nullopt;
    return std::clamp(*value, 0, kProblemLabels);
}

bool IsMadeProblem(const std::string& caption)
{
    // "a+b=" or "a-b=", a and b 0..19 without leading zeros
    const auto operand = [](const std::string& digits) {
        return (digits.size() == 1 && digits[0] >= '0' && digits[0] <= '9')
               || (digits.size() == 2 && digits[0] == '1' && digits[1] >= '0' && digits[1] <= '9');
    };
    // The shortest made problem, such as "0+0=", has four characters. Ruling out shorter texts
    // first also means back() is not called on an empty one.
    if (caption.size() < 4 || caption.back() != '=')
        return false;
    const std::size_t at = caption.find_first_of("+-");
    // The second length leaves out the operator and the "=": for "12+7=" the size is 5 and at is
    // 2, so one character, "7", is taken. A second sign, as in "1+-2=", ends up inside an operand
    // and fails there.
    return at != std::string::npos && operand(caption.substr(0, at))
           && operand(caption.substr(at + 1, caption.size() - at - 2));
}

// Each draw picks one kind of text first and then its details, so the rare shapes come up about as
// often as the ordinary numbers.
std::string SettingText(FuzzedDataProvider& in)
{
    static const char* const kEdges[] = {
        "0",  "1",   "3",    "10", "11", "-1", "2147483647", "-2147483648", "2147483648", "4294967295",
        "$FFFFFFFF", "$80000000", "0x7FFFFFFF", "$0", "x", "$", "-", "+", " ", "1 ", " 1", "+3", "-0",
    };
    switch (in.ConsumeIntegralInRange<int>(0, 8)) {
    case 0: // valid and small: the settings a pupil types
        return std::to_string(in.ConsumeIntegralInRange<int>(0, 20));
    case 1:
        return "";
    case 2: // any 64-bit number: huge, negative, in range or not
        return std::to_string(in.ConsumeIntegral<std::int64_t>());
    case 3:
        return "-" + std::to_string(in.ConsumeIntegralInRange<int>(0, 5000));
    case 4: { // hexadecimal, with any prefix and sign
        static const char* const kPrefixes[] = {"$", "x", "X", "0x", "0X"};
        static const char* const kSigns[] = {"", "-", "+"};
        // Eight digits are the most a 32-bit value needs in hexadecimal, so the digits and the
        // closing NUL fit.
        char digits[16];
        std::snprintf(digits, sizeof digits, in.ConsumeBool() ? "%x" : "%X", in.ConsumeIntegral<std::uint32_t>());
        return std::string(kSigns[in.ConsumeIntegralInRange<int>(0, 2)]) + kPrefixes[in.ConsumeIntegralInRange<int>(0, 4)]
               + digits;
    }
    case 5: // garbage
        return in.ConsumeRandomLengthString(24);
    case 6:
        return kEdges[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kEdges) - 1)];
    case 7: // leading blanks and zeros
        // Up to 40 zeros make a text longer than any int yet still small in value: two blanks,
        // three zeros and 7 give "  0007", which must read as 7.
        return std::string(in.ConsumeIntegralInRange<std::size_t>(0, 3), ' ')
               + std::string(in.ConsumeIntegralInRange<std::size_t>(0, 40), '0')
               + std::to_string(in.ConsumeIntegralInRange<int>(0, 12));
    default: // long
        // One character repeated: a long run of "9" is out of range, any run of "0" is still zero,
        // and "a" without a prefix is no number at all.
        return std::string(in.ConsumeIntegralInRange<std::size_t>(1, 3000), in.PickValueInArray({'9', '0', 'a'}));
    }
}

int WindowHeight(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return 557; // the game window without a window manager
    case 1:
        return in.ConsumeIntegralInRange<int>(-100, 800);
    case 2:
        // The values at both ends of int are there to show up height arithmetic that would
        // overflow.
        return in.PickValueInArray({INT_MIN, INT_MIN + 1, -51, -50, -49, 0, 1, INT_MAX - 19, INT_MAX - 1, INT_MAX});
    default:
        return in.ConsumeIntegral<int>();
    }
}

// One draw in eight is any int at all, so codes that belong to no key are tried too; the rest come
// from a list of likely keys and near misses.
int KeyCode(FuzzedDataProvider& in)
{
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
        return in.ConsumeIntegral<int>();
    // Return is listed twice, which makes submitting twice as likely as each other entry.
    return in.PickValueInArray({vk::Return, vk::Return, vk::Digit0, vk::Digit0 + 1, vk::Digit0 + 2, vk::Digit0 + 5,
                                vk::Digit0 + 9, vk::Numpad0, vk::Numpad0 + 1, vk::Numpad0 + 7, vk::Numpad9,
                                vk::Subtract, vk::OemMinus, vk::None, 47, 58, 95, 106, 108, 110, 188, 190, 65, 32});
}

// Runs the real game next to a small model of it. Each event method copies the game, makes one
// call into the core, works out from the copy what should have changed, and checks both that and
// everything that should have stayed. The model's own fields carry what a single copy cannot show:
// scores, deals and counts over the whole run.
struct Harness {
    explicit Harness(FuzzedDataProvider& input) : in(input) {}

    // Shared with the event loop, so every choice comes from one stream; the provider must outlive
    // the harness.
    FuzzedDataProvider& in;
    std::uint32_t clockValue = 0;
    // The clock lambda holds this harness's address and reads clockValue when it is called, so a
    // Harness must not be copied or moved: the copy's random would go on reading the old object.
    Random random{[this] { return clockValue; }};
    Game game;
    // Speed and time reach the game only at a start, but the count text is handed over with every
    // fall step and key-down, so changing it takes effect in the middle of a game.
    GameSettings settings{"300", "3", "60"}; // the worksheet fields as they stand
    // Kept from event to event: a fall step redraws it half of the time, a key-down one time in
    // eight.
    int outerHeight = 557;

    // Only ever grows, and a new start does not reset it, because labels used under an earlier,
    // larger count keep their changed captions.
    int maxCount = 0; // the most labels ever in play
    long hitsSinceStart = 0;
    // Zero stands for the design caption; every new problem adds one, so two equal captions dealt
    // one after the other still count as different problems.
    std::array<unsigned, kProblemLabels> generation{}; // problems each label has been given
    // The generation in which each label last scored. Empty until the first hit, so that
    // generation 0 is not taken for one already scored.
    std::array<std::optional<unsigned>, kProblemLabels> scoredGeneration{};
    // Lets the loop tell a label that was rightly put back in play from one that merely lost its
    // knocked-out mark.
    std::array<bool, kProblemLabels> newProblem{}; // given one by the current event

    // Shows the state at the time of the call. The event methods call it after the core has run,
    // so a report shows the outcome, not the starting point.
    std::string Describe(const std::string& event) const
    {
        std::string s = event + " | speed " + Quoted(settings.speed) + " count " + Quoted(settings.count) + " time "
                        + Quoted(game.secondsLeft) + " input " + Quoted(game.inputText) + " score "
                        + std::to_string(game.correctCount) + " hits " + std::to_string(hitsSinceStart) + " labels";
        for (const auto& label : game.labels)
            s += " [" + label.caption + " " + std::to_string(label.left) + "," + std::to_string(label.top)
                 + (label.knockedOut ? " out" : "") + "]";
        return s;
    }

    void Given(int index)
    {
        ++generation[index];
        newProblem[index] = true;
    }

    void InEffect(int count) { maxCount = std::max(maxCount, count); }

    void Start(const std::string& what)
    {
        const Game before = game;
        const auto count = CountOf(settings.count);
        const auto speed = ToInt(settings.speed);
        bool threw = false;
        try {
            startGame(game, settings, random);
        } catch (const Error&) {
            threw = true;
        }
        // Reset even when the start threw, since the checks below expect the score to be zero in
        // that case too.
        hitsSinceStart = 0;
        const std::string event = Describe(what);
        // A start throws exactly when the count or the speed does not read. The time is only
        // copied as text, so a bad one goes unnoticed until the first countdown tick.
        FUZZ_CHECK(threw == (!count || !speed), "start threw " + std::to_string(threw) + ": " + event);
        FUZZ_CHECK(game.correctCount == 0 && game.visible && game.countdownTimer.enabled && game.secondsLeft == settings.time, event);
        for (int i = 0; i < kProblemLabels; ++i) {
            FUZZ_CHECK(game.labels[i].top == kParkedTop && game.labels[i].left == before.labels[i].left, event);
            // Depends on the count alone: with count "3" and speed "x" the start throws, yet the
            // first three labels have their new problems by then.
            if (count && i < *count) {
                Given(i);
                FUZZ_CHECK(!game.labels[i].knockedOut, event);
            } else {
                FUZZ_CHECK(game.labels[i].caption == before.labels[i].caption
                               && game.labels[i].knockedOut == before.labels[i].knockedOut,
                           event);
            }
        }
        if (count)
            InEffect(*count);
        if (count && speed) {
            // The speed is taken as unsigned, so "-1" is expected as an interval of 4294967295.
            // The extra parentheses keep the comma inside the braces from splitting the macro's
            // arguments.
            FUZZ_CHECK((game.fallTimer == TimerSetting{true, static_cast<std::uint32_t>(*speed)}), event);
        } else {
            FUZZ_CHECK(game.fallTimer == before.fallTimer, event);
        }
        FUZZ_CHECK(game.inputText == before.inputText && game.burst.visible == before.burst.visible, event);
    }

    void Fall(const std::string& what)
    {
        // A fresh clock value for each step, so random may be handed any time, even one earlier
        // than the last.
        clockValue = in.ConsumeIntegral<std::uint32_t>();
        if (in.ConsumeBool())
            outerHeight = WindowHeight(in);
        const Game before = game;
        const auto count = CountOf(settings.count);
        // -1 means the step threw, 0 that no label re-entered, and n that label n, counted from 1,
        // did.
        int reentered = -1;
        try {
            reentered = fallStep(game, settings.count, outerHeight, random).reentered;
        } catch (const Error&) {
        }
        const std::string event = Describe(what + " height " + std::to_string(outerHeight));
        FUZZ_CHECK((reentered < 0) == !count, event);
        if (!count) {
            // An unreadable count must stop the step before the first label moves.
            FUZZ_CHECK(game.labels == before.labels, event);
            return;
        }
        InEffect(*count);
        FUZZ_CHECK(reentered >= 0 && reentered <= *count, event);
        for (int i = 0; i < kProblemLabels; ++i) {
            const auto& was = before.labels[i];
            const auto& is = game.labels[i];
            // A step goes through the labels in order and ends at the one that re-enters. With
            // count 3 and reentered 2, label 1 falls, label 2 starts again at the top and label 3
            // stays put until a later step.
            const bool moves = i < *count && (reentered == 0 || i < reentered);
            if (i + 1 == reentered) {
                Given(i);
                FUZZ_CHECK(is.top == kReentryTop && is.left >= 0 && is.left < 800 && !is.knockedOut, event);
                FUZZ_CHECK(IsMadeProblem(is.caption), event);
            } else if (moves) {
                // Unsigned subtraction stays defined when the tops lie at opposite ends of int,
                // and it turns a move upwards into a huge drop: from 10 to 9 gives 4294967295.
                const std::uint32_t drop = static_cast<std::uint32_t>(is.top) - static_cast<std::uint32_t>(was.top);
                FUZZ_CHECK(drop < kFallRange && is.left == was.left && is.caption == was.caption
                               && is.knockedOut == was.knockedOut,
                           "label " + std::to_string(i + 1) + ": " + event);
                // A label that falls past the window height has to be the one that re-enters, so
                // one that merely moved must still be at or above it.
                FUZZ_CHECK(is.top <= outerHeight, "label " + std::to_string(i + 1) + " fell out unseen: " + event);
            } else {
                FUZZ_CHECK(is == was, "label " + std::to_string(i + 1) + " moved out of turn: " + event);
            }
        }
        FUZZ_CHECK(game.correctCount == before.correctCount && game.inputText == before.inputText, event);
    }

    void Key(const std::string& what, int key)
    {
        if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
            outerHeight = WindowHeight(in);
        const Game before = game;
        const auto count = CountOf(settings.count);
        KeyResult result;
        bool threw = false;
        try {
            result = keyDown(game, key, settings.count, outerHeight);
        } catch (const Error&) {
            threw = true;
        }
        const std::string event = Describe(what + " key " + std::to_string(key) + " height " + std::to_string(outerHeight));

        // Rebuilds the typed text independently: both minus keys and both sets of digits append
        // one character, and other keys append nothing. A minus is accepted at any place, not just
        // in front.
        std::string typed = before.inputText;
        if (key == vk::OemMinus || key == vk::Subtract)
            typed += '-';
        else if (key >= vk::Digit0 && key <= vk::Digit9)
            typed += static_cast<char>('0' + key - vk::Digit0);
        else if (key >= vk::Numpad0 && key <= vk::Numpad9)
            typed += static_cast<char>('0' + key - vk::Numpad0);
        // typedShown keeps the text as it stood before Enter empties inputText, so it is compared
        // with typed for every key.
        FUZZ_CHECK(game.typedShown == typed, event);

        // Outside a running game Enter still submits and clears the text, but cannot score and
        // does not read the count.
        const bool scores = key == vk::Return && before.running();
        FUZZ_CHECK(threw == (scores && !count), event);
        // When a scoring Enter throws over a bad count, the typed text must survive along with the
        // labels and the score.
        if (key != vk::Return || threw) {
            FUZZ_CHECK(game.inputText == typed && game.labels == before.labels && game.correctCount == before.correctCount
                           && result.hits == 0,
                       event);
            return;
        }
        FUZZ_CHECK(result.submitted && game.inputText.empty(), event);
        if (scores)
            InEffect(*count);

        int expectedHits = 0;
        int lastHit = -1;
        for (int i = 0; i < kProblemLabels; ++i) {
            const auto& was = before.labels[i];
            const auto& is = game.labels[i];
            // Every label in play with the typed answer is hit, not just the first: typing 5
            // knocks out both "2+3=" and "9-4=". An Enter with nothing typed hits none.
            const bool hit = scores && i < *count && !typed.empty() && !was.knockedOut && answerOf(was.caption) == typed;
            if (!hit) {
                FUZZ_CHECK(is == was, "label " + std::to_string(i + 1) + " changed without a hit: " + event);
                continue;
            }
            ++expectedHits;
            FUZZ_CHECK(is.knockedOut && is.top == outerHeight && is.left == was.left && is.caption == was.caption,
                       "label " + std::to_string(i + 1) + ": " + event);
            // A label may score again only after Given has moved its generation on, even if the
            // new caption is the same as the old.
            FUZZ_CHECK(scoredGeneration[i] != generation[i],
                       "label " + std::to_string(i + 1) + " scored twice for one problem: " + event);
            scoredGeneration[i] = generation[i];
            lastHit = i;
        }
        // Labels are visited in rising order, so with several hits the burst belongs to the
        // highest one. Its place comes from the copy, because the label itself has already been
        // moved to the window height.
        if (lastHit >= 0) {
            const auto& was = before.labels[lastHit];
            FUZZ_CHECK(game.burst.visible && game.burst.playing && game.burst.position == (Point{was.left, was.top}),
                       "burst not at the last label knocked out: " + event);
        } else {
            FUZZ_CHECK(game.burst.visible == before.burst.visible && game.burst.position == before.burst.position, event);
        }
        FUZZ_CHECK(result.hits == expectedHits, "hits " + std::to_string(result.hits) + " expected "
                                                     + std::to_string(expectedHits) + ": " + event);
        FUZZ_CHECK(game.correctCount == before.correctCount + result.hits, event);
        // Adds up what the key-downs reported, which CheckInvariants then holds against the game's
        // own score.
        hitsSinceStart += result.hits;
    }

    void Hide(const std::string& what)
    {
        const Game before = game;
        hideTick(game);
        const std::string event = Describe(what);
        FUZZ_CHECK(!game.burst.visible && game.labels == before.labels, event);
        // Hiding a visible burst also stops it; a tick that finds the burst hidden already must
        // leave playing as it was.
        FUZZ_CHECK(game.burst.playing == (before.burst.visible ? false : before.burst.playing), event);
    }

    void Countdown(const std::string& what)
    {
        const Game before = game;
        const auto seconds = ToInt(before.secondsLeft);
        bool ended = false;
        bool threw = false;
        try {
            ended = countdownTick(game);
        } catch (const Error&) {
            threw = true;
        }
        const std::string event = Describe(what);
        FUZZ_CHECK(threw == !seconds, event);
        if (threw) {
            FUZZ_CHECK(game.secondsLeft == before.secondsLeft && game.running() == before.running(), event);
            return;
        }
        // The subtraction is unsigned so that the lowest int wraps to 2147483647 instead of
        // overflowing.
        const int left = static_cast<int>(static_cast<std::uint32_t>(*seconds) - 1u);
        // Only a tick that lands on exactly 0 ends the game: "1" becomes 0 and ends it, while "0"
        // becomes -1 and the countdown goes on below zero.
        FUZZ_CHECK(game.secondsLeft == IntToStr(left) && ended == (left == 0), event);
        if (ended) {
            FUZZ_CHECK(!game.fallTimer.enabled && !game.countdownTimer.enabled, event);
            for (const auto& label : game.labels)
                FUZZ_CHECK(label.top == kParkedTop, event);
            const std::string message = endMessage(game.correctCount);
            FUZZ_CHECK(message == kEndMessagePrefix + std::to_string(game.correctCount), message);
        } else {
            FUZZ_CHECK(game.labels == before.labels, event);
        }
    }

    // Holds between any two events, so it also runs after each single key of an answer typed in
    // one pass.
    void CheckInvariants(const std::string& what)
    {
        const std::string event = Describe("after " + what);
        FUZZ_CHECK(game.correctCount == hitsSinceStart, "score without knock-outs: " + event);
        FUZZ_CHECK(game.inputText.find_first_not_of("0123456789-") == std::string::npos, event);
        FUZZ_CHECK(game.typedShown.find_first_not_of("0123456789-") == std::string::npos, event);
        FUZZ_CHECK(!game.burst.visible || game.burst.playing, event);
        for (int i = 0; i < kProblemLabels; ++i) {
            const auto& label = game.labels[i];
            // Answers are stored apart from captions, so a caption changed without its answer
            // shows up here.
            FUZZ_CHECK(game.answers[i] == answerOf(label.caption),
                       "label " + std::to_string(i + 1) + " answer " + Quoted(game.answers[i]) + ": " + event);
            FUZZ_CHECK(label.caption == kDesignCaption || IsMadeProblem(label.caption), event);
            // Such a label may differ from the design in one way only: a start or the end of a
            // countdown parks all labels, in play or not.
            if (i >= maxCount) {
                const auto& design = kDesign.labels[i];
                FUZZ_CHECK(label.caption == design.caption && label.left == design.left && !label.knockedOut
                               && (label.top == design.top || label.top == kParkedTop),
                           "label " + std::to_string(i + 1) + " never in play yet changed: " + event);
            }
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool asTheWindowRunsIt = in.ConsumeBool();
    Harness h(in);
    // Stops when the input is used up, since further draws would only return the lowest value of
    // each range. Every pass takes at least its event choice from the input, so skipped events
    // cannot hold up the loop.
    for (int n = 0; n < kMaxEvents && in.remaining_bytes() > 0; ++n) {
        const auto before = h.game.labels;
        std::string what;
        switch (in.ConsumeIntegralInRange<int>(0, 10)) {
        case 0:
            h.settings.speed = SettingText(in);
            what = "speed set";
            break;
        case 1:
            h.settings.count = SettingText(in);
            what = "count set";
            break;
        case 2:
            h.settings.time = SettingText(in);
            what = "time set";
            break;
        case 3:
            what = "start";
            h.Start(what);
            break;
        case 4:
        case 5: {
            const auto& t = h.game.fallTimer;
            // An interval of 0 or above INT_MAX counts as a timer that does not fire, so after a
            // start with speed "-1" there are no fall steps in this pace.
            if (asTheWindowRunsIt && !(t.enabled && t.interval != 0 && t.interval <= INT_MAX))
                continue;
            what = "fall";
            h.Fall(what);
            break;
        }
        case 6:
            if (asTheWindowRunsIt && !h.game.hideTimer.enabled)
                continue;
            what = "hide";
            h.Hide(what);
            break;
        case 7:
            if (asTheWindowRunsIt && !h.game.countdownTimer.enabled)
                continue;
            what = "countdown";
            h.Countdown(what);
            break;
        case 8: {
            // a pupil answering: the digits of one label's answer, then
            // mostly Enter, each key checked as a key-down of its own
            const int label = in.ConsumeIntegralInRange<int>(0, kProblemLabels - 1);
            const bool keypad = in.ConsumeBool();
            what = "answer label " + std::to_string(label + 1);
            // Walks a copy, so the loop does not depend on game.answers staying untouched by the
            // key-downs it makes. The keys add to whatever was typed before, so the text submitted
            // may be longer than this answer.
            for (char c : std::string(h.game.answers[label])) {
                // With the keypad chosen, "-7" becomes Subtract and then Numpad0 + 7.
                const int key = c == '-' ? (keypad ? vk::Subtract : vk::OemMinus)
                                         : (keypad ? vk::Numpad0 : vk::Digit0) + (c - '0');
                h.Key(what, key);
                h.CheckInvariants(what);
            }
            // One time in four Enter is left out, and the digits stay as the beginning of the next
            // answer.
            if (in.ConsumeIntegralInRange<int>(0, 3) != 0)
                h.Key(what + " Enter", vk::Return);
            break;
        }
        default:
            what = "key";
            h.Key(what, KeyCode(in));
            break;
        }
        // a label that was knocked out is back in play only with a new problem
        for (int i = 0; i < kProblemLabels; ++i) {
            FUZZ_CHECK(!before[i].knockedOut || h.game.labels[i].knockedOut || h.newProblem[i],
                       "label " + std::to_string(i + 1) + " scores again without a new problem: " + h.Describe(what));
        }
        h.CheckInvariants(what);
        // Cleared only after the check above has used it, so a new problem excuses a label for
        // this one event.
        h.newProblem.fill(false);
    }
    return 0;
}
