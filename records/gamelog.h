#pragma once
// Follows a game through the outcomes of its steps and gives its record at
// the end. Only memory is touched here: it sits on the path from a key to
// its pixel, so the record is written once the game is over.
#include "core/game.h"
#include "records/log.h"

#include <array>
#include <optional>

namespace kousuan::records {

class GameLog {
public:
    /// A label is in view once any of its `labelHeight` rows is below the top.
    explicit GameLog(int labelHeight) : labelHeight_(labelHeight) {}

    void started(const Game& game, const GameSettings& settings, const StartOutcome& start, std::int64_t nowMs);
    void fell(const Game& game, const FallOutcome& fall, std::int64_t nowMs);
    /// `typed` is the answer as it stood before the key.
    void keyed(const Game& game, const KeyResult& key, const std::string& typed, std::int64_t nowMs);
    /// The game's record, with every problem still in view as not knocked out.
    GameRecord ended(const Game& game, const Moment& at);

    bool running() const { return running_; }

private:
    struct Slot {
        bool active = false;
        std::string problem;
        std::optional<std::int64_t> inViewSince;
    };
    void close(Slot& slot);
    void noteInView(const Game& game, int count, std::int64_t nowMs);

    int labelHeight_;
    bool running_ = false;
    std::array<Slot, kProblemLabels> slots_{};
    GameRecord record_;
};

} // namespace kousuan::records
