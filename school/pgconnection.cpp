/*
 * Runs libpq in its non-blocking mode, so that waiting for the server happens in wait(), where
 * another thread's interrupt can end it. open() looks up the host, polls the handshake and, on
 * failure, picks a ServerError kind from the SQLSTATE or from how far the handshake came. exec()
 * needs a finished open() and reads its statement's results to the end before it returns. Failures
 * go through fail(), which drops the connection before it throws, so the caller has to open()
 * again after one.
 */
#include "school/pgconnection.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace kousuan::school {

namespace {

using Clock = std::chrono::steady_clock;
using Kind = ServerError::Kind;

// A cut network is noticed in seconds, not after the kernel's two hours.
constexpr char kKeepalivesIdle[] = "5";
// After 5 s of silence three probes go out 2 s apart, so a dead idle link shows after about 5 + 3
// × 2 = 11 s.
constexpr char kKeepalivesInterval[] = "2";
constexpr char kKeepalivesCount[] = "3";
constexpr char kTcpUserTimeoutMs[] = "10000";
// A server that is up but stuck (a lock, a full disk) ends the statement.
constexpr char kServerOptions[] = "-c statement_timeout=60000";

// SQLSTATEs that tell the kinds apart, as the server sends them.
Kind kindOfState(const std::string& state)
{
    if (state == "28P01" || state == "28000")
        return Kind::Login;
    if (state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03" || state == "53300")
        return Kind::Unreachable;
    // Data exceptions and integrity violations: the rows, not the link.
    if (state.rfind("22", 0) == 0 || state.rfind("23", 0) == 0)
        return Kind::Rejected;
    return Kind::Other;
}

// A refused connection has no result to ask for its SQLSTATE; with verbose
// errors libpq writes it into the message ("FATAL:  28P01: ..."), whatever
// language the server speaks.
std::optional<std::string> stateInMessage(const std::string& message)
{
    for (const char* state : {"28P01", "28000", "57P01", "57P02", "57P03", "53300", "3D000"}) {
        // The space before and the colon after keep a code from matching inside a longer word or
        // number.
        const auto at = message.find(std::string(" ") + state + ":");
        if (at != std::string::npos)
            return state;
    }
    return std::nullopt;
}

// How far a connection came: a failure while the TLS handshake runs is the
// certificate's, one after the startup packet is the login's.
enum class Stage { Network, Tls, Login };

Stage stageOf(ConnStatusType status)
{
    switch (status) {
    case CONNECTION_SSL_STARTUP:
        return Stage::Tls;
    case CONNECTION_AWAITING_RESPONSE:
    case CONNECTION_AUTH_OK:
    case CONNECTION_SETENV:
    case CONNECTION_CHECK_WRITABLE:
    case CONNECTION_CONSUME:
    case CONNECTION_CHECK_TARGET:
    case CONNECTION_CHECK_STANDBY:
        return Stage::Login;
    default:
        return Stage::Network;
    }
}

// The host's addresses, looked up on a thread of its own: the resolver
// cannot be cancelled, and a connect that waits for it must still end when
// the sender stops. The lookup owns all it touches and may outlive the
// server that asked.
struct Lookup {
    std::mutex mutex;
    std::vector<std::string> addresses;
    net::Signal done;
};

std::shared_ptr<Lookup> startLookup(const std::string& host)
{
    auto lookup = std::make_shared<Lookup>();
    // The thread holds its own reference and its own copy of the host, so a resolve() that gave up
    // leaves nothing dangling.
    std::thread([lookup, host] {
        auto addresses = net::addressesOf(host);
        {
            std::lock_guard lock(lookup->mutex);
            lookup->addresses = std::move(addresses);
        }
        // Raised after the addresses are stored, so whoever sees the signal finds the final list;
        // an empty one means the lookup gave nothing.
        lookup->done.raise();
    }).detach();
    return lookup;
}

std::string join(const std::vector<std::string>& items)
{
    std::string text;
    for (const auto& item : items)
        text += (text.empty() ? "" : ",") + item;
    return text;
}

std::optional<std::chrono::milliseconds> leftOf(std::optional<Clock::time_point> deadline)
{
    if (!deadline)
        return std::nullopt;
    // Rounded up, so 0.4 ms left becomes a wait of 1 ms and not a zero wait that ends early. A
    // passed deadline gives zero or less.
    return std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
}

} // namespace

std::string roomSentence(Kind kind, const std::string& host)
{

    const std::string server = "学校服务器 " + host + "：";
    switch (kind) {
    case Kind::Unreachable: return server + "连不上，记录先存在这台电脑上。";
    case Kind::Certificate: return server + "证书不对，没有连接。";
    case Kind::Login: return server + "不接受这台电脑的账号或密码，没有连接。";
    case Kind::Newer: return server + "版本比这个程序新，请更新程序。";
    case Kind::Rejected: return server + "不收有的记录，它们留在这台电脑上。";
    case Kind::NotTeacher: return server + "这个登录不是老师的。";
    case Kind::Other: break;
    }
    return server + "出了问题，记录先存在这台电脑上。";
}


ServerError::ServerError(Kind kind, const std::string& host, const std::string& detail)
    : ServerError(kind, Sentence{roomSentence(kind, host)}, detail)
{
}

// The sentence becomes what(), and the technical cause stays apart in detail_. The Sentence
// wrapper tells this constructor from the one that takes a host.
ServerError::ServerError(Kind kind, Sentence sentence, const std::string& detail)
    : std::runtime_error(sentence.text), kind(kind), detail_(detail)
{
}

std::optional<std::int64_t> maybeInteger(const PGresult* r, int row, int column)
{
    if (PQgetisnull(r, row, column))
        return std::nullopt;
    return std::stoll(PQgetvalue(r, row, column));
}

std::optional<std::string> maybeText(const PGresult* r, int row, int column)
{
    if (PQgetisnull(r, row, column))
        return std::nullopt;
    return std::string(PQgetvalue(r, row, column), static_cast<std::size_t>(PQgetlength(r, row, column)));
}

std::string text(const PGresult* r, int row, int column)
{
    return maybeText(r, row, column).value_or(std::string());
}

bool boolean(const PGresult* r, int row, int column)
{
    // PostgreSQL writes "t" or "f" in text results. A null reads as an empty string, whose first
    // character is the terminator, so it gives false.
    return PQgetvalue(r, row, column)[0] == 't';
}


PgConnection::PgConnection(PgLogin login, SentenceFor sentence) : login_(std::move(login)), sentence_(sentence) {}

PgConnection::~PgConnection()
{
    drop();
}

// `detail` is a string of its own: a text from PQerrorMessage is copied at the call, before drop()
// frees the connection that holds it.
void PgConnection::fail(Kind kind, const std::string& detail)
{
    drop();
    throw ServerError(kind, ServerError::Sentence{sentence_(kind, login_.host)}, detail);
}

void PgConnection::drop()
{
    PQfinish(conn_);
    conn_ = nullptr;
}

/// Waits until the connection's socket is ready as `interest` asks;
/// false when the deadline passed first. Throws Unreachable once interrupted.
bool PgConnection::wait(net::Interest interest, std::optional<Clock::time_point> deadline)
{
    // Only the wait's system errors become Other. The Unreachable that outcome() throws is no
    // std::system_error and passes through.
    try {
        return outcome(net::waitForSocket(PQsocket(conn_), interest, interrupt_, leftOf(deadline)));
    } catch (const std::system_error& error) {
        fail(Kind::Other, error.what());
    }
}

bool PgConnection::outcome(net::Ready ready)
{
    switch (ready) {
    case net::Ready::Yes: return true;
    case net::Ready::TimedOut: return false;
    case net::Ready::Interrupted: break;
    }
    fail(Kind::Unreachable, "interrupted");
}

std::vector<std::string> PgConnection::resolve(Clock::time_point deadline)
{
    const auto lookup = startLookup(login_.host);
    if (!outcome(net::waitForSignal(lookup->done, interrupt_, leftOf(deadline))))
        fail(Kind::Unreachable, "the host name was not resolved in time");
    std::lock_guard lock(lookup->mutex);
    if (lookup->addresses.empty())
        fail(Kind::Unreachable, "the host name is not known");
    return lookup->addresses;
}

void PgConnection::open()
{
    // Taken before the lookup, so both phases share one budget: with 5000 ms and a lookup of 2000
    // ms, 3000 ms remain for the handshake.
    const auto deadline = Clock::now() + login_.connectTimeout;
    const auto addresses = resolve(deadline);
    // verify-full checks the certificate against `host`; `hostaddr`
    // spares libpq a lookup that nothing could interrupt.
    const std::string hosts = join(std::vector<std::string>(addresses.size(), login_.host));
    // libpq pairs the two lists by position and wants them equally long, so the host is repeated:
    // addresses A and B give "h,h" beside "A,B". The single port serves both.
    const std::string hostaddrs = join(addresses);
    const std::string port = std::to_string(login_.port);
    // Whole seconds, rounded up and at least 1: 1500 ms gives "2", and 0 gives "1", as libpq takes
    // zero for no limit. In a polled connect the caller keeps the time, so `deadline` is what ends
    // the loop below.
    const std::string timeout =
        std::to_string(std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(login_.connectTimeout).count()));
    const std::array<std::pair<const char*, const char*>, 18> options{{
        {"host", hosts.c_str()},
        {"hostaddr", hostaddrs.c_str()},
        {"port", port.c_str()},
        {"dbname", login_.database.c_str()},
        {"user", login_.user.c_str()},
        {"password", login_.password.c_str()},
        {"sslmode", "verify-full"},
        {"sslrootcert", login_.caFile.c_str()},
        {"connect_timeout", timeout.c_str()},
        {"application_name", "kousuan"},
        {"client_encoding", "UTF8"},
        {"keepalives", "1"},
        {"keepalives_idle", kKeepalivesIdle},
        {"keepalives_interval", kKeepalivesInterval},
        {"keepalives_count", kKeepalivesCount},
        {"tcp_user_timeout", kTcpUserTimeoutMs},
        {"gssencmode", "disable"},
        {"options", kServerOptions},
    }};
    std::array<const char*, options.size() + 1> keys{}, values{};
    for (std::size_t i = 0; i < options.size(); ++i) {
        keys[i] = options[i].first;
        values[i] = options[i].second;
    }
    // The final 0 keeps libpq from reading the database name as a connection string.
    conn_ = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!conn_)
        fail(Kind::Other, "out of memory");
    // Set before the first poll, since stateInMessage() finds a code only in the verbose form of a
    // handshake error.
    PQsetErrorVerbosity(conn_, PQERRORS_VERBOSE);
    Stage stage = Stage::Network;
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (PQstatus(conn_) != CONNECTION_BAD && polling != PGRES_POLLING_OK) {
        if (polling == PGRES_POLLING_FAILED)
            break;
        const bool reading = polling == PGRES_POLLING_READING;
        if (!wait({.read = reading, .write = !reading}, deadline))
            fail(Kind::Unreachable, "no answer within the connect timeout");
        polling = PQconnectPoll(conn_);
        // A failed handshake leaves CONNECTION_BAD, which stageOf() reads as Network. The maximum
        // keeps the farthest stage reached, such as Tls, so the order of Stage's values matters.
        stage = std::max(stage, stageOf(PQstatus(conn_)));
    }
    if (PQstatus(conn_) == CONNECTION_OK) {
        // Sends never block either: a large chunk on a slow link waits in poll.
        if (PQsetnonblocking(conn_, 1) != 0)
            fail(Kind::Other, PQerrorMessage(conn_));
        return;
    }
    const std::string message = PQerrorMessage(conn_);
    // The server's own code outranks the stage: 28P01 gives Login and 57P03 Unreachable, wherever
    // the handshake stood.
    if (const auto state = stateInMessage(message))
        fail(kindOfState(*state), message);
    switch (stage) {
    case Stage::Network: fail(Kind::Unreachable, message);
    case Stage::Tls: fail(Kind::Certificate, message);
    // Without a known code nothing shows that the account was refused, so this is not Kind::Login.
    case Stage::Login: fail(Kind::Other, message);
    }
    fail(Kind::Other, message);
}

