// The sender against a hand-written server that records what it got, fails
// on demand and can lose the answer to a committed send.
#include "records/sqlitestore.h"
#include "school/sender.h"
#include "schooltest.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

namespace {

using namespace kousuan;
using namespace kousuan::school;
using records::SqliteStore;
using Link = SyncState::Link;
using Kind = ServerError::Kind;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kHost[] = "fake.school.lan";

// What the fake server holds and how it is to misbehave; shared with the
// test, since the sender owns the server.
struct World {
    // Guards the fields below while a sender runs, as its calls come from another thread. Tests
    // fill the fields without it only before start().
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, OutgoingSession> stored; // by uid, once each
    std::vector<std::size_t> commits;               // each committed batch's size
    std::vector<Clock::time_point> connects;
    std::deque<Kind> connectFailures; // each connect takes the next
    int sendFailures = 0;             // sends that fail before committing
    int lostAnswers = 0;              // sends that commit, then fail
    std::set<std::string> refuse;     // sessions whose batch the server refuses whole
    bool hangConnect = false;         // a connect waits until interrupted
    // Stays true once set, so an interrupt that comes just before the wait in connect() is not
    // lost.
    bool interrupted = false;
    std::vector<RosterClass> roster;
    std::map<std::int64_t, std::vector<OutgoingSession>> history;

    // The predicate runs with the mutex held: it may read the fields but must not lock again.
    // False means test::kPatience ran out.
    template <typename Pred>
    bool waitFor(Pred pred)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, test::kPatience, pred);
    }
};

class FakeServer : public SchoolServer {
public:
    explicit FakeServer(std::shared_ptr<World> world) : world_(std::move(world)) {}

    void connect() override
    {
        std::unique_lock lock(world_->mutex);
        // Noted before any failure is thrown, so failed tries count too and the gaps between them
        // can be measured.
        world_->connects.push_back(Clock::now());
        world_->changed.notify_all();
        if (world_->hangConnect) {
            // The wait lets go of the mutex, which interrupt() needs in order to set the flag.
            world_->changed.wait(lock, [&] { return world_->interrupted; });
            throw ServerError(Kind::Unreachable, kHost, "interrupted");
        }
        if (!world_->connectFailures.empty()) {
            const Kind kind = world_->connectFailures.front();
            world_->connectFailures.pop_front();
            throw ServerError(kind, kHost, "as told");
        }
    }
    void disconnect() override {}
    std::vector<RosterClass> roster() override
    {
        std::lock_guard lock(world_->mutex);
        return world_->roster;
    }
    void send(const std::vector<OutgoingSession>& batch) override
    {
        std::lock_guard lock(world_->mutex);
        if (world_->sendFailures > 0) {
            --world_->sendFailures;
            throw ServerError(Kind::Unreachable, kHost, "cut before the commit");
        }
        // The whole batch is checked before anything is stored, so a refusal leaves no part of it
        // behind, as a rolled back transaction would.
        for (const auto& session : batch)
            if (world_->refuse.count(session.uid))
                throw ServerError(Kind::Rejected, kHost, "a pupil it does not have");
        // emplace keeps the entry already there, so a session sent twice is stored once, while
        // commits still shows both sends.
        for (const auto& session : batch)
            world_->stored.emplace(session.uid, session);
        world_->commits.push_back(batch.size());
        world_->changed.notify_all();
        // Thrown after the batch is stored and logged: the sender sees a failure although the
        // server has the sessions.
        if (world_->lostAnswers > 0) {
            --world_->lostAnswers;
            throw ServerError(Kind::Unreachable, kHost, "cut after the commit");
        }
    }
    std::vector<OutgoingSession> pull(std::int64_t rosterId) override
    {
        std::lock_guard lock(world_->mutex);
        // A pupil without history gets an empty list, not an error.
        return world_->history[rosterId];
    }
    void interrupt() override
    {
        std::lock_guard lock(world_->mutex);
        world_->interrupted = true;
        world_->changed.notify_all();
    }

private:
    std::shared_ptr<World> world_;
};

// The text a state should carry for this kind of failure. It is built with an empty detail while
// the fake throws with one, so the tests match only if the detail stays out of the published text.
std::string problem(Kind kind)
{
    return ServerError(kind, kHost, "").what();
}

