// The network between a pupil computer and the school server cut and
// mended: the server in a network namespace of the test's own, reached over
// a veth pair; the sender on this side. While the link is down, records are
// written here, the sender says Offline within seconds (TCP keepalive and
// tcp_user_timeout, not the kernel's quarter of an hour), nothing is lost;
// once it is up again every record arrives, once.
#include "room_cluster.h"
#include "room_records.h"
#include "schooltest.h"

#include "records/sqlitestore.h"
#include "school/pgserver.h"
#include "school/roommodule.h"
#include "school/sender.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

using kousuan::school::SyncState;
using Link = SyncState::Link;

namespace {

constexpr int kSubnets = 16384; // /30s in 10.77.0.0/16
constexpr int kRecordsEach = 5;

pgtest::RunResult ip(std::vector<std::string> args)
{
    args.insert(args.begin(), "ip");
    return pgtest::runProgram(args);
}

constexpr char kPrefix[] = "kousuan-nc-";

// What a run killed before its end (a CTest timeout) left: namespaces whose
// pid is gone. Their pairs go with them.
void removeLeftovers()
{
    std::istringstream names(ip({"netns", "list"}).out);
    for (std::string line; std::getline(names, line);) {
        const std::string name = line.substr(0, line.find(' '));
        if (name.rfind(kPrefix, 0) != 0)
            continue;
        const std::string pid = name.substr(std::strlen(kPrefix));
        if (!pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos
            && ::kill(std::stoi(pid), 0) != 0 && errno == ESRCH)
            ip({"netns", "del", name});
    }
}

// A namespace and a veth pair named after the test's pid, so that parallel
// runs do not meet; removed at the end whatever happened.
class Namespace {
public:
    Namespace()
        : name_(kPrefix + std::to_string(::getpid())), outside_("kncH" + std::to_string(::getpid())),
          inside_("kncN" + std::to_string(::getpid()))
    {
        const int subnet = ::getpid() % kSubnets;
        const std::string prefix = "10.77." + std::to_string(subnet / 64) + ".";
        serverAddress_ = prefix + std::to_string(subnet % 64 * 4 + 1);
        hostAddress_ = prefix + std::to_string(subnet % 64 * 4 + 2);
        const auto added = ip({"netns", "add", name_});
        made_ = added.exitCode == 0;
        problem_ = added.err;
    }
    ~Namespace()
    {
        if (!made_)
            return;
        ip({"netns", "del", name_}); // takes its end of the pair, and so the pair, with it
        ip({"link", "del", outside_});
    }

    bool made() const { return made_; }
    const std::string& problem() const { return problem_; }
    const std::string& name() const { return name_; }
    const std::string& serverAddress() const { return serverAddress_; }
    std::vector<std::string> exec() const { return {"ip", "netns", "exec", name_}; }

    /// The pair, its addresses, and both ends up; "" or what failed.
    std::string connect()
    {
        const std::vector<std::vector<std::string>> steps{
            {"link", "add", outside_, "type", "veth", "peer", "name", inside_},
            {"link", "set", inside_, "netns", name_},
            {"addr", "add", hostAddress_ + "/30", "dev", outside_},
            {"link", "set", outside_, "up"},
            {"-n", name_, "addr", "add", serverAddress_ + "/30", "dev", inside_},
            {"-n", name_, "link", "set", inside_, "up"},
            {"-n", name_, "link", "set", "lo", "up"},
        };
        for (const auto& step : steps) {
            const auto result = ip(step);
            if (result.exitCode != 0)
                return "ip " + step[0] + " " + step[1] + ": " + result.err;
        }
        return {};
    }
    /// The server's end of the cable, as if pulled out at the server.
    bool setServerLink(bool up) { return ip({"-n", name_, "link", "set", inside_, up ? "up" : "down"}).exitCode == 0; }

private:
    std::string name_, outside_, inside_;
    std::string serverAddress_, hostAddress_;
    bool made_ = false;
    std::string problem_;
};

std::string lastProblem(test::States& states)
{
    const auto seen = states.seen();
    return seen.empty() ? "no state yet" : seen.back().problem;
}

class NetworkCut : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: it makes a network namespace and a veth pair";
        removeLeftovers();
        ns = std::make_unique<Namespace>();
        if (!ns->made())
            GTEST_SKIP() << "no network namespace could be made here: " << ns->problem();
        const std::string why = ns->connect();
        ASSERT_EQ(why, "");
        room::ServerOptions options;
        options.address = ns->serverAddress();
        options.launcher = ns->exec();
        options.pupils = 1;
        options.kousuanServer = KOUSUAN_SERVER;
        server = std::make_unique<room::Server>(options);
    }
    void TearDown() override
    {
        server.reset(); // the server before its namespace
        ns.reset();
    }

    kousuan::school::PgConfig config() const
    {
        const auto& room = server->room();
        const std::string caFile = server->cluster().scratchDir() + "/ca.pem";
        std::ofstream(caFile) << kousuan::school::caPem(room.ca);
        return {room.host, room.port, room.database, room.user, room.password, caFile, "机房-cut"};
    }
    std::string logTail() const
    {
        constexpr std::size_t kTail = 3000;
        const std::string log = server->cluster().log();
        return log.substr(log.size() > kTail ? log.size() - kTail : 0);
    }
    std::size_t onServer() { return std::stoul(server->sql("SELECT count(*) FROM kousuan.sessions").value()); }

    std::unique_ptr<Namespace> ns;
    std::unique_ptr<room::Server> server;
};