PgResult PgConnection::exec(const char* sql, const std::vector<std::optional<std::string>>& params, int resultFormat)
{
    lastState_.clear();
    if (!conn_)
        fail(Kind::Other, "not connected");
    if (interrupted())
        fail(Kind::Unreachable, "interrupted");
    std::vector<const char*> values;
    // A missing value becomes a null pointer, which libpq sends as SQL NULL. The pointers borrow
    // from `params`, which outlives the send.
    for (const auto& p : params)
        values.push_back(p ? p->c_str() : nullptr);
    if (!PQsendQueryParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, resultFormat))
        failed(nullptr);
    // PQflush gives 1 while data is left to send. Input is read meanwhile, because a server
    // blocked on its own output stops taking ours and both sides would wait for each other.
    for (int left; (left = PQflush(conn_)) != 0;) {
        if (left < 0)
            failed(nullptr);
        wait({.read = true, .write = true}, std::nullopt);
        if (!PQconsumeInput(conn_))
            failed(nullptr);
    }
    PgResult last;
    for (;;) {
        // PQgetResult would block on a busy connection, out of interrupt()'s reach, so it is
        // called only once the result is there.
        while (PQisBusy(conn_)) {
            wait({.read = true}, std::nullopt);
            if (!PQconsumeInput(conn_))
                failed(nullptr);
        }
        // Fetched until null, as libpq takes no new statement before that; the last result is the
        // one returned.
        PgResult next(PQgetResult(conn_));
        if (!next)
            break;
        last = std::move(next);
    }
    if (!last)
        failed(nullptr);
    const auto status = PQresultStatus(last.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        failed(last.get());
    return last;
}

