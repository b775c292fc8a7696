#include "school/sender.h"

#include "records/sqlitestore.h"

#include <algorithm>
#include <set>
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

std::vector<OutgoingSession> Sender::unsent(records::Store& store, const std::set<std::string>& rejected) const
{
    auto batch = store.unsent(timing_.chunk + static_cast<int>(rejected.size()));
    std::erase_if(batch, [&](const OutgoingSession& s) { return rejected.count(s.uid) > 0; });
    if (batch.size() > static_cast<std::size_t>(timing_.chunk))
        batch.resize(static_cast<std::size_t>(timing_.chunk));
    return batch;
}

// A chunk the server refuses is sent again one session at a time, to keep
// back only the sessions it refuses.
void Sender::sendChunk(records::Store& store, const std::vector<OutgoingSession>& batch,
                       std::set<std::string>& rejected, std::string& rejection)
{
    auto sent = [&](const std::vector<OutgoingSession>& sessions) {
        std::vector<std::string> uids;
        uids.reserve(sessions.size());
        for (const auto& session : sessions)
            uids.push_back(session.uid);
        store.markSent(uids);
    };
    try {
        server_->send(batch);
        sent(batch);
        return;
    } catch (const ServerError& error) {
        if (error.kind != ServerError::Kind::Rejected)
            throw;
    }
    for (const auto& session : batch) {
        server_->connect();
        try {
            server_->send({session});
            sent({session});
        } catch (const ServerError& error) {
            if (error.kind != ServerError::Kind::Rejected)
                throw;
            rejected.insert(session.uid);
            rejection = error.what();
        }
    }
}

void Sender::run()
{
    std::unique_ptr<records::SqliteStore> store;
    SyncState state; // Connecting
    auto retry = timing_.firstRetry;
    auto next = Clock::now();
    bool roster = false;
    std::optional<std::int64_t> pull;
    // Sessions the server refused, kept back until the program starts again
    // (the cause may be mended by then), so that they do not hold up the rest.
    std::set<std::string> rejected;
    std::string rejection;

    // A round that failed: a roster asked for is answered with why, and the
    // next round waits.
    auto failed = [&](Link link, const std::string& problem, std::chrono::milliseconds wait) {
        if (roster) {
            roster = false;
            answerRoster({false, {}, problem});
        }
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
            for (auto batch = unsent(*store, rejected); !batch.empty(); batch = unsent(*store, rejected)) {
                sendChunk(*store, batch, rejected, rejection);
                state = {Link::Online, store->unsentCount(), rejection};
                publish(state);
            }
            if (pull) {
                const auto sessions = server_->pull(*pull);
                store->mergePulled(*pull, sessions);
                pull.reset();
            }
            state = {Link::Online, store->unsentCount(), rejection};
            publish(state);
            retry = timing_.firstRetry;
            next = Clock::now() + timing_.poll;
        } catch (const ServerError& error) {
            server_->disconnect();
            const bool refused = refusal(error.kind);
            failed(refused ? Link::Refused : Link::Offline, error.what(), refused ? timing_.longestRetry : retry);
            publish(state);
        } catch (const records::StoreError& error) {
            // The local file's trouble: the windows report it too. A pull
            // that cannot be kept is dropped, not tried forever.
            pull.reset();
            failed(state.link, error.what(), retry);
            publish(state);
        } catch (const std::exception& error) {
            // Anything else (an answer this build cannot read): the thread
            // lives on and tries again later.
            server_->disconnect();
            failed(Link::Offline, error.what(), retry);
            publish(state);
        }
    }
}

} // namespace kousuan::school