class SenderTest : public test::RecordsDir {
protected:
    // The callbacks point into states and rosters, so the sender must go before the fixture does;
    // a test's local unique_ptr sees to that. The fake shares the world of this moment, and
    // replacing world later affects only senders started afterwards.
    std::unique_ptr<Sender> start(SenderTiming timing = fast())
    {
        return std::make_unique<Sender>(path, std::make_unique<FakeServer>(world), states.callback(),
                                        rosters.callback(), timing);
    }
    // Waits between tries start at 10 ms and stop growing at 40 ms, and a batch holds at most 500
    // sessions.
    static SenderTiming fast() { return {milliseconds(10), milliseconds(40), std::chrono::hours(1), 500}; }

    std::shared_ptr<World> world = std::make_shared<World>();
    test::States states;
    test::Answers rosters;
};

TEST_F(SenderTest, SendsTheUnsentInChunksAndMarksThemOnlyOnceCommitted)
{
    SqliteStore store(path);
    store.addRosterPupil("小红", 5);
    store.addPupil("typed here");
    store.batch([&] {
        for (int n = 0; n < 1200; ++n)
            store.record("小红", test::worksheet(n, 3));
        // This pupil has no roster id, so the unsent count starts at 1200 and not 1201.
        store.record("typed here", test::worksheet(0, 3));
    });
    world->sendFailures = 1;
    auto sender = start();
    ASSERT_TRUE(states.waitFor({Link::Online, 0, ""}));
    // The failed send leaves the count at 1200. The batches of 500, 500 and 200 then bring it to
    // 700, 200 and 0.
    EXPECT_EQ((std::vector<SyncState>{{Link::Connecting, 1200, ""},
                                      {Link::Offline, 1200, problem(Kind::Unreachable)},
                                      {Link::Online, 700, ""},
                                      {Link::Online, 200, ""},
                                      {Link::Online, 0, ""}}),
              states.seen())
        << "nothing marked by the failed send; each state once";
    {
        std::lock_guard lock(world->mutex);
        EXPECT_EQ((std::vector<std::size_t>{500, 500, 200}), world->commits);
        EXPECT_EQ(1200u, world->stored.size()) << "the typed pupil's record stays here";
        for (const auto& [uid, session] : world->stored)
            EXPECT_EQ(5, session.rosterId);
    }
    EXPECT_EQ(0, store.unsentCount());

    store.record("小红", test::worksheet(2000, 3));
    sender->poke();
    ASSERT_TRUE(world->waitFor([&] { return world->stored.size() == 1201; }));
    // The fake stores a session before the sender can mark it, so the mark may come a little after
    // the wait above ends.
    ASSERT_TRUE(test::eventually([&] { return store.unsentCount() == 0; }));
}

TEST_F(SenderTest, ASessionWhoseAnswerWasLostIsSentAgainAndMarked)
{
    SqliteStore store(path);
    store.addRosterPupil("小红", 5);
    for (int n = 0; n < 3; ++n)
        store.record("小红", test::worksheet(n, 3));
    world->lostAnswers = 1;
    auto sender = start();
    ASSERT_TRUE(states.waitFor({Link::Online, 0, ""}));
    std::lock_guard lock(world->mutex);
    // The first send stores all three and then throws; the second brings the same uids, which the
    // fake drops as already stored.
    EXPECT_EQ((std::vector<std::size_t>{3, 3}), world->commits) << "sent again, as it was never marked";
    EXPECT_EQ(3u, world->stored.size());
    EXPECT_EQ(0, store.unsentCount());
}