void PgConnection::failed(const PGresult* result)
{
    const std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(conn_);
    if (PQstatus(conn_) == CONNECTION_BAD)
        fail(Kind::Unreachable, message);
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    lastState_ = state ? state : "";
    // What a missing privilege means depends on the statement, so this code takes its kind from
    // deniedKind and not from kindOfState().
    if (state && std::strcmp(state, "42501") == 0)
        fail(deniedKind, message);
    fail(state ? kindOfState(state) : Kind::Other, message);
}

std::string PgConnection::literal(const std::string& value)
{
    if (!conn_)
        fail(Kind::Other, "not connected");
    char* quoted = PQescapeLiteral(conn_, value.c_str(), value.size());
    if (!quoted)
        fail(Kind::Other, PQerrorMessage(conn_));
    std::string text = quoted;
    PQfreemem(quoted);
    return text;
}

int PgConnection::checkVersion(int known, Kind denied)
{
    // Puts deniedKind back on the way out, also when exec() throws.
    struct Restore {
        Kind& kind;
        Kind saved;
        ~Restore() { kind = saved; }
    } restore{deniedKind, deniedKind};
    deniedKind = denied;
    const auto result = exec("SELECT max(version) FROM kousuan.schema_version", {});
    // max() over an empty table still gives one row, holding null, so the row count alone would
    // not catch it.
    if (PQntuples(result.get()) != 1 || PQgetisnull(result.get(), 0, 0))
        fail(Kind::Other, "the server has no schema version");
    const auto version = std::stoi(PQgetvalue(result.get(), 0, 0));
    // An older server is accepted: with `known` 2, version 3 throws Newer, while 1 is returned for
    // the caller to adapt to.
    if (version > known)
        fail(Kind::Newer, "schema version " + std::to_string(version) + ", this program knows " + std::to_string(known));
    return version;
}

} // namespace kousuan::school
