#pragma once
// One connection to the school's PostgreSQL as both of its clients make it
// (the room's sender and the teacher's view): verified TLS with the
// school's CA, a connect and statements that another thread can cut short,
// and libpq's failures told apart as ServerError kinds. Internal to the
// room module.
#include "school/net.h"
#include "school/server.h"

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kousuan::school {

/// The server and the login a connection is for.
struct PgLogin {
    std::string host;
    int port = 5432;
    std::string database = "kousuan";
    std::string user;
    std::string password;
    std::string caFile; // the school's CA certificate in PEM
    std::chrono::milliseconds connectTimeout{5000};
};

/// The sentence a ServerError of `kind` shows its reader, naming the server.
using SentenceFor = std::string (*)(ServerError::Kind kind, const std::string& host);
/// As a pupil computer says it: the records wait on this computer.
std::string roomSentence(ServerError::Kind kind, const std::string& host);

struct PgResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

class PgConnection {
public:
    PgConnection(PgLogin login, SentenceFor sentence);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    const PgLogin& login() const { return login_; }
    bool connected() const { return conn_ != nullptr; }
    /// Connects within the connect timeout; throws ServerError.
    void open();
    void drop();
    /// From any thread: a wait in progress (or the next) ends with Unreachable.
    void interrupt() { interrupt_.raise(); }
    bool interrupted() const { return interrupt_.raised(); }

    /// Runs one statement with its values as text parameters, its results
    /// as text (or binary: resultFormat 1). A failure drops the connection
    /// and throws ServerError.
    PgResult exec(const char* sql, const std::vector<std::optional<std::string>>& params, int resultFormat = 0);
    /// `value` as an SQL literal, quoted by libpq for this connection, for
    /// the few statements that take no parameter.
    std::string literal(const std::string& value);
    /// The server's schema version; throws Newer when it is above `known`.
    /// A "permission denied" here is the login's (Login, or as given).
    int checkVersion(int known, ServerError::Kind denied = ServerError::Kind::Login);

    /// Throws a ServerError of `kind` with this connection's sentence, dropping the connection.
    [[noreturn]] void fail(ServerError::Kind kind, const std::string& detail);
    /// The SQLSTATE of the last failed statement ("" when it had none).
    const std::string& lastState() const { return lastState_; }

    /// What a "permission denied" of a statement means.
    ServerError::Kind deniedKind = ServerError::Kind::Rejected;

private:
    bool wait(net::Interest interest, std::optional<std::chrono::steady_clock::time_point> deadline);
    bool outcome(net::Ready ready);
    std::vector<std::string> resolve(std::chrono::steady_clock::time_point deadline);
    [[noreturn]] void failed(const PGresult* result);

    PgLogin login_;
    SentenceFor sentence_;
    PGconn* conn_ = nullptr;
    net::Signal interrupt_;
    std::string lastState_;
};

std::optional<std::int64_t> maybeInteger(const PGresult* r, int row, int column);
std::optional<std::string> maybeText(const PGresult* r, int row, int column);
std::string text(const PGresult* r, int row, int column);
bool boolean(const PGresult* r, int row, int column);

} // namespace kousuan::school
