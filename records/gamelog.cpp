/*
 * Builds the record of one game from the events passed in: started resets it, fell and keyed add
 * to it, and ended closes what is left and hands it over. Each label's slot holds its problem and
 * when it came into view.
 */
#include "records/gamelog.h"

namespace kousuan::records {

void GameLog::started(const Game& game, const GameSettings& settings, const StartOutcome& start, std::int64_t nowMs)
{
    running_ = true;
    record_ = {};
    record_.speed = settings.speed;
    record_.count = settings.count;
    record_.seconds = settings.time;
    for (int i = 0; i < kProblemLabels; ++i)
        slots_[i] = i < start.dealt ? Slot{true, game.labels[i].caption, {}} : Slot{};
    noteInView(game, start.dealt, nowMs);
}

void GameLog::close(Slot& slot)
{
    // A problem that never came into view leaves no entry.
    if (slot.active && slot.inViewSince)
        record_.problems.push_back({slot.problem, false, 0});
    slot = {};
}

void GameLog::noteInView(const Game& game, int count, std::int64_t nowMs)
{
    for (int i = 0; i < count && i < kProblemLabels; ++i) {
        auto& slot = slots_[i];
        if (slot.active && !slot.inViewSince && game.labels[i].top + labelHeight_ > 0)
            slot.inViewSince = nowMs;
    }
}

void GameLog::fell(const Game& game, const FallOutcome& fall, std::int64_t nowMs)
{
    if (!running_)
        return;
    if (fall.reentered > 0) {
        // reentered counts labels from 1. The old problem must be closed before its slot is
        // overwritten.
        auto& slot = slots_[fall.reentered - 1];
        close(slot);
        slot = {true, fall.problem, nowMs};
    }
    noteInView(game, fall.inPlay, nowMs);
}

void GameLog::keyed(const Game& game, const KeyResult& key, const std::string& typed, std::int64_t nowMs)
{
    if (!running_ || !key.submitted)
        return;
    for (int n : key.knockedOut) {
        auto& slot = slots_[n - 1];
        if (!slot.active)
            continue;
        // A problem knocked out before it was noted in view counts as 0 ms.
        record_.problems.push_back({slot.problem, true, nowMs - slot.inViewSince.value_or(nowMs)});
        // Emptied so that a later close does not log it again as missed.
        slot = {};
    }
    if (key.hits == 0 && !typed.empty() && game.running())
        record_.unmatched.push_back(typed);
}

GameRecord GameLog::ended(const Game& game, const Moment& at)
{
    for (auto& slot : slots_)
        close(slot);
    running_ = false;
    record_.at = at;
    record_.score = game.correctCount;
    // Moves the record out; started assigns a fresh one.
    return std::move(record_);
}

} // namespace kousuan::records
