/*
 * Runs many client processes against one fresh server and compares what they recorded with what
 * the server holds. runStorm spawns a client per pupil, then polls until all have been reaped,
 * restarting the server once on the way if asked. Only then does it read the clients' files and
 * output, so nothing is still being written. The comparison goes by uid, first over the server's
 * sessions and then over the local ones, and so finds extra, differing and missing records.
 */
#include "room_storm.h"

#include "room_cluster.h"
#include "room_records.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace room {

namespace {

using Clock = std::chrono::steady_clock;
// The pause between two passes over the clients; it bounds how late an exit is noticed and how
// often the server is asked for its count.
constexpr auto kPoll = std::chrono::milliseconds(20);

// A file that cannot be opened reads as an empty string, so a client that left no output needs no
// special case.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts args[0], which must be a path since execv does not search PATH, with its output and
// errors sent to the two files. The caller has to reap the returned pid.
pid_t spawn(const std::vector<std::string>& args, const std::string& out, const std::string& err)
{
    // The pointers borrow from args, which outlives the exec. The array is built before the fork,
    // so the child has nothing left to allocate.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    // The child leaves by _exit, which skips the parent's exit handlers and buffered output; a
    // failed exec shows up as status 127.
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

} // namespace

// Relies on latencyMs being sorted, which runStorm does last. With 60 values, q = 0.5 gives rank
// 30 and index 29; q = 0 is lifted to rank 1.
double StormReport::quantile(double q) const
{
    if (latencyMs.empty())
        return 0;
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(latencyMs.size())));
    return latencyMs[std::clamp<std::size_t>(rank, 1, latencyMs.size()) - 1];
}

StormReport runStorm(const StormOptions& o)
{
    ServerOptions serverOptions;
    serverOptions.kousuanServer = o.kousuanServer;
    serverOptions.pupils = o.clients;
    serverOptions.durable = o.durable;
    Server server(serverOptions);
    StormReport report;
    report.serverVersion = server.version();
    const std::string dir = server.cluster().scratchDir();

    // A pid other than 0 means the process is not yet reaped. The status stays -1 for a client
    // ended by a signal.
    struct Client {
        pid_t pid = 0;
        std::string out, err;
        int status = -1;
    };
    std::vector<Client> clients(static_cast<std::size_t>(o.clients));
    const auto started = Clock::now();
    const auto deadline = started + std::chrono::seconds(o.timeoutS);
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const std::string name = dir + "/client-" + std::to_string(i);
        clients[i].out = name + ".out";
        clients[i].err = name + ".err";
        // Each client gets a pupil, records file and seed of its own. Its own timeout is nine
        // tenths of the storm's, 270 s of 300, so it can give up and report before the SIGKILL at
        // the deadline.
        clients[i].pid = spawn({o.roomClient, "--room", server.roomFilePath(), "--records", name + ".sqlite",
                                "--pupils", std::to_string(server.pupils()[i]), "--sheets", std::to_string(o.sheets),
                                "--games", std::to_string(o.games), "--pace-ms", std::to_string(o.paceMs),
                                "--seed", std::to_string(i + 1), "--computer", "机房-" + std::to_string(i + 1),
                                "--timeout-s", std::to_string(std::max(1, o.timeoutS * 9 / 10))},
                               clients[i].out, clients[i].err);
    }

    const std::size_t expected = clients.size() * static_cast<std::size_t>(o.sheets + o.games);
    // Starts as true when no kill is wanted, which turns the kill branch below off.
    bool killed = !o.killServer;
    std::size_t running = clients.size();
    while (running > 0) {
        for (auto& client : clients) {
            if (client.pid == 0)
                continue;
            int status = 0;
            // WNOHANG returns 0 for a client still running. Once reaped, its pid is zeroed,
            // because the system may give that number to another process.
            if (::waitpid(client.pid, &status, WNOHANG) == client.pid) {
                client.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                client.pid = 0;
                --running;
            } else if (Clock::now() > deadline) {
                ::kill(client.pid, SIGKILL);
            }
        }
        if (!killed && running > 0) {
            report.killedAt = std::stoul(server.sql("SELECT count(*) FROM kousuan.sessions").value());
            // With 60 clients of 10 records, 600 are expected and the kill comes at 200.
            // Multiplying avoids the rounding of a division by 3.
            if (report.killedAt * 3 >= expected) {
                server.kill();
                std::this_thread::sleep_for(std::chrono::milliseconds(o.downMs));
                server.start();
                killed = true;
            }
        }
        if (running > 0)
            std::this_thread::sleep_for(kPoll);
    }
    report.seconds = std::chrono::duration<double>(Clock::now() - started).count();

    std::map<std::string, int> written; // uid -> answers
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const auto& client = clients[i];
        if (readAll(client.err).find("no commit times") != std::string::npos)
            ++report.clientsWithoutCommitTimes;
        if (client.status == 0)
            ++report.clientsOk;
        else
            report.clientErrors += "client " + std::to_string(i) + " (status " + std::to_string(client.status)
                                   + "): " + readAll(client.err);
        // What it wrote, from its file: a client that failed may have printed nothing.
        for (const auto& [uid, session] : localSessions(dir + "/client-" + std::to_string(i) + ".sqlite"))
            written[uid] = session.answers;
        std::istringstream lines(readAll(client.out));
        std::string uid;
        long long writeMs = 0, commitMs = 0, latency = 0;
        int answers = 0;
        // Each line has five fields, of which only the latency is kept; the first line that does
        // not fit ends the loop.
        while (lines >> uid >> writeMs >> commitMs >> latency >> answers)
            report.latencyMs.push_back(static_cast<double>(latency));
    }
    report.written = written.size();
    if (report.clientsOk < o.clients) {
        constexpr std::size_t kLogTail = 4000;
        const std::string log = server.cluster().log();
        report.serverLog = log.substr(log.size() > kLogTail ? log.size() - kLogTail : 0);
    }
    std::sort(report.latencyMs.begin(), report.latencyMs.end());

    // The plain and the distinct count differ if an id is stored twice, which the grouped query
    // below would hide.
    report.onServer = std::stoul(server.sql("SELECT count(*) FROM kousuan.sessions").value());
    report.distinctOnServer = std::stoul(server.sql("SELECT count(DISTINCT id) FROM kousuan.sessions").value());
    std::set<std::string> seen;
    // The LEFT JOIN keeps sessions without answers, and count(a.seq) makes them 0 because it skips
    // NULL. Uids are compared as text, so the clients' must have PostgreSQL's form: lower case
    // with hyphens.
    for (const auto& row : server.sql("SELECT s.id::text, count(a.seq) FROM kousuan.sessions s"
                                      " LEFT JOIN kousuan.answers a ON a.session = s.id GROUP BY s.id")
                               .rows) {
        const std::string uid = row[0].value_or("");
        seen.insert(uid);
        const auto at = written.find(uid);
        if (at == written.end())
            ++report.extra;
        else if (at->second != std::stoi(row[1].value_or("-1")))
            ++report.answerMismatches;
    }
    for (const auto& entry : written)
        if (!seen.count(entry.first))
            report.missing.push_back(entry.first);
    return report;
}

} // namespace room
