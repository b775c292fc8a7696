/*
 * Moves pupils' sessions between this program and the school's database, and reads the roster of
 * classes. connect() comes first: it opens or reuses the one connection and notes the server's
 * schema version, by which roster() picks its query. send() packs a batch into two JSON arrays and
 * stores them in one transaction; pull() reads one pupil's sessions and answers back and joins
 * them by session id. A failed statement drops the connection, so the next call needs connect()
 * again.
 */
#include "school/pgserver.h"

#include "records/classview.h"
#include "school/pgconnection.h"

#include <cstdio>
#include <map>
#include <optional>
#include <type_traits>

namespace kousuan::school {

namespace {

using Kind = ServerError::Kind;

// JSON for a whole batch in one parameter, so a chunk of 500 sessions is one
// statement and one round trip.
class Json {
public:
    Json& raw(const std::string& text)
    {
        out_ += text;
        return *this;
    }
    // first_ says whether the next item goes without a comma. After open('{') it is true, so
    // key("a") writes "a": and sets it again for the value; value(1) clears it, and key("b") then
    // starts with a comma, giving {"a":1,"b":
    Json& key(const char* name)
    {
        comma();
        string(name);
        out_ += ':';
        first_ = true; // the value follows without a comma
        return *this;
    }
    // A plain int converts equally well to std::int64_t and to bool, so the call would be
    // ambiguous; callers therefore widen with std::int64_t{...}.
    Json& value(std::int64_t n)
    {
        comma();
        out_ += std::to_string(n);
        return *this;
    }
    // A string literal passed to value() would land here, as a pointer converts to bool before it
    // converts to std::string.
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
        // Integers are widened to pick the std::int64_t overload; an empty optional becomes a JSON
        // null, which arrives as SQL NULL.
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
    // The closed object or array is itself an item of its parent, so whatever follows it needs a
    // comma.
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
// This insert has no conflict clause of its own: the filter on $2, the ids just inserted, is what
// leaves out the answers of sessions the server already had.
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

// The left join keeps a class without pupils as one row with a null pupil. Ordering by c.id after
// the name keeps the rows of two classes of the same name apart, which roster() relies on.
constexpr char kRosterSql[] =
    "SELECT c.id, c.name, p.id, p.name, c.speed_goal FROM kousuan.classes c LEFT JOIN kousuan.pupils p ON p.class = c.id"
    " ORDER BY c.name, c.id, p.name, p.id";
// A server of schema version 1 has no speed goals yet: the classes keep the default.
constexpr char kRosterSqlVersion1[] =
    "SELECT c.id, c.name, p.id, p.name, NULL FROM kousuan.classes c LEFT JOIN kousuan.pupils p ON p.class = c.id"
    " ORDER BY c.name, c.id, p.name, p.id";
constexpr int kSpeedGoalsSince = 2;

} // namespace

struct PgServer::Impl {
    explicit Impl(PgConfig config)
        : computer(config.computer),
          connection({std::move(config.host), config.port, std::move(config.database), std::move(config.user),
                      std::move(config.password), std::move(config.caFile), config.connectTimeout},
                     roomSentence)
    {
    }
    std::string computer;
    PgConnection connection;
    // Zero until connect() has read it.
    int serverVersion = 0;

    PgResult exec(const char* sql, const std::vector<std::optional<std::string>>& params)
    {
        return connection.exec(sql, params);
    }
};

PgServer::PgServer(PgConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

PgServer::~PgServer() = default;

void PgServer::connect()
{
    auto& connection = impl_->connection;
    if (connection.connected()) {
        try {
            // Doubles as a test that the held connection still answers.
            impl_->serverVersion = connection.checkVersion(kSchemaVersion);
            return;
        } catch (const ServerError& error) {
            // An interrupt also shows as Unreachable, but a new attempt would only be interrupted
            // again. Other kinds, such as Login or Newer, would not change with a new connection.
            if (error.kind != Kind::Unreachable || connection.interrupted())
                throw;
        }
        // A connection the server dropped (a restart, an idle cut): one
        // fresh try before the link counts as down.
    }
    connection.open();
    impl_->serverVersion = connection.checkVersion(kSchemaVersion);
}

void PgServer::disconnect()
{
    impl_->connection.drop();
}

void PgServer::interrupt()
{
    impl_->connection.interrupt();
}

std::vector<RosterClass> PgServer::roster()
{
    const auto result = impl_->exec(impl_->serverVersion >= kSpeedGoalsSince ? kRosterSql : kRosterSqlVersion1, {});
    const PGresult* r = result.get();
    std::vector<RosterClass> classes;
    for (int row = 0; row < PQntuples(r); ++row) {
        const auto id = std::stoll(PQgetvalue(r, row, 0));
        // Rows of one class are adjacent, so comparing with the last class is enough: rows (1,
        // Ann), (1, Ben), (2, null) give class 1 with two pupils and class 2 with none.
        if (classes.empty() || classes.back().id != id)
            classes.push_back({id, text(r, row, 1), {},
                               static_cast<int>(maybeInteger(r, row, 4).value_or(records::kDefaultSpeedGoal))});
        if (const auto pupil = maybeInteger(r, row, 2))
            classes.back().pupils.push_back({*pupil, text(r, row, 3)});
    }
    return classes;
}

// The batch is stored whole or not at all: one session or answer that the server refuses undoes
// the others with it.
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
        // Answers go into one flat array for the whole batch, each naming its session, so that a
        // single insert takes them all.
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
    const PgResult fresh = impl_->exec(kSendSessionsSql, {sessions.text(), impl_->computer});
    // No rows means the server had every session already, and only the commit is left.
    if (PQntuples(fresh.get()) > 0) {
        // Ids are hex and hyphens: nothing in them needs quoting in an array.
        std::string ids = "{";
        // Builds a PostgreSQL array text: two ids a and b give "{a,b}".
        for (int row = 0; row < PQntuples(fresh.get()); ++row)
            ids += (row ? "," : "") + text(fresh.get(), row, 0);
        impl_->exec(kSendAnswersSql, {answers.text(), ids + "}"});
    }
    impl_->exec("COMMIT", {});
}

std::vector<OutgoingSession> PgServer::pull(std::int64_t rosterId)
{
    const std::string pupil = std::to_string(rosterId);
    // Both queries see the same snapshot, so sessions stored in between cannot show up in one and
    // be missing from the other.
    impl_->exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {});
    // A failure drops the connection, and the transaction with it.
    const PgResult found = impl_->exec(kPullSessionsSql, {pupil});
    const PgResult answers = impl_->exec(kPullAnswersSql, {pupil});
    // The results are already held on this side, so they stay readable after the transaction ends.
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
        // Set before the push, when size() is the index the session will get and s.uid has not
        // been moved away. An index stays valid as the vector grows, where a pointer would not.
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
        // The query orders by seq within a session, so appending keeps the answers in that order.
        sessions[at->second].answers.push_back(std::move(answer));
    }
    return sessions;
}

} // namespace kousuan::school