// A session the server refuses (a pupil it no longer has) holds up neither
// the rest of its chunk nor the records after it; it stays here, counted.
TEST_F(SenderTest, ASessionTheServerRefusesIsKeptBackAndTheRestGoOn)
{
    SqliteStore store(path);
    store.addRosterPupil("小红", 5);
    for (int n = 0; n < 5; ++n)
        store.record("小红", test::worksheet(n, 3));
    // Read before the sender starts, to learn the uid of the second session, which the server will
    // refuse.
    const auto outbox = store.unsent(10);
    world->refuse = {outbox[1].uid};
    auto sender = start();
    // The link is still Online: a refused session shows as a problem with one left unsent, not as
    // a lost connection.
    ASSERT_TRUE(states.waitFor({Link::Online, 1, problem(Kind::Rejected)}));
    {
        std::lock_guard lock(world->mutex);
        EXPECT_EQ(4u, world->stored.size());
        EXPECT_EQ(0u, world->stored.count(outbox[1].uid));
        // The batch of five throws before it is logged, so only the four single sends that
        // succeeded appear.
        EXPECT_EQ((std::vector<std::size_t>{1, 1, 1, 1}), world->commits) << "the refused chunk, one by one";
    }
    store.record("小红", test::worksheet(9, 3));
    sender->poke();
    ASSERT_TRUE(world->waitFor([&] { return world->stored.size() == 5; }));
    // Five are stored now, the four from before and the new one; the one still unsent must be the
    // refused session.
    ASSERT_TRUE(test::eventually([&] { return store.unsentCount() == 1; }));
    EXPECT_EQ(outbox[1].uid, store.unsent(10).at(0).uid);
}

// 10 ms doubling to 40: the gaps between tries are at least 10, 20, 40, 40.
TEST_F(SenderTest, BacksOffWhileTheServerIsAwayAndCatchesUp)
{
    SqliteStore store(path);
    store.addRosterPupil("小红", 5);
    store.record("小红", test::worksheet(1, 3));
    // Each connect takes one failure, so the fifth finds the queue empty and succeeds.
    world->connectFailures = {Kind::Unreachable, Kind::Unreachable, Kind::Other, Kind::Unreachable};
    auto sender = start();
    ASSERT_TRUE(states.waitFor({Link::Online, 0, ""}));
    // The first two failures give equal states, which are published once: four failures show as
    // three Offline states.
    EXPECT_EQ((std::vector<SyncState>{{Link::Connecting, 1, ""},
                                      {Link::Offline, 1, problem(Kind::Unreachable)},
                                      {Link::Offline, 1, problem(Kind::Other)},
                                      {Link::Offline, 1, problem(Kind::Unreachable)},
                                      {Link::Online, 0, ""}}),
              states.seen());
    std::lock_guard lock(world->mutex);
    ASSERT_EQ(5u, world->connects.size());
    // Only lower bounds are checked, as a busy machine may stretch a gap but must not shorten it.
    const milliseconds least[] = {milliseconds(10), milliseconds(20), milliseconds(40), milliseconds(40)};
    for (std::size_t i = 0; i < std::size(least); ++i)
        EXPECT_GE(world->connects[i + 1] - world->connects[i], least[i]) << "gap " << i;
    EXPECT_EQ(1u, world->stored.size());
}

// A new record while the server is away only counts; a pupil chosen tries
// at once, and brings the pupil's history into the file.
TEST_F(SenderTest, WhileOfflineARecordCountsAndAPullTriesAtOnce)
{
    std::vector<OutgoingSession> history;
    {
        // A second records file plays another computer. Its outbox supplies sessions with uids of
        // their own, which the fake hands out as the pupil's history.
        SqliteStore elsewhere(dir + "/elsewhere.sqlite");
        elsewhere.addRosterPupil("小红", 5);
        elsewhere.record("小红", test::worksheet(1, 4));
        elsewhere.record("小红", test::worksheet(2, 4));
        history = elsewhere.unsent(10);
    }
    world->history[5] = history;
    SqliteStore store(path);
    store.addRosterPupil("小红", 5);
    world->connectFailures = {Kind::Unreachable};
    // With waits of an hour no retry falls due within the test, so a second connect can come only
    // from the pull.
    auto sender = start({std::chrono::hours(1), std::chrono::hours(1), std::chrono::hours(1), 500});
    ASSERT_TRUE(states.waitFor({Link::Offline, 0, problem(Kind::Unreachable)}));
    store.record("小红", test::worksheet(3, 4));
    sender->poke();
    // The count of 1 shows that the poke has been dealt with; checking the connects any earlier
    // would prove nothing.
    ASSERT_TRUE(states.waitFor({Link::Offline, 1, problem(Kind::Unreachable)}));
    {
        std::lock_guard lock(world->mutex);
        EXPECT_EQ(1u, world->connects.size()) << "no try for a record while offline";
    }
    sender->pull(5);
    // The connection made for the pull also carries the waiting record, so the count falls from 1
    // to 0.
    ASSERT_TRUE(states.waitFor({Link::Online, 0, ""}));
    // Two sessions pulled and one recorded here make 3, and at 4 rows each they give the 12
    // answers below.
    ASSERT_TRUE(test::eventually([&] { return store.exportRows("小红").size() == 3; }));
    EXPECT_EQ(12u, store.factAnswers("小红").size());
    EXPECT_EQ(0, store.unsentCount()) << "pulled sessions are marked sent";
}

