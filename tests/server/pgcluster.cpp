/*
 * Runs a throwaway PostgreSQL server for tests, with helpers to run programs and SQL against it.
 * The constructor makes a temporary folder, fills it through initdb and starts the server with
 * pg_ctl on a free port; the destructor stops it and deletes the folder. pg_ctl runs as a child
 * process through runProgram, under another account when the test is root. Whether the server
 * lives is read from its pid file and /proc each time. Each start picks a new port, so connection
 * parameters must be asked for again afterwards. PgSession carries SQL over libpq and returns
 * copies that outlive the connection.
 */
#include "pgcluster.h"

#include <libpq-fe.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pgtest {
namespace {

namespace fs = std::filesystem;

constexpr int kStartAttempts = 10;              // a port taken between our probe and the server's bind
constexpr auto kGoneTimeout = std::chrono::seconds(30);
constexpr auto kPollStep = std::chrono::milliseconds(10);
constexpr auto kPromptTimeout = std::chrono::seconds(30);
constexpr std::size_t kPasswordLength = 24;
constexpr const char* kPgLib = "/usr/lib/postgresql";

// A file that is missing or cannot be read gives an empty string, which alive and postmasterPid
// take for a process that is gone.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, std::string_view text, mode_t mode)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot write " + path);
}

std::string randomAlnum(std::size_t length)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    // sizeof counts the closing NUL, so the last index is 63 - 2 = 61. The distribution includes
    // both ends and favours no character.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += kAlphabet[pick(device)];
    return text;
}

// The newest installed server's programs.
std::string findBinDir()
{
    std::string best;
    int bestVersion = -1;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(kPgLib, error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        if (!fs::exists(entry.path() / "bin" / "initdb"))
            continue;
        // Compared as numbers: as text, 9 would sort after 16. The digits-only test above keeps
        // stoi away from other folder names.
        const int version = std::stoi(name);
        if (version > bestVersion) {
            bestVersion = version;
            best = (entry.path() / "bin").string();
        }
    }
    if (best.empty())
        throw std::runtime_error(std::string("no PostgreSQL server under ") + kPgLib);
    return best;
}

int freeLoopbackPort(const std::string& address)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 lets the kernel choose, and getsockname tells which it was. The port is free again
    // once the socket closes, so another program may take it before the server binds; start tries
    // again then.
    addr.sin_port = 0;
    ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    socklen_t length = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        throw std::runtime_error("no free port on " + address + ": " + why);
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Whether pid is a live process (a zombie counts as gone).
bool alive(pid_t pid)
{
    // Only ESRCH means that there is no such process; EPERM comes from a live one of another user.
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may itself hold spaces or a ')', so the last ')' is the mark: in "41
    // (a) b) S 40" the state S stands two characters after it.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return false;
    return stat[close + 2] != 'Z';
}

std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        const std::string stat = readFile(entry.path().string() + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent)
            children.push_back(std::stoi(name));
    }
    return children;
}

struct ClusterUser {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
};

// Nothing when the test does not run as root: the server then runs under the test's own user.
// PostgreSQL refuses to run as root, so root needs one of these accounts.
std::optional<ClusterUser> clusterAccount()
{
    if (::geteuid() != 0)
        return std::nullopt;
    for (const char* name : {"postgres", "nobody"}) {
        if (const passwd* pw = ::getpwnam(name))
            return ClusterUser{name, pw->pw_uid, pw->pw_gid};
    }
    throw std::runtime_error("running as root, and there is neither a postgres nor a nobody user to run the server");
}

void chownTree(const std::string& path, const ClusterUser& user)
{
    ::chown(path.c_str(), user.uid, user.gid);
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(path, error))
        ::lchown(entry.path().c_str(), user.uid, user.gid);
}

} // namespace

std::string clusterUser()
{
    const auto user = clusterAccount();
    return user ? user->name : std::string();
}

namespace {

// A command line and environment to exec: as the cluster's user when asked
// (and root), with our environment but for the PG variables, which would
// point it at another server, and with the given ones.
struct Exec {
    std::vector<std::string> args, environment;
    // These point into args and environment, so both lists must be complete before a pointer is
    // taken: a growing vector moves its strings. A copied Exec would still point into the first
    // one. All of it is built before the fork, so the child only has to change folder and exec.
    std::vector<char*> argv, envp;

