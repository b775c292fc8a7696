#include "school/sender.h"

#include "records/sqlitestore.h"

#include <algorithm>
#include <utility>

namespace kousuan::school {

namespace {

using Clock = std::chrono::steady_clock;
using Link = SyncState::Link;

bool refusal(ServerError::Kind kind)
{
    return kind == ServerError::Kind::Certificate || kind == ServerError::Kind::Login
        || kind == ServerError::Kind::Newer;
}

} // namespace

Sender::Sender(std::string recordsPath, std::unique_ptr<SchoolServer> server, StateCallback onState,
               RosterCallback onRoster, SenderTiming timing)
    : recordsPath_(std::move(recordsPath)), server_(std::move(server)), onState_(std::move(onState)),
      onRoster_(std::move(onRoster)), timing_(timing)
{
    thread_ = std::thread([this] { run(); });
}

Sender::~Sender()
{
    stop();
}

void Sender::poke()
{
    {
        std::lock_guard lock(mutex_);
        poked_ = true;
    }
    wake_.notify_one();
}

void Sender::pull(std::int64_t rosterId)
{
    {
        std::lock_guard lock(mutex_);
        pullWanted_ = rosterId;
    }
    wake_.notify_one();
}

void Sender::fetchRoster()
{
    {
        std::lock_guard lock(mutex_);
        rosterWanted_ = true;
    }
    wake_.notify_one();
}

// The thread waits only on things that end when told: the store's calls are
// local, and every wait of the server's ends at interrupt(). So stop joins
// rather than leaving anything running behind it.
void Sender::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    {
        // Waits for a callback under way; none starts after.
        std::lock_guard lock(callbackMutex_);
        callbacksOff_ = true;
    }
    wake_.notify_one();
    server_->interrupt();
    if (thread_.joinable())
        thread_.join();
}

void Sender::publish(const SyncState& state)
{
    std::lock_guard lock(callbackMutex_);
    if (callbacksOff_ || published_ == state)
        return;
    published_ = state;
    if (onState_)
        onState_(state);
}

void Sender::answerRoster(const RosterAnswer& answer)
{
    std::lock_guard lock(callbackMutex_);
    if (!callbacksOff_ && onRoster_)
        onRoster_(answer);
}

void Sender::run()
{
    std::unique_ptr<records::SqliteStore> store;
    SyncState state; // Connecting
    auto retry = timing_.firstRetry;
    auto next = Clock::now();
    bool roster = false;
    std::optional<std::int64_t> pull;

    auto failed = [&](Link link, const std::string& problem, std::chrono::milliseconds wait) {
        state.link = link;
        state.problem = problem;
        next = Clock::now() + wait;
        retry = std::min(2 * retry, timing_.longestRetry);
    };

    for (;;) {
        bool poked = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_until(lock, next, [&] { return stopping_ || poked_ || rosterWanted_ || pullWanted_; });
            if (stopping_)
                return;
            poked = std::exchange(poked_, false);
            roster = roster || std::exchange(rosterWanted_, false);
            if (pullWanted_)
                pull = std::exchange(pullWanted_, std::nullopt);
        }
        // While the server is away a new record only counts; the backoff
        // timer, a pupil chosen or a roster asked for try the server.
        const bool offline = state.link == Link::Offline || state.link == Link::Refused;
        const bool due = Clock::now() >= next || roster || pull || (poked && !offline);
        try {
            if (!store)
                store = std::make_unique<records::SqliteStore>(recordsPath_);
            state.unsent = store->unsentCount();
            if (!due) {
                publish(state);
                continue;
            }
            publish(state);
            server_->connect();
            if (roster) {
                roster = false;
                answerRoster({true, server_->roster(), {}});
            }
            for (auto batch = store->unsent(timing_.chunk); !batch.empty(); batch = store->unsent(timing_.chunk)) {
                server_->send(batch);
                std::vector<std::string> uids;
                uids.reserve(batch.size());
                for (const auto& session : batch)
                    uids.push_back(session.uid);
                store->markSent(uids);
                state = {Link::Online, store->unsentCount(), {}};
                publish(state);
            }
            if (pull) {
                const auto sessions = server_->pull(*pull);
                store->mergePulled(*pull, sessions);
                pull.reset();
            }
            state = {Link::Online, store->unsentCount(), {}};
            publish(state);
            retry = timing_.firstRetry;
            next = Clock::now() + timing_.poll;
        } catch (const ServerError& error) {
            server_->disconnect();
            if (roster) {
                roster = false;
                answerRoster({false, {}, error.what()});
            }
            const bool refused = refusal(error.kind);
            failed(refused ? Link::Refused : Link::Offline, error.what(), refused ? timing_.longestRetry : retry);
            publish(state);
        } catch (const records::StoreError& error) {
            // The local file's trouble: the windows report it too. A pull
            // that cannot be kept is dropped, not tried forever.
            pull.reset();
            if (roster) {
                roster = false;
                answerRoster({false, {}, error.what()});
            }
            failed(state.link, error.what(), retry);
            publish(state);
        }
    }
}

} // namespace kousuan::school