TEST_F(SenderTest, ARefusalOrAFailureShowsItsKindAndSendsNothing)
{
    const struct {
        Kind kind;
        Link link;
    } rows[] = {
        {Kind::Certificate, Link::Refused}, {Kind::Login, Link::Refused}, {Kind::Newer, Link::Refused},
        {Kind::Unreachable, Link::Offline}, {Kind::Other, Link::Offline},
    };
    {
        // One record, written once and the store closed again, serves all the rounds below, since
        // none of them may send it.
        SqliteStore store(path);
        store.addRosterPupil("小红", 5);
        store.record("小红", test::worksheet(1, 3));
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(problem(row.kind));
        // Each round gets a fresh world and an empty list of states, so nothing from the round
        // before can satisfy its checks. The earlier sender was destroyed when its round ended.
        world = std::make_shared<World>();
        states.clear();
        world->connectFailures = {row.kind};
        // The hour's wait keeps a second try, which would succeed and send the record, out of the
        // round.
        auto sender = start({std::chrono::hours(1), std::chrono::hours(1), std::chrono::hours(1), 500});
        ASSERT_TRUE(states.waitFor({row.link, 1, problem(row.kind)}));
        // Stopped first, because the next line reads the stored sessions without the mutex.
        sender->stop();
        EXPECT_TRUE(world->stored.empty());
        EXPECT_EQ(1, SqliteStore(path).unsentCount());
    }
    EXPECT_NE(std::string::npos, problem(Kind::Certificate).find(kHost));
}

// The fake's connect ends only when interrupted: a stop that did not
// interrupt it would never return.
TEST_F(SenderTest, StopEndsAConnectInProgressAndNoStateFollows)
{
    world->hangConnect = true;
    auto sender = start();
    // Makes sure the connect has begun, so that the stop meets one in progress.
    ASSERT_TRUE(world->waitFor([&] { return !world->connects.empty(); }));
    sender->stop();
    EXPECT_EQ((std::vector<SyncState>{{Link::Connecting, 0, ""}}), states.seen()) << "no Offline after the stop";
    sender.reset(); // a second stop, from the destructor, is harmless
}

TEST_F(SenderTest, TheRosterComesThroughTheCallbackOrSaysWhyNot)
{
    world->roster = {{1, "一年级1班", {{11, "小红"}, {12, "李雷"}}}, {2, "一年级2班", {}}};
    auto sender = start();
    // The first connection must be over before a failure is queued further down, or it would take
    // that failure itself.
    ASSERT_TRUE(states.waitFor({Link::Online, 0, ""}));
    sender->fetchRoster();
    const auto answer = rosters.next();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    ASSERT_EQ(2u, answer->classes.size());
    EXPECT_EQ("一年级1班", answer->classes[0].name);
    ASSERT_EQ(2u, answer->classes[0].pupils.size());
    EXPECT_EQ((std::pair<std::int64_t, std::string>{12, "李雷"}),
              std::pair(answer->classes[0].pupils[1].id, answer->classes[0].pupils[1].name));

    {
        std::lock_guard lock(world->mutex);
        // Only a new connect takes this failure, so the second fetch meets it only if the sender
        // connects afresh for it.
        world->connectFailures = {Kind::Login};
    }
    sender->fetchRoster();
    const auto refused = rosters.next();
    ASSERT_TRUE(refused);
    // A failed fetch still answers through the callback, with ok false and the reason, so the one
    // who asked is not left waiting.
    EXPECT_FALSE(refused->ok);
    EXPECT_EQ(problem(Kind::Login), refused->problem);
}

} // namespace