    Exec(const std::vector<std::string>& command, const std::map<std::string, std::string>& env, bool asClusterUser)
    {
        if (asClusterUser) {
            if (const auto user = clusterAccount())
                args = {"setpriv", "--reuid=" + user->name, "--regid=" + user->name, "--init-groups", "--"};
        }
        args.insert(args.end(), command.begin(), command.end());
        for (char** entry = environ; *entry; ++entry) {
            if (std::strncmp(*entry, "PG", 2) != 0)
                environment.emplace_back(*entry);
        }
        for (const auto& [name, value] : env)
            environment.push_back(name + "=" + value);
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
    }

    // In the child: never returns.
    [[noreturn]] void run()
    {
        // A folder every user may enter: the server's programs look at theirs.
        if (::chdir("/") == 0)
            ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
};

int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

RunResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                     std::string_view input, bool asClusterUser)
{
    Exec exec(argv, env, asClusterUser);
    // Close-on-exec keeps the child from holding the parent's ends, above all in[1], with which it
    // would never see its own input end. The dup2 copies on 0, 1 and 2 do not carry the flag.
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        exec.run();
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);

    RunResult result;
    std::size_t written = 0;
    if (input.empty()) {
        ::close(in[1]);
        in[1] = -1;
    }
    int openPipes = 2;
    // out and err are read in the same loop, since a child blocked on a full pipe for one would
    // never finish the other. A pipe that has ended is set to -1, which poll passes over.
    while (openPipes > 0 || in[1] >= 0) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                (i == 0 ? out[0] : err[0]) = -1;
                --openPipes;
            }
        }
        // A program may exit without reading all its input: the rest is dropped, and that is no
        // error. This relies on SIGPIPE being ignored, as the PgCluster constructor sets it, so
        // that write returns -1 instead.
        if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = (fds[2].revents & POLLOUT)
                                  ? ::write(in[1], input.data() + written, input.size() - written)
                                  : -1;
            if (n > 0)
                written += static_cast<std::size_t>(n);
            if (n <= 0 || written == input.size()) {
                ::close(in[1]);
                in[1] = -1;
            }
        }
    }
    result.exitCode = waitFor(pid);
    return result;
}

