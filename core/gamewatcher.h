#pragma once
// What follows a game from outside the game window: the records do.
#include "core/game.h"

#include <string>

namespace kousuan {

/// Told of each game step's outcome once the window shows it (the records
/// follow a game this way). Called on the key path: it must not block.
class GameWatcher {
public:
    virtual ~GameWatcher() = default;
    virtual void started(const Game& game, const GameSettings& settings,
                         const StartOutcome& start) = 0;
    virtual void fell(const Game& game, const FallOutcome& fall) = 0;
    /// `typed` is the answer as it stood before the key.
    virtual void keyed(const Game& game, const KeyResult& key, const std::string& typed) = 0;
    virtual void ended(const Game& game) = 0;
};

} // namespace kousuan
