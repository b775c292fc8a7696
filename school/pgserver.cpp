#include "school/pgserver.h"

#include "school/net.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>

namespace kousuan::school {

namespace {

using Clock = std::chrono::steady_clock;
using Kind = ServerError::Kind;

// A cut network is noticed in seconds, not after the kernel's two hours.
constexpr char kKeepalivesIdle[] = "5";
constexpr char kKeepalivesInterval[] = "2";
constexpr char kKeepalivesCount[] = "3";
constexpr char kTcpUserTimeoutMs[] = "10000";
// A server that is up but stuck (a lock, a full disk) ends the statement.
constexpr char kServerOptions[] = "-c statement_timeout=60000";

std::string sentence(Kind kind, const std::string& host)
{
    const std::string server = "学校服务器 " + host + "：";
    switch (kind) {
    case Kind::Unreachable: return server + "连不上，记录先存在这台电脑上。";
    case Kind::Certificate: return server + "证书不对，没有连接。";
    case Kind::Login: return server + "不接受这台电脑的账号或密码，没有连接。";
    case Kind::Newer: return server + "版本比这个程序新，请更新程序。";
    case Kind::Rejected: return server + "不收有的记录，它们留在这台电脑上。";
    case Kind::Other: break;
    }
    return server + "出了问题，记录先存在这台电脑上。";
}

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

// JSON for a whole batch in one parameter, so a chunk of 500 sessions is one
// statement and one round trip.
class Json {
public:
    Json& raw(const std::string& text)
    {
        out_ += text;
        return *this;
    }
    Json& key(const char* name)
    {
        comma();
        string(name);
        out_ += ':';
        first_ = true; // the value follows without a comma
        return *this;
    }
    Json& value(std::int64_t n)
    {
        comma();
        out_ += std::to_string(n);
        return *this;
    }
    Json& value(bool b)
    {
        comma();
        out_ += b ? "true" : "false";
        return *this;
    }
    Json& value(const std::string& s)
    {
        comma();
        string(s);
        return *this;
    }
    template <typename T>
    Json& value(const std::optional<T>& v)
    {
        if (v)
            return value(static_cast<std::conditional_t<std::is_integral_v<T>, std::int64_t, T>>(*v));
        comma();
        out_ += "null";
        return *this;
    }
    Json& open(char c)
    {
        comma();
        out_ += c;
        first_ = true;
        return *this;
    }
    Json& close(char c)
    {
        out_ += c;
        first_ = false;
        return *this;
    }
    const std::string& text() const { return out_; }

private:
    void comma()
    {
        if (!first_)
            out_ += ',';
        first_ = false;
    }
    void string(const std::string& s)
    {
        out_ += '"';
        for (const char c : s) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += c;
            } else if (u < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
                out_ += escaped;
            } else {
                out_ += c;
            }
        }
        out_ += '"';
    }
    std::string out_;
    bool first_ = true;
};

// Sessions new to the server, then the answers of those only: a session
// sent twice (its answer lost on the way back) is stored once, its answers
// once. Two statements, since the answers' row check looks for their session
// among the rows a statement can see.
constexpr char kSendSessionsSql[] =
    "INSERT INTO kousuan.sessions(id, pupil, computer, game, at_ms, day, local, duration_ms, topic, speed, count,"
    " seconds, \"right\", wrong, score) SELECT id, pupil, $2, game, at_ms, day, local, duration_ms, topic, speed,"
    " count, seconds, \"right\", wrong, score FROM jsonb_to_recordset($1::jsonb) AS s(id uuid, pupil bigint,"
    " game boolean, at_ms bigint, day int, local text, duration_ms bigint, topic text, speed text, count text,"
    " seconds text, \"right\" int, wrong int, score int) ON CONFLICT DO NOTHING RETURNING id";
constexpr char kSendAnswersSql[] =
    "INSERT INTO kousuan.answers(session, seq, fact, problem, typed, \"right\", ms)"
    " SELECT session, seq, fact, problem, typed, \"right\", ms FROM jsonb_to_recordset($1::jsonb)"
    " AS a(session uuid, seq int, fact int, problem text, typed text, \"right\" boolean, ms bigint)"
    " WHERE session = ANY($2::uuid[])";

