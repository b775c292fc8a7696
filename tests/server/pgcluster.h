#pragma once
// A PostgreSQL cluster of a test's own: initdb in a fresh temporary folder,
// started on a free loopback port and its own socket folder, stopped and
// removed at the end. As root every server program runs as the `postgres`
// system user (or `nobody`), as initdb refuses root.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <sys/types.h>
#include <vector>

struct pg_conn;

namespace pgtest {

/// Connection options for PQconnectdbParams, by keyword.
using ConnParams = std::map<std::string, std::string>;

/// What a program run by the harness did.
struct RunResult {
    int exitCode = -1; ///< the exit status, or -1 when it did not exit normally
    std::string out;   ///< standard output
    std::string err;   ///< standard error
};

/// Runs argv (argv[0] a path or a name on PATH) with extra environment
/// variables and the given standard input, as the cluster's user when the
/// test runs as root and asClusterUser is set; waits for it.
RunResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                     std::string_view input = {}, bool asClusterUser = false);

/// Runs argv on a pseudo-terminal of its own, as a person at a terminal
/// would: for each step of the dialogue, waits (30 s at most) for the
/// prompt in its output, then types the text. out holds all the terminal
/// showed; exitCode is -1 when a prompt never came (the program is killed).
RunResult runOnTerminal(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                        const std::vector<std::pair<std::string, std::string>>& dialogue, bool asClusterUser = false);

/// The system user the servers run as when the test is root ("postgres" or
/// "nobody"); empty when the test is not root.
std::string clusterUser();

class PgCluster {
public:
    /// initdb and start; throws std::runtime_error with the log on failure.
    /// listenAddress is the loopback address the server listens on.
    explicit PgCluster(std::string listenAddress = "127.0.0.1");
    ~PgCluster(); ///< stops it (immediate) and removes the folder
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    const std::string& host() const { return host_; }           ///< the loopback address it listens on
    int port() const { return port_; }
    const std::string& socketDir() const { return root_; }      ///< where its Unix socket is
    const std::string& superuser() const { return superuser_; } ///< "postgres"
    const std::string& superuserPassword() const { return password_; }
    const std::string& dataDir() const { return dataDir_; }
    const std::string& logPath() const { return logPath_; }
    const std::string& binDir() const { return binDir_; }       ///< the server's programs (initdb, psql...)
    /// A folder of the test's own, inside the cluster's, readable by the
    /// cluster's user; removed with it.
    std::string scratchDir() const { return root_ + "/scratch"; }

    void start();  ///< pg_ctl start -w (after stop() or kill())
    void stop();   ///< pg_ctl stop -m fast -w
    void kill();   ///< SIGKILL of the postmaster; returns once it and its children are gone
    pid_t postmasterPid() const; ///< from postmaster.pid; 0 when it has none

    /// The superuser over the socket, to database db.
    ConnParams superuserParams(const std::string& db = "postgres") const;
    /// A login over TCP to host(), with the given extra options (sslmode...).
    ConnParams loginParams(const std::string& user, const std::string& password, const std::string& db = "kousuan",
                           const ConnParams& extra = {}) const;
    /// The environment a libpq program needs to reach this cluster as its
    /// superuser, as `sudo -u postgres` would on a server (a password file,
    /// not a password in the environment).
    std::map<std::string, std::string> superuserEnv() const;
    /// The contents of its log so far.
    std::string log() const;

private:
    std::string bin(const std::string& program) const;
    RunResult pgctl(const std::vector<std::string>& args) const;
    bool tryStart();

    std::string binDir_;
    std::string root_;
    std::string dataDir_;
    std::string logPath_;
    std::string passFile_;
    std::string host_;
    std::string superuser_ = "postgres";
    std::string password_;
    int port_ = 0;
};

/// A result of one statement: rows of text values (nullopt for NULL).
struct SqlResult {
    bool ok = false;
    std::string sqlstate; ///< the five-character SQLSTATE on an error
    std::string error;    ///< the server's message on an error
    std::vector<std::vector<std::optional<std::string>>> rows;
    /// The value at row r, column c, "NULL" for a null; "" when there is none.
    std::string value(std::size_t r = 0, std::size_t c = 0) const;
};

/// A tiny libpq session for tests: every value goes as a parameter.
class PgSession {
public:
    explicit PgSession(const ConnParams& params);
    ~PgSession();
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    bool connected() const;      ///< whether the connection is up
    std::string error() const;   ///< libpq's message for a failed connection or the last failure
    /// Runs one statement with text parameters.
    SqlResult exec(std::string_view sql, const std::vector<std::optional<std::string>>& params = {});
    pg_conn* raw() { return conn_; }

private:
    pg_conn* conn_ = nullptr;
};

/// Connects, runs one statement and disconnects; a failed connection is a
/// failed result with libpq's message.
SqlResult execOnce(const ConnParams& params, std::string_view sql,
                   const std::vector<std::optional<std::string>>& params_ = {});

} // namespace pgtest