RunResult runOnTerminal(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                        const std::vector<std::pair<std::string, std::string>>& dialogue, bool asClusterUser)
{
    Exec exec(argv, env, asClusterUser);
    int terminal = -1;
    // forkpty makes the new terminal the child's controlling one, so a program that opens /dev/tty
    // for a password is reached too. Output and error output arrive mixed in out, and err stays
    // empty.
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        throw std::runtime_error("forkpty: " + std::string(std::strerror(errno)));
    if (pid == 0)
        exec.run();

    RunResult result;
    std::size_t heard = 0; // what of the output the dialogue has read
    auto next = dialogue.begin();
    bool timedOut = false;
    for (;;) {
        if (next != dialogue.end()) {
            // The search begins after the last prompt answered, so a prompt listed twice has to
            // appear twice before its second answer is typed. After an answer, the continue below
            // looks for the next prompt in what has already come before waiting for more.
            const auto at = result.out.find(next->first, heard);
            if (at != std::string::npos) {
                heard = at + next->first.size();
                const std::string typed = next->second;
                if (::write(terminal, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
                    break;
                ++next;
                continue;
            }
        }
        pollfd fd{terminal, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(std::chrono::milliseconds(kPromptTimeout).count()));
        if (ready == 0) {
            timedOut = true;
            break;
        }
        if (ready < 0 && errno == EINTR)
            continue;
        char buffer[4096];
        const ssize_t n = ready > 0 ? ::read(terminal, buffer, sizeof buffer) : -1;
        if (n <= 0)
            break; // EIO: the program has closed the terminal
        result.out.append(buffer, static_cast<std::size_t>(n));
    }
    if (timedOut)
        ::kill(pid, SIGKILL);
    ::close(terminal);
    result.exitCode = waitFor(pid);
    if (timedOut)
        result.exitCode = -1;
    return result;
}

PgCluster::PgCluster(std::string listenAddress) : host_(std::move(listenAddress))
{
    // SIGPIPE from a program that stopped reading its input must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    binDir_ = findBinDir();
    std::string pattern = (fs::temp_directory_path() / "kousuan-pg-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    root_ = pattern;
    // The server's user must reach the folder through every one above it.
    for (fs::path up = fs::path(root_).parent_path(); clusterAccount() && up != up.root_path(); up = up.parent_path()) {
        struct stat info {};
        // Other users need the execute bit to pass through a folder. The new folder is removed
        // here because a constructor that throws gets no destructor call.
        if (::stat(up.c_str(), &info) == 0 && !(info.st_mode & S_IXOTH)) {
            fs::remove(root_);
            throw std::runtime_error(up.string() + " is closed to the server's user; set TMPDIR to a folder under /tmp");
        }
    }
    dataDir_ = root_ + "/data";
    logPath_ = root_ + "/server.log";
    passFile_ = root_ + "/pgpass";
    password_ = randomAlnum(kPasswordLength);
    try {
        const std::string pwFile = root_ + "/pw";
        writeFile(pwFile, password_ + "\n", 0600);
        // libpq's password file: host, port and database are wildcards, as the port changes with
        // each start. Letters and digits need no escaping here, and libpq ignores the file if
        // group or others have access to it, hence 0600.
        writeFile(passFile_, "*:*:*:" + superuser_ + ":" + password_ + "\n", 0600);
        fs::create_directory(scratchDir());
        ::chmod(root_.c_str(), 0755);
        ::chmod(scratchDir().c_str(), 0777);
        if (const auto user = clusterAccount())
            chownTree(root_, *user);
        const RunResult init = runProgram({bin("initdb"), "-D", dataDir_, "-U", superuser_, "--auth=scram-sha-256",
                                           "--pwfile=" + pwFile, "--encoding=UTF8", "--locale=C.UTF-8", "--no-sync",
                                           "--no-instructions"},
                                          {}, {}, true);
        fs::remove(pwFile);
        if (init.exitCode != 0)
            throw std::runtime_error("initdb failed: " + init.out + init.err);
        start();
    } catch (...) {
        // A server slower to start than pg_ctl waits for is stopped all the same.
        if (postmasterPid() != 0)
            pgctl({"stop", "-D", dataDir_, "-m", "immediate", "-w"});
        // No destructor runs for a half-built object, so the folder is removed here. The
        // error_code keeps a failed removal from replacing the exception being passed on.
        std::error_code error;
        fs::remove_all(root_, error);
        throw;
    }
}

PgCluster::~PgCluster()
{
    if (postmasterPid() != 0)
        pgctl({"stop", "-D", dataDir_, "-m", "immediate", "-w"});
    std::error_code error;
    fs::remove_all(root_, error);
}

std::string PgCluster::bin(const std::string& program) const
{
    return binDir_ + "/" + program;
}

RunResult PgCluster::pgctl(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv{bin("pg_ctl")};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, {}, {}, true);
}

// False only when the log shows that the port or address was taken, which is worth another try; a
// failure of any other kind throws.
bool PgCluster::tryStart()
{
    port_ = freeLoopbackPort(host_);
    // pg_ctl appends to the log, so only what this try added is searched; an earlier try's bind
    // error would otherwise pass for a new one.
    const std::size_t logBefore = log().size();
    const std::string options = "-p " + std::to_string(port_) + " -k " + root_ + " -c listen_addresses=" + host_
                                + " -c fsync=off";
    // -l matters beyond the log: without it the server would inherit the pipes of runProgram,
    // which reads until they close, and the call would not return.
    const RunResult started = pgctl({"start", "-D", dataDir_, "-o", options, "-l", logPath_, "-w", "-t", "60"});
    if (started.exitCode == 0)
        return true;
    const std::string tail = log().substr(std::min(logBefore, log().size()));
    if (tail.find("could not bind") != std::string::npos || tail.find("already in use") != std::string::npos)
        return false;
    throw std::runtime_error("pg_ctl start failed: " + started.out + started.err + "\n" + tail);
}

void PgCluster::start()
{
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (tryStart())
            return;
    }
    throw std::runtime_error("no free port for the server after " + std::to_string(kStartAttempts) + " tries");
}

void PgCluster::stop()
{
    // fast ends the open sessions and shuts down in order, so a later start has no recovery to do.
    const RunResult stopped = pgctl({"stop", "-D", dataDir_, "-m", "fast", "-w"});
    if (stopped.exitCode != 0)
        throw std::runtime_error("pg_ctl stop failed: " + stopped.out + stopped.err);
}

pid_t PgCluster::postmasterPid() const
{
    // The pid is the file's first line. A file left behind by a dead server counts as not running,
    // so the result is 0 then too.
    std::istringstream file(readFile(dataDir_ + "/postmaster.pid"));
    pid_t pid = 0;
    file >> pid;
    return pid > 0 && alive(pid) ? pid : 0;
}

void PgCluster::kill()
{
    const pid_t pid = postmasterPid();
    if (pid == 0)
        throw std::runtime_error("the server is not running");
    // Its children keep the shared memory until they notice; a new start
    // waits for them.
    std::vector<pid_t> waitFor = childrenOf(pid);
    // The children are listed before the signal: once orphaned they get another parent, and
    // childrenOf would miss them.
    waitFor.push_back(pid);
    ::kill(pid, SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + kGoneTimeout;
    for (pid_t p : waitFor) {
        while (alive(p)) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the server's process " + std::to_string(p) + " outlived its postmaster");
            std::this_thread::sleep_for(kPollStep);
        }
    }
    // A postmaster not yet reaped still answers kill(pid, 0), and a new one
    // would take its lock file for a live server's.
    std::error_code error;
    fs::remove(dataDir_ + "/postmaster.pid", error);
}

// A host that begins with a slash is a socket folder to libpq, so this goes through the Unix
// socket in root_, while loginParams goes over TCP.
ConnParams PgCluster::superuserParams(const std::string& db) const
{
    return {{"host", root_},       {"port", std::to_string(port_)}, {"user", superuser_},
            {"password", password_}, {"dbname", db},                {"connect_timeout", "10"}};
}

ConnParams PgCluster::loginParams(const std::string& user, const std::string& password, const std::string& db,
                                  const ConnParams& extra) const
{
    ConnParams params{{"host", host_},         {"port", std::to_string(port_)}, {"user", user},
                      {"password", password},  {"dbname", db},                 {"connect_timeout", "10"}};
    for (const auto& [key, value] : extra)
        params[key] = value;
    return params;
}

std::map<std::string, std::string> PgCluster::superuserEnv() const
{
    return {{"PGHOST", root_}, {"PGPORT", std::to_string(port_)}, {"PGUSER", superuser_}, {"PGPASSFILE", passFile_}};
}

std::string PgCluster::log() const
{
    return readFile(logPath_);
}

// A cell outside the result gives an empty string and an SQL NULL the text NULL, so a test can
// tell these two apart, but not a NULL from a cell holding that word.
std::string SqlResult::value(std::size_t r, std::size_t c) const
{
    if (r >= rows.size() || c >= rows[r].size())
        return {};
    return rows[r][c].value_or("NULL");
}

PgSession::PgSession(const ConnParams& params)
{
    std::vector<const char*> keys, values;
    for (const auto& [key, value] : params) {
        keys.push_back(key.c_str());
        values.push_back(value.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The 0 takes dbname as a plain name and not as a connection string. A failed connection still
    // returns an object, which holds the message, so connected has to be asked.
    conn_ = PQconnectdbParams(keys.data(), values.data(), 0);
}

PgSession::~PgSession()
{
    PQfinish(conn_);
}

bool PgSession::connected() const
{
    return conn_ && PQstatus(conn_) == CONNECTION_OK;
}

std::string PgSession::error() const
{
    return conn_ ? PQerrorMessage(conn_) : "out of memory";
}

SqlResult PgSession::exec(std::string_view sql, const std::vector<std::optional<std::string>>& params)
{
    SqlResult result;
    if (!connected()) {
        result.error = error();
        return result;
    }
    const std::string text(sql);
    PGresult* res = nullptr;
    // PQexec takes several statements in one text and gives the last one's result; PQexecParams
    // takes a single one. Parameters go as text, a nullopt as SQL NULL, and the server infers
    // their types.
    if (params.empty()) {
        res = PQexec(conn_, text.c_str());
    } else {
        std::vector<const char*> values;
        for (const auto& p : params)
            values.push_back(p ? p->c_str() : nullptr);
        res = PQexecParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                           nullptr, 0);
    }
    // A null res counts as a fatal error here, and the libpq calls below take it as empty; the
    // message then comes from the connection.
    const ExecStatusType status = PQresultStatus(res);
    result.ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!result.ok) {
        const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        result.sqlstate = state ? state : "";
        result.error = res ? PQresultErrorMessage(res) : PQerrorMessage(conn_);
    }
    for (int r = 0; r < PQntuples(res); ++r) {
        auto& row = result.rows.emplace_back();
        // PQgetvalue gives an empty string for NULL, so PQgetisnull has to decide. The values are
        // copied, as PQclear frees the result's memory.
        for (int c = 0; c < PQnfields(res); ++c)
            row.push_back(PQgetisnull(res, r, c) ? std::nullopt : std::optional<std::string>(PQgetvalue(res, r, c)));
    }
    PQclear(res);
    return result;
}

// The connection closes on return. One that could not be made is reported in the result's error by
// exec and does not throw.
SqlResult execOnce(const ConnParams& params, std::string_view sql,
                   const std::vector<std::optional<std::string>>& params_)
{
    PgSession session(params);
    return session.exec(sql, params_);
}

} // namespace pgtest
