#include "core/announce.h"

#include "core/convert.h"
#include "core/error.h"

#include <algorithm>

namespace kousuan {

namespace {

constexpr char kListSeparator[] = "，";
constexpr char kPartSeparator[] = "。";

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const auto& item : items) {
        if (!text.empty())
            text += kListSeparator;
        text += item;
    }
    return text;
}

std::string secondsPhrase(std::string_view seconds)
{
    return "还剩" + std::string(seconds) + "秒";
}

// The count a game start dealt: a setting that does not convert dealt none.
int dealtCount(std::string_view countText)
{
    try {
        return ActiveCount(countText);
    } catch (const ConvertError&) {
        return 0;
    }
}

} // namespace

std::int64_t SpeakingTimeMs(std::string_view text)
{
    // Characters, not bytes: every UTF-8 byte but a continuation byte.
    const auto characters = std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    return std::clamp<std::int64_t>(characters * kSpeechMsPerCharacter, kSpeechGapMs, kLongestGapMs);
}

std::string GradePhrase(int right, int wrong)
{
    return "阅卷：对" + IntToStr(right) + "道，错" + IntToStr(wrong) + "道";
}

bool SecondsSpoken(int secondsLeft)
{
    constexpr int kMinute = 60;
    constexpr int kLastCounted = 5;
    return secondsLeft == 30 || secondsLeft == 10 || (secondsLeft >= 1 && secondsLeft <= kLastCounted)
           || (secondsLeft > 0 && secondsLeft % kMinute == 0);
}

bool InView(int top, int viewHeight)
{
    return top > -kProblemLabelHeight && top < viewHeight;
}

void Speech::dealt()
{
    grades_.fill(std::nullopt);
    sheet_ = kDealtPhrase;
}

void Speech::graded(const Worksheet& sheet)
{
    int right = 0;
    for (int i = 0; i < kWorksheetRows; ++i) {
        grades_[i] = sheet[i].indicator;
        right += sheet[i].indicator == Color::Lime ? 1 : 0;
    }
    sheet_ = GradePhrase(right, kWorksheetRows - right);
}

std::string Speech::fieldGrade(int row) const
{
    const auto& grade = grades_.at(row - 1);
    if (!grade)
        return kFieldNotGraded;
    return *grade == Color::Lime ? kFieldRight : kFieldWrong;
}

void Speech::noteKnockouts(const Game& game)
{
    for (int i = 0; i < kProblemLabels; ++i)
        knockedOut_[i] = game.labels[i].knockedOut;
}

void Speech::gameStarted(const Game& game, std::string_view countText)
{
    // Whatever the last game still had to say is over.
    hits_.clear();
    missed_ = false;
    seconds_.reset();
    inView_.reset();
    newProblems_.clear();

    const int count = dealtCount(countText);
    std::vector<std::string> problems;
    for (int i = 0; i < count; ++i) {
        problems.push_back(game.labels[i].caption);
        announced_[i] = game.labels[i].caption;
    }
    secondsNow_ = game.label14;
    std::string text = "游戏开始，" + game.label14 + "秒，";
    text += count == 0 ? std::string("没有题目") : IntToStr(count) + "道题：" + joined(problems);
    start_ = std::move(text);
    noteKnockouts(game);
}

void Speech::fell(const Game& game, int reentered, int viewHeight)
{
    if (reentered > 0)
        announced_[reentered - 1].clear(); // back at the top: its text is news even if unchanged
    for (int i = 0; i < kProblemLabels; ++i) {
        const auto& label = game.labels[i];
        if (!InView(label.top, viewHeight) || label.caption == announced_[i])
            continue;
        announced_[i] = label.caption;
        std::erase_if(newProblems_, [i](const auto& entry) { return entry.first == i; });
        newProblems_.emplace_back(i, label.caption);
    }
    // When they pile up, the newest stay: they are at the top, in view longest.
    if (newProblems_.size() > kNewProblemsSpoken)
        newProblems_.erase(newProblems_.begin(), newProblems_.end() - kNewProblemsSpoken);
    noteKnockouts(game);
}

