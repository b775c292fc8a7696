#include "core/announce.h"

#include "core/convert.h"
#include "core/error.h"

#include <algorithm>

namespace kousuan {

namespace {

constexpr char kListSeparator[] = "，";
constexpr char kPartSeparator[] = "。";
constexpr char kStartWord[] = "开始";
constexpr char kNewsWord[] = "新题";
constexpr char kNoneDealt[] = "没有题目";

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

std::string secondsLeftPhrase(std::string_view seconds)
{
    return "还剩" + std::string(seconds) + "秒";
}

// Syllables of a whole number read in Mandarin: 7 qi, 10 shi, 17 shi-qi,
// 30 san-shi, 45 si-shi-wu; longer numbers about two a digit.
std::int64_t numberSyllables(std::string_view digits)
{
    const auto trimmed = digits.substr(std::min(digits.find_first_not_of('0'), digits.size() - 1));
    if (trimmed.size() == 1)
        return 1;
    if (trimmed.size() == 2) {
        const bool teen = trimmed[0] == '1';
        const bool round = trimmed[1] == '0';
        return teen ? (round ? 1 : 2) : (round ? 2 : 3);
    }
    return 2 * static_cast<std::int64_t>(trimmed.size());
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::string gradePhrase(int right, int wrong)
{
    return "阅卷：对" + IntToStr(right) + "道，错" + IntToStr(wrong) + "道";
}

std::string spokenProblem(std::string_view caption)
{
    // A problem is digits, an operator, digits and "=", as problems are made.
    const auto op = caption.find_first_of("+-");
    const bool problem = op != std::string_view::npos && op > 0 && caption.size() > op + 2 && caption.back() == '='
                         && std::all_of(caption.begin(), caption.begin() + op, isDigit)
                         && std::all_of(caption.begin() + op + 1, caption.end() - 1, isDigit);
    if (!problem)
        return std::string(caption);
    return std::string(caption.substr(0, op)) + (caption[op] == '+' ? "加" : "减")
           + std::string(caption.substr(op + 1, caption.size() - op - 2));
}

std::int64_t speakingTimeMs(std::string_view text, const SpeakingPace& pace)
{
    std::int64_t syllables = 0;
    std::int64_t pauses = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (isDigit(text[i])) {
            const auto end = std::find_if_not(text.begin() + i, text.end(), isDigit) - text.begin();
            syllables += numberSyllables(text.substr(i, end - i));
            i = end;
        } else if (c < 0x80) {
            ++i; // signs and blanks are not spoken
        } else {
            const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            const auto character = text.substr(i, length);
            if (character == kListSeparator || character == kPartSeparator || character == "：")
                ++pauses;
            else
                ++syllables;
            i += length;
        }
    }
    const auto ms = syllables * pace.msPerSyllable + pauses * pace.msPerPause + pace.tailMs;
    return std::clamp<std::int64_t>(ms, kSpeechGapMs, kLongestGapMs);
}

bool secondsSpoken(int secondsLeft)
{
    constexpr int kMinute = 60;
    constexpr int kLastCounted = 5;
    return secondsLeft == 30 || secondsLeft == 10 || (secondsLeft >= 1 && secondsLeft <= kLastCounted)
           || (secondsLeft > 0 && secondsLeft % kMinute == 0);
}

void SpeechRules::dealt(const DealOutcome& deal)
{
    grades_.fill(std::nullopt);
    sheet_ = deal.topic.empty() ? std::string(kDealtPhrase) : std::string(kDealtPhrase) + "，" + deal.topic;
}

void SpeechRules::graded(const GradeOutcome& grade)
{
    for (int i = 0; i < kWorksheetRows; ++i)
        grades_[i] = grade.rows[i].right;
    sheet_ = gradePhrase(grade.right, grade.wrong());
}

std::string SpeechRules::fieldGrade(int row) const
{
    const auto& grade = grades_.at(row - 1);
    if (!grade)
        return kFieldNotGraded;
    return *grade ? kFieldRight : kFieldWrong;
}

std::vector<const ProblemLabel*> SpeechRules::answerable(const Game& game, int viewHeight) const
{
    std::vector<const ProblemLabel*> labels;
    for (int i = 0; i < inPlay_; ++i) {
        const auto& label = game.labels[i];
        // Above the window (dealt, not yet fallen in) still counts; below it
        // the pupil can no longer see it, and a design caption has no answer.
        if (!label.knockedOut && label.top < viewHeight && !game.answers[i].empty())
            labels.push_back(&label);
    }
    std::stable_sort(labels.begin(), labels.end(), [](auto* a, auto* b) { return a->top > b->top; });
    return labels;
}

const ProblemLabel* SpeechRules::nextProblem(const Game& game, int viewHeight) const
{
    const auto labels = answerable(game, viewHeight);
    if (labels.empty())
        return nullptr;
    // A fall step moves a label (kFallRange - 1) / 2 px on the mean.
    const auto interval = static_cast<std::int64_t>(game.fallTimer.interval);
    const std::int64_t fall = interval == 0 ? viewHeight : kAnswerLeadMs * (kFallRange - 1) / (2 * interval);
    for (const auto* label : labels) {
        if (label->top + fall < viewHeight)
            return label;
    }
    return labels.back(); // all gone by then: the one with most time left
}

void SpeechRules::forgetNews(int label)
{
    std::erase_if(newProblems_, [label](const auto& entry) { return entry.first == label; });
}

void SpeechRules::dropGameSpeech()
{
    start_.reset();
    feedback_.reset();
    list_.reset();
    next_.reset();
    newProblems_.clear();
    seconds_.reset();
}

void SpeechRules::gameStarted(const Game& game, const StartOutcome& start)
{
    // Whatever the last game still had to say is over.
    dropGameSpeech();
    answeringAt_.reset();

    inPlay_ = start.dealt;
    std::vector<std::string> problems;
    // All parked at the same height: in the order they were dealt.
    for (int i = 0; i < start.dealt; ++i)
        problems.push_back(spokenProblem(game.labels[i].caption));
    secondsNow_ = game.secondsLeft;
    start_ = std::string(kStartWord) + kListSeparator + (problems.empty() ? std::string(kNoneDealt) : joined(problems))
             + kPartSeparator + game.secondsLeft + "秒";
}

void SpeechRules::fell(const Game& game, const FallOutcome& fall)
{
    inPlay_ = fall.inPlay;
    if (fall.reentered == 0 || !game.running())
        return;
    const int index = fall.reentered - 1;
    forgetNews(index);
    newProblems_.emplace_back(index, spokenProblem(fall.problem));
    // When they pile up, the newest stay: they are at the top, in view longest.
    if (newProblems_.size() > kNewProblemsSpoken)
        newProblems_.erase(newProblems_.begin(), newProblems_.end() - kNewProblemsSpoken);
}

void SpeechRules::keyed(const Game& game, const KeyResult& result, int viewHeight, std::int64_t now)
{
    if (!game.running()) {
        answeringAt_.reset();
        return;
    }
    if (!result.submitted) {
        if (!game.inputText.empty())
            answeringAt_ = now;
        return;
    }
    answeringAt_ = now;
    inPlay_ = result.inPlay;
    // A problem answered needs no news, nor does the one named next.
    for (int label : result.knockedOut)
        forgetNews(label - 1);
    // The pupil starts on the next answer once the next problem is heard to
    // its last syllable, so it comes first; a hit needs no word, a miss gets
    // one after the problem.
    const auto* next = nextProblem(game, viewHeight);
    if (!next) {
        feedback_ = result.hits > 0 ? kHitWord : kMissWord;
        return;
    }
    feedback_ = spokenProblem(next->caption);
    if (result.hits == 0)
        *feedback_ += std::string(kListSeparator) + kMissWord;
    forgetNews(static_cast<int>(next - game.labels.data()));
}

void SpeechRules::ticked(const Game& game, bool ended)
{
    if (ended) {
        dropGameSpeech();
        answeringAt_.reset();
        return;
    }
    try {
        // A count still queued is kept current, never said stale.
        secondsNow_ = game.secondsLeft;
        if (secondsSpoken(StrToInt(game.secondsLeft)) || seconds_)
            seconds_ = secondsLeftPhrase(game.secondsLeft);
    } catch (const ConvertError&) {
        // The tick itself reports this; there is no count to speak.
    }
}

void SpeechRules::readAll(const Game& game, int viewHeight)
{
    std::vector<std::string> problems;
    for (const auto* label : answerable(game, viewHeight))
        problems.push_back(spokenProblem(label->caption));
    list_ = (problems.empty() ? std::string(kNothingInPlay) : joined(problems)) + kPartSeparator + "得分"
            + IntToStr(game.correctCount);
    next_.reset();
    newProblems_.clear(); // all of them are in the list
    secondsNow_ = game.secondsLeft;
}

void SpeechRules::readNext(const Game& game, int viewHeight)
{
    const auto* next = nextProblem(game, viewHeight);
    if (!next) {
        next_ = kNothingInPlay;
        return;
    }
    next_ = spokenProblem(next->caption);
    forgetNews(static_cast<int>(next - game.labels.data()));
}

std::optional<std::int64_t> SpeechRules::nextDue() const
{
    const std::int64_t gapEnd = spokenAt_ ? *spokenAt_ + kSpeechGapMs : 0;
    if (sheet_ || start_ || feedback_ || list_ || next_)
        return gapEnd;
    if (newProblems_.empty() && !seconds_)
        return std::nullopt;
    std::int64_t due = std::max(gapEnd, quietUntil_.value_or(0));
    if (answeringAt_)
        due = std::max(due, *answeringAt_ + kAnsweringHoldMs);
    return due;
}

std::optional<std::string> SpeechRules::take(std::int64_t now)
{
    const auto due = nextDue();
    if (!due || now < *due)
        return std::nullopt;

    std::vector<std::string> parts;
    for (const auto* part : {&sheet_, &start_, &feedback_})
        if (*part)
            parts.push_back(**part);
    if (list_) {
        // The list ends with the seconds as they are when it is spoken.
        parts.push_back(secondsNow_.empty() ? *list_ : *list_ + kListSeparator + secondsLeftPhrase(secondsNow_));
    } else {
        if (next_)
            parts.push_back(*next_);
        if (!newProblems_.empty()) {
            std::vector<std::string> problems;
            for (const auto& entry : newProblems_)
                problems.push_back(entry.second);
            parts.push_back(kNewsWord + joined(problems));
        }
        if (seconds_)
            parts.push_back(*seconds_);
    }

    sheet_.reset();
    dropGameSpeech();
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty())
            text += kPartSeparator;
        text += part;
    }
    spokenAt_ = now;
    quietUntil_ = now + speakingTimeMs(text, pace_);
    return text;
}

} // namespace kousuan