TEST_F(NetworkCut, RecordsWaitHereWhileTheLinkIsDownAndArriveOnceWhenItIsBack)
{
    const std::string path = server->cluster().scratchDir() + "/records.sqlite";
    kousuan::records::SqliteStore store(path);
    store.addRosterPupil("小明", server->pupils().at(0));
    test::States states;
    // Quick retries, so that the mended link is found soon; noticing the
    // cut is the connection's own business.
    const kousuan::school::SenderTiming timing{std::chrono::milliseconds(200), std::chrono::milliseconds(1000),
                                               std::chrono::seconds(30), 500};
    kousuan::school::Sender sender(path, std::make_unique<kousuan::school::PgServer>(config()), states.callback(),
                                   {}, timing);
    int n = 0;
    auto write = [&] {
        for (int i = 0; i < kRecordsEach; ++i, ++n) {
            store.record("小明", test::worksheet(n, 30));
            sender.poke();
        }
    };
    // The local file says when all are committed: the sender's first state
    // may come before the first record.
    auto allSent = [&] { return test::eventually([&] { return store.unsentCount() == 0; }); };
    write();
    ASSERT_TRUE(allSent()) << lastProblem(states) << "\n" << logTail();
    ASSERT_EQ(onServer(), std::size_t{kRecordsEach});

    // Cut while connected: the next send goes into a link that answers nothing.
    ASSERT_TRUE(ns->setServerLink(false));
    states.clear();
    const auto cut = std::chrono::steady_clock::now();
    write();
    ASSERT_TRUE(states.waitForAny([](const SyncState& s) { return s.link == Link::Offline; }))
        << "no Offline within " << test::kPatience.count() << " s of a send on a cut link";
    const auto noticed = std::chrono::duration<double>(std::chrono::steady_clock::now() - cut).count();
    std::printf("the sender said Offline %.1f s after the first record on the cut link\n", noticed);
    RecordProperty("offline_after_s", std::to_string(noticed));
    write(); // more while offline
    EXPECT_EQ(store.unsentCount(), 2 * kRecordsEach);
    EXPECT_EQ(onServer(), std::size_t{kRecordsEach});

    ASSERT_TRUE(ns->setServerLink(true));
    ASSERT_TRUE(allSent()) << lastProblem(states) << "\n" << logTail();
    EXPECT_TRUE(states.waitFor({Link::Online, 0, {}}));
    sender.stop();

    const auto local = room::localSessions(path);
    ASSERT_EQ(local.size(), std::size_t{3 * kRecordsEach});
    const auto rows = server->sql("SELECT s.id::text, count(a.seq) FROM kousuan.sessions s"
                                  " LEFT JOIN kousuan.answers a ON a.session = s.id GROUP BY s.id")
                          .rows;
    EXPECT_EQ(rows.size(), local.size());
    for (const auto& row : rows) {
        const auto at = local.find(row[0].value_or(""));
        ASSERT_NE(at, local.end()) << "on the server and not written here: " << row[0].value_or("");
        EXPECT_EQ(std::to_string(at->second.answers), row[1].value_or("")) << at->first;
    }
}

} // namespace