constexpr char kPullSessionsSql[] =
    "SELECT id, game, at_ms, day, local, duration_ms, topic, speed, count, seconds, \"right\", wrong, score"
    " FROM kousuan.sessions WHERE pupil = $1 ORDER BY at_ms, id";
constexpr char kPullAnswersSql[] =
    "SELECT a.session, a.seq, a.fact, a.problem, a.typed, a.\"right\", a.ms FROM kousuan.answers a"
    " JOIN kousuan.sessions s ON s.id = a.session WHERE s.pupil = $1 ORDER BY a.session, a.seq";

constexpr char kRosterSql[] =
    "SELECT c.id, c.name, p.id, p.name FROM kousuan.classes c LEFT JOIN kousuan.pupils p ON p.class = c.id"
    " ORDER BY c.name, c.id, p.name, p.id";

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
    std::thread([lookup, host] {
        auto addresses = net::addressesOf(host);
        {
            std::lock_guard lock(lookup->mutex);
            lookup->addresses = std::move(addresses);
        }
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

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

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
    return PQgetvalue(r, row, column)[0] == 't';
}

} // namespace

ServerError::ServerError(Kind kind, const std::string& host, const std::string& detail)
    : std::runtime_error(sentence(kind, host)), kind(kind), detail_(detail)
{
}

struct PgServer::Impl {
    PgConfig config;
    PGconn* conn = nullptr;
    net::Signal interrupt;
    // What a "permission denied" means: at the version check the login has
    // not the room's rights; later, a row the login may not write.
    Kind deniedKind = Kind::Rejected;

    [[noreturn]] void fail(Kind kind, const std::string& detail)
    {
        drop();
        throw ServerError(kind, config.host, detail);
    }

    void drop()
    {
        PQfinish(conn);
        conn = nullptr;
    }

    bool interrupted() const { return interrupt.raised(); }

    static std::optional<std::chrono::milliseconds> leftOf(std::optional<Clock::time_point> deadline)
    {
        if (!deadline)
            return std::nullopt;
        return std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    }

    /// Waits until the connection's socket is ready as `interest` asks;
    /// false when the deadline passed first. Throws Unreachable once interrupted.
    bool wait(net::Interest interest, std::optional<Clock::time_point> deadline)
    {
        try {
            return outcome(net::waitForSocket(PQsocket(conn), interest, interrupt, leftOf(deadline)));
        } catch (const std::system_error& error) {
            fail(Kind::Other, error.what());
        }
    }

    bool outcome(net::Ready ready)
    {
        switch (ready) {
        case net::Ready::Yes: return true;
        case net::Ready::TimedOut: return false;
        case net::Ready::Interrupted: break;
        }
        fail(Kind::Unreachable, "interrupted");
    }

    std::vector<std::string> resolve(Clock::time_point deadline)
    {
        const auto lookup = startLookup(config.host);
        if (!outcome(net::waitForSignal(lookup->done, interrupt, leftOf(deadline))))
            fail(Kind::Unreachable, "the host name was not resolved in time");
        std::lock_guard lock(lookup->mutex);
        if (lookup->addresses.empty())
            fail(Kind::Unreachable, "the host name is not known");
        return lookup->addresses;
    }

