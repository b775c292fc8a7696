/*
 * Brings up a PostgreSQL configured by the kousuan-server tool and keeps what clients need to
 * reach it: the parsed room file, its path on disk and the pupil ids. The constructor's steps
 * depend on one another: restart with the wanted settings, setup, one class per roster file, the
 * room file, then the ids. A failing step throws, so a constructed object has them all. kill() and
 * start() work on the same data directory and port, so the room file stays valid across a restart.
 */
#include "room_cluster.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace room {

namespace {

// The mode counts only when the open creates the file; an existing one is truncated and keeps its
// permissions. A short write is reported as a failure, not continued.
void writeFile(const std::string& path, const std::string& text, mode_t mode)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot write " + path);
}

} // namespace

Server::Server(ServerOptions options) : options_(std::move(options))
{
    // The harness starts it on loopback without fsync; from here on it runs
    // as the measurement wants, on the same port.
    cluster_.stop();
    start();
    auto run = [&](const std::vector<std::string>& args) {
        const auto result = tool(args);
        if (result.exitCode != 0)
            throw std::runtime_error("kousuan-server " + args[0] + " failed: " + result.out + result.err);
        return result;
    };
    run({"setup", "--name", options_.address});
    // Sixty pupils give class 1 with 学生1 to 学生40 and class 2 with 学生41 to 学生60; std::min cuts the
    // last roster short.
    for (int first = 0, number = 1; first < options_.pupils; first += kClassSize, ++number) {
        std::string roster = "姓名\n";
        for (int n = first; n < std::min(options_.pupils, first + kClassSize); ++n)
            roster += "学生" + std::to_string(n + 1) + "\n";
        const std::string path = cluster_.scratchDir() + "/class-" + std::to_string(number) + ".csv";
        writeFile(path, roster, 0644);
        run({"class", "一年级" + std::to_string(number) + "班", "--roster", path});
    }
    room_ = parseRoomFile(run({"room-file", "--name", options_.address}).out);
    roomFilePath_ = cluster_.scratchDir() + "/room.ini";
    writeFile(roomFilePath_, room_.text, 0600);
    // Ordered by id, so callers can pick by position: runStorm gives its i-th client the i-th id.
    for (const auto& row : sql("SELECT id FROM kousuan.pupils ORDER BY id").rows)
        pupils_.push_back(std::stoll(row[0].value_or("0")));
}

void Server::kill()
{
    cluster_.kill();
    // As the harness removes the pid file: a killed postmaster not yet
    // reaped still answers for the pid its socket's lock file names.
    std::error_code error;
    std::filesystem::remove(cluster_.socketDir() + "/.s.PGSQL." + std::to_string(cluster_.port()) + ".lock", error);
}

void Server::start()
{
    // The command is built from the outside in: launcher, setpriv, pg_ctl. The launcher thus keeps
    // the caller's rights, and only what follows setpriv runs as the cluster's user; PostgreSQL
    // refuses to start as root.
    std::vector<std::string> argv = options_.launcher;
    if (const std::string user = pgtest::clusterUser(); !user.empty())
        argv.insert(argv.end(), {"setpriv", "--reuid=" + user, "--regid=" + user, "--init-groups", "--"});
    // This is a single argument, which pg_ctl passes on to the server as its options.
    // track_commit_timestamp can only be set at server start, so it belongs here.
    const std::string settings = "-p " + std::to_string(cluster_.port()) + " -k " + cluster_.socketDir()
                                 + " -c listen_addresses=" + options_.address
                                 + " -c fsync=" + (options_.durable ? "on" : "off")
                                 + " -c track_commit_timestamp=on"
                                 + " -c max_connections=" + std::to_string(options_.maxConnections);
    argv.insert(argv.end(), {cluster_.binDir() + "/pg_ctl", "start", "-D", cluster_.dataDir(), "-o", settings, "-l",
                             cluster_.logPath(), "-w", "-t", "60"});
    const auto started = pgtest::runProgram(argv);
    if (started.exitCode != 0)
        throw std::runtime_error("pg_ctl start failed: " + started.out + started.err + "\n" + cluster_.log());
}

pgtest::RunResult Server::tool(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{options_.kousuanServer};
    argv.insert(argv.end(), args.begin(), args.end());
    return pgtest::runProgram(argv, cluster_.superuserEnv(), {}, true);
}

pgtest::SqlResult Server::sql(const std::string& statement, const std::vector<std::optional<std::string>>& params)
{
    auto result = pgtest::execOnce(cluster_.superuserParams("kousuan"), statement, params);
    if (!result.ok)
        throw std::runtime_error(statement + ": " + result.error);
    return result;
}

std::string Server::version()
{
    return sql("SHOW server_version").value();
}

} // namespace room