void Speech::keyed(const Game& game, const KeyResult& result)
{
    if (result.submitted && game.running()) {
        bool hit = false;
        for (int i = 0; i < kProblemLabels; ++i) {
            if (!game.labels[i].knockedOut || knockedOut_[i])
                continue;
            hit = true;
            hits_.push_back(game.labels[i].caption);
            // A problem answered before it was announced needs no announcing.
            std::erase_if(newProblems_, [i](const auto& entry) { return entry.first == i; });
        }
        if (hit)
            score_ = game.correctCount;
        else
            missed_ = true;
    }
    noteKnockouts(game);
}

void Speech::ticked(const Game& game, bool ended)
{
    if (ended) {
        start_.reset();
        hits_.clear();
        missed_ = false;
        seconds_.reset();
        inView_.reset();
        newProblems_.clear();
        return;
    }
    try {
        // A count still queued is kept current, never said stale.
        secondsNow_ = game.label14;
        if (SecondsSpoken(StrToInt(game.label14)) || seconds_)
            seconds_ = secondsPhrase(game.label14);
    } catch (const ConvertError&) {
        // The tick itself reports this; there is no count to speak.
    }
}

void Speech::readAll(const Game& game, int viewHeight)
{
    std::vector<const ProblemLabel*> seen;
    for (const auto& label : game.labels) {
        if (InView(label.top, viewHeight))
            seen.push_back(&label);
    }
    // Lowest first: those leave the window soonest.
    std::stable_sort(seen.begin(), seen.end(), [](auto* a, auto* b) { return a->top > b->top; });
    std::vector<std::string> captions;
    for (const auto* label : seen)
        captions.push_back(label->caption);
    std::string text = captions.empty() ? std::string(kNothingInView) : "题目：" + joined(captions);
    text += kPartSeparator;
    text += "得分" + IntToStr(game.correctCount);
    inView_ = std::move(text);
    secondsNow_ = game.label14;
    newProblems_.clear(); // all of them are in the list
}

std::optional<std::int64_t> Speech::nextDue() const
{
    const bool pressing = sheet_ || start_ || !hits_.empty() || missed_ || inView_ || seconds_;
    if (pressing)
        return spokenAt_ ? *spokenAt_ + kSpeechGapMs : 0;
    if (!newProblems_.empty())
        return quietUntil_.value_or(0);
    return std::nullopt;
}

std::optional<std::string> Speech::take(std::int64_t now)
{
    const auto due = nextDue();
    if (!due || now < *due)
        return std::nullopt;

    std::vector<std::string> parts;
    if (sheet_)
        parts.push_back(*sheet_);
    if (start_)
        parts.push_back(*start_);
    if (!hits_.empty())
        parts.push_back("答对" + joined(hits_) + "，得分" + IntToStr(score_));
    else if (missed_)
        parts.push_back(kMissPhrase);
    // F2's list ends with the seconds as they are when it is spoken.
    if (seconds_ && !inView_)
        parts.push_back(*seconds_);
    // New problems ride along only once the last announcement has had its
    // time; until then they wait and keep a pressing one short.
    const bool problemsDue = now >= quietUntil_.value_or(0);
    const bool problemsSaid = !inView_ && problemsDue && !newProblems_.empty();
    if (inView_) {
        parts.push_back(*inView_ + "，" + secondsPhrase(secondsNow_));
    } else if (problemsSaid) {
        std::vector<std::string> captions;
        for (const auto& entry : newProblems_)
            captions.push_back(entry.second);
        parts.push_back("新题：" + joined(captions));
    }

    sheet_.reset();
    start_.reset();
    hits_.clear();
    missed_ = false;
    seconds_.reset();
    inView_.reset();
    if (problemsSaid)
        newProblems_.clear();
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty())
            text += kPartSeparator;
        text += part;
    }
    spokenAt_ = now;
    quietUntil_ = now + SpeakingTimeMs(text);
    return text;
}

} // namespace kousuan