    void open()
    {
        const auto deadline = Clock::now() + config.connectTimeout;
        const auto addresses = resolve(deadline);
        // verify-full checks the certificate against `host`; `hostaddr`
        // spares libpq a lookup that nothing could interrupt.
        const std::string hosts = join(std::vector<std::string>(addresses.size(), config.host));
        const std::string hostaddrs = join(addresses);
        const std::string port = std::to_string(config.port);
        const std::string timeout =
            std::to_string(std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(config.connectTimeout).count()));
        const std::array<std::pair<const char*, const char*>, 18> options{{
            {"host", hosts.c_str()},
            {"hostaddr", hostaddrs.c_str()},
            {"port", port.c_str()},
            {"dbname", config.database.c_str()},
            {"user", config.user.c_str()},
            {"password", config.password.c_str()},
            {"sslmode", "verify-full"},
            {"sslrootcert", config.caFile.c_str()},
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
        conn = PQconnectStartParams(keys.data(), values.data(), 0);
        if (!conn)
            fail(Kind::Other, "out of memory");
        PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
        Stage stage = Stage::Network;
        PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
        while (PQstatus(conn) != CONNECTION_BAD && polling != PGRES_POLLING_OK) {
            if (polling == PGRES_POLLING_FAILED)
                break;
            const bool reading = polling == PGRES_POLLING_READING;
            if (!wait({.read = reading, .write = !reading}, deadline))
                fail(Kind::Unreachable, "no answer within the connect timeout");
            polling = PQconnectPoll(conn);
            stage = std::max(stage, stageOf(PQstatus(conn)));
        }
        if (PQstatus(conn) == CONNECTION_OK) {
            // Sends never block either: a large chunk on a slow link waits in poll.
            if (PQsetnonblocking(conn, 1) != 0)
                fail(Kind::Other, PQerrorMessage(conn));
            return;
        }
        const std::string message = PQerrorMessage(conn);
        if (const auto state = stateInMessage(message))
            fail(kindOfState(*state), message);
        switch (stage) {
        case Stage::Network: fail(Kind::Unreachable, message);
        case Stage::Tls: fail(Kind::Certificate, message);
        case Stage::Login: fail(Kind::Other, message);
        }
        fail(Kind::Other, message);
    }

    /// Runs one statement with its values as text parameters.
    Result exec(const char* sql, const std::vector<std::optional<std::string>>& params)
    {
        if (!conn)
            fail(Kind::Other, "not connected");
        if (interrupted())
            fail(Kind::Unreachable, "interrupted");
        std::vector<const char*> values;
        for (const auto& p : params)
            values.push_back(p ? p->c_str() : nullptr);
        if (!PQsendQueryParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0))
            failed(nullptr);
        for (int left; (left = PQflush(conn)) != 0;) {
            if (left < 0)
                failed(nullptr);
            wait({.read = true, .write = true}, std::nullopt);
            if (!PQconsumeInput(conn))
                failed(nullptr);
        }
        Result last;
        for (;;) {
            while (PQisBusy(conn)) {
                wait({.read = true}, std::nullopt);
                if (!PQconsumeInput(conn))
                    failed(nullptr);
            }
            Result next(PQgetResult(conn));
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

    [[noreturn]] void failed(const PGresult* result)
    {
        const std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(conn);
        if (PQstatus(conn) == CONNECTION_BAD)
            fail(Kind::Unreachable, message);
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        if (state && std::strcmp(state, "42501") == 0)
            fail(deniedKind, message);
        fail(state ? kindOfState(state) : Kind::Other, message);
    }

    void checkVersion()
    {
        struct Denied {
            Kind& kind;
            ~Denied() { kind = Kind::Rejected; }
        } restore{deniedKind = Kind::Login};
        const auto result = exec("SELECT max(version) FROM kousuan.schema_version", {});
        if (PQntuples(result.get()) != 1 || PQgetisnull(result.get(), 0, 0))
            fail(Kind::Other, "the server has no schema version");
        const auto version = std::stoll(PQgetvalue(result.get(), 0, 0));
        if (version > kSchemaVersion)
            fail(Kind::Newer, "schema version " + std::to_string(version) + ", this program knows "
                                  + std::to_string(kSchemaVersion));
    }
};

PgServer::PgServer(PgConfig config) : impl_(std::make_unique<Impl>())
{
    impl_->config = std::move(config);
}

PgServer::~PgServer()
{
    impl_->drop();
}

void PgServer::connect()
{
    if (impl_->conn) {
        try {
            impl_->checkVersion();
            return;
        } catch (const ServerError& error) {
            if (error.kind != Kind::Unreachable || impl_->interrupted())
                throw;
        }
        // A connection the server dropped (a restart, an idle cut): one
        // fresh try before the link counts as down.
    }
    impl_->open();
    impl_->checkVersion();
}

void PgServer::disconnect()
{
    impl_->drop();
}

void PgServer::interrupt()
{
    impl_->interrupt.raise();
}

std::vector<RosterClass> PgServer::roster()
{
    const auto result = impl_->exec(kRosterSql, {});
    const PGresult* r = result.get();
    std::vector<RosterClass> classes;
    for (int row = 0; row < PQntuples(r); ++row) {
        const auto id = std::stoll(PQgetvalue(r, row, 0));
        if (classes.empty() || classes.back().id != id)
            classes.push_back({id, text(r, row, 1), {}});
        if (const auto pupil = maybeInteger(r, row, 2))
            classes.back().pupils.push_back({*pupil, text(r, row, 3)});
    }
    return classes;
}

void PgServer::send(const std::vector<OutgoingSession>& batch)
{
    if (batch.empty())
        return;
    Json sessions, answers;
    sessions.open('[');
    answers.open('[');
    for (const auto& s : batch) {
        sessions.open('{').key("id").value(s.uid).key("pupil").value(s.rosterId).key("game").value(s.game);
        sessions.key("at_ms").value(s.at.epochMs).key("day").value(std::int64_t{s.at.day}).key("local").value(s.at.local);
        sessions.key("duration_ms").value(s.durationMs).key("topic").value(s.topic).key("speed").value(s.speed);
        sessions.key("count").value(s.count).key("seconds").value(s.seconds);
        sessions.key("right").value(std::int64_t{s.right}).key("wrong").value(std::int64_t{s.wrong});
        sessions.key("score").value(s.score).close('}');
        for (const auto& a : s.answers) {
            answers.open('{').key("session").value(s.uid).key("seq").value(std::int64_t{a.seq}).key("fact").value(a.fact);
            answers.key("problem").value(a.problem).key("typed").value(a.typed).key("right").value(a.right);
            answers.key("ms").value(a.ms).close('}');
        }
    }
    sessions.close(']');
    answers.close(']');
    // A failure drops the connection, and the open transaction with it.
    impl_->exec("BEGIN", {});
    const Result fresh = impl_->exec(kSendSessionsSql, {sessions.text(), impl_->config.computer});
    if (PQntuples(fresh.get()) > 0) {
        // Ids are hex and hyphens: nothing in them needs quoting in an array.
        std::string ids = "{";
        for (int row = 0; row < PQntuples(fresh.get()); ++row)
            ids += (row ? "," : "") + text(fresh.get(), row, 0);
        impl_->exec(kSendAnswersSql, {answers.text(), ids + "}"});
    }
    impl_->exec("COMMIT", {});
}

std::vector<OutgoingSession> PgServer::pull(std::int64_t rosterId)
{
    const std::string pupil = std::to_string(rosterId);
    impl_->exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {});
    // A failure drops the connection, and the transaction with it.
    const Result found = impl_->exec(kPullSessionsSql, {pupil});
    const Result answers = impl_->exec(kPullAnswersSql, {pupil});
    impl_->exec("COMMIT", {});
    std::vector<OutgoingSession> sessions;
    std::map<std::string, std::size_t> byUid;
    const PGresult* r = found.get();
    for (int row = 0; row < PQntuples(r); ++row) {
        OutgoingSession s;
        s.uid = text(r, row, 0);
        s.rosterId = rosterId;
        s.game = boolean(r, row, 1);
        s.at = {std::stoll(PQgetvalue(r, row, 2)), std::stoi(PQgetvalue(r, row, 3)), text(r, row, 4)};
        s.durationMs = maybeInteger(r, row, 5);
        s.topic = maybeText(r, row, 6);
        s.speed = maybeText(r, row, 7);
        s.count = maybeText(r, row, 8);
        s.seconds = maybeText(r, row, 9);
        s.right = std::stoi(PQgetvalue(r, row, 10));
        s.wrong = std::stoi(PQgetvalue(r, row, 11));
        if (const auto score = maybeInteger(r, row, 12))
            s.score = static_cast<int>(*score);
        byUid[s.uid] = sessions.size();
        sessions.push_back(std::move(s));
    }
    const PGresult* a = answers.get();
    for (int row = 0; row < PQntuples(a); ++row) {
        const auto at = byUid.find(text(a, row, 0));
        if (at == byUid.end())
            continue;
        records::OutgoingAnswer answer;
        answer.seq = std::stoi(PQgetvalue(a, row, 1));
        if (const auto fact = maybeInteger(a, row, 2))
            answer.fact = static_cast<int>(*fact);
        answer.problem = text(a, row, 3);
        answer.typed = text(a, row, 4);
        answer.right = boolean(a, row, 5);
        answer.ms = maybeInteger(a, row, 6);
        sessions[at->second].answers.push_back(std::move(answer));
    }
    return sessions;
}

} // namespace kousuan::school
