#pragma once
// Moves the local file's unsent records to the school server, on a thread of
// its own: the caller never waits for the network. A session is marked sent
// only once the server has committed it; one sent twice is stored once.
#include "records/store.h"
#include "school/server.h"
#include "school/sync.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace kousuan::school {

struct SenderTiming {
    std::chrono::milliseconds firstRetry{1000};   // after the first failure
    std::chrono::milliseconds longestRetry{60000}; // doubled up to this, and after a refusal
    std::chrono::milliseconds poll{30000};        // a look when all is sent
    int chunk = 500;                              // sessions a transaction
};

class Sender : public Sync {
public:
    /// Called on the sender's thread, and only when the state changed.
    using StateCallback = std::function<void(const SyncState&)>;
    /// Called on the sender's thread.
    using RosterCallback = std::function<void(const RosterAnswer&)>;

    /// Starts the thread, which opens its own store on `recordsPath` and
    /// tries the server at once. The callbacks must not call stop().
    Sender(std::string recordsPath, std::unique_ptr<SchoolServer> server, StateCallback onState,
           RosterCallback onRoster, SenderTiming timing = {});
    ~Sender() override;
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    void poke() override;
    void pull(std::int64_t rosterId) override;
    void fetchRoster() override;
    void stop() override;

private:
    void run();
    std::vector<OutgoingSession> unsent(records::Store& store, const std::set<std::string>& rejected) const;
    void sendChunk(records::Store& store, const std::vector<OutgoingSession>& batch, std::set<std::string>& rejected,
                   std::string& rejection);
    void publish(const SyncState& state);
    void answerRoster(const RosterAnswer& answer);

    const std::string recordsPath_;
    const std::unique_ptr<SchoolServer> server_;
    const StateCallback onState_;
    const RosterCallback onRoster_;
    const SenderTiming timing_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool poked_ = false;
    bool rosterWanted_ = false;
    std::optional<std::int64_t> pullWanted_;

    std::mutex callbackMutex_; // held while a callback runs; stop() takes it
    bool callbacksOff_ = false;
    std::optional<SyncState> published_;

    std::thread thread_;
};

} // namespace kousuan::school
