#include "school/pgteacher.h"

#include "school/pgconnection.h"
#include "school/pgserver.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace kousuan::school {

namespace {

using Kind = ServerError::Kind;

std::string teacherSentence(Kind kind, const std::string& host)
{
    const std::string server = "学校服务器 " + host + "：";
    switch (kind) {
    case Kind::Unreachable: return server + "连不上，请稍后再试。";
    case Kind::Certificate: return server + "证书不对，没有连接。";
    case Kind::Login: return server + "用户名或密码不对。";
    case Kind::NotTeacher: return server + "这个登录不是老师的。";
    case Kind::Newer: return server + "版本比这个程序新，请更新程序。";
    case Kind::Rejected: return server + "没有接受这个改动。";
    case Kind::Other: break;
    }
    return server + "出了问题，请稍后再试。";
}

// The teacher's view reads the speed goals, which came with version 2.
constexpr int kOldestServer = 2;
constexpr char kUniqueViolation[] = "23505";

constexpr char kIsTeacherSql[] = "SELECT pg_has_role(session_user, 'kousuan_teachers', 'MEMBER')";

constexpr char kClassesSql[] =
    "SELECT c.id, c.name, c.speed_goal, p.id, p.name FROM kousuan.classes c"
    " LEFT JOIN kousuan.pupils p ON p.class = c.id ORDER BY c.name, c.id, p.name, p.id";

constexpr char kClassSql[] =
    "SELECT c.name, c.speed_goal, p.id, p.name FROM kousuan.classes c"
    " LEFT JOIN kousuan.pupils p ON p.class = c.id WHERE c.id = $1 ORDER BY p.name, p.id";

constexpr char kClassSessionsSql[] =
    "SELECT s.pupil, s.game, s.day, s.at_ms, s.duration_ms, s.topic, s.\"right\", s.wrong, s.score"
    " FROM kousuan.sessions s WHERE s.pupil IN (SELECT id FROM kousuan.pupils WHERE class = $1)"
    " AND s.day BETWEEN $2 AND $3 AND NOT s.correction ORDER BY s.pupil, s.at_ms, s.id";

// A session's answers to facts as one array in one row, in binary, each
// answer packed in one bigint (below): a class's year is some half a
// million answers, which as rows of text would cost more to send and read
// than to find. The array comes in the order the scan found the answers;
// the client puts them in order of seq, which spares the server a sort for
// every session, and the index scan (not a bitmap's) spares it more. Rows
// left blank are not sent.
constexpr char kClassAnswersSql[] =
    "SELECT s.pupil, s.day, s.game, f.answers FROM kousuan.sessions s"
    " CROSS JOIN LATERAL (SELECT array_agg((a.seq::bigint << 43) | (a.fact::bigint << 33)"
    " | (CASE WHEN a.\"right\" THEN 1::bigint << 32 ELSE 0 END) | least(greatest(coalesce(a.ms, 0), 0), 4294967295))"
    " AS answers FROM kousuan.answers a WHERE a.session = s.id AND a.fact >= 0 AND a.fact < 1024"
    // A worksheet's row left blank is no answer to its fact (records::isBlankAnswer).
    " AND (s.game OR btrim(a.typed, ' ') <> '')"
    " AND a.seq >= 0 AND a.seq < 1048576) f"
    " WHERE s.pupil = ANY($1::bigint[]) AND NOT s.correction AND f.answers IS NOT NULL ORDER BY s.pupil, s.at_ms, s.id";
// How an answer is packed, from the lowest bit: its milliseconds (32 bits),
// right (1), the fact (10), seq (20).
constexpr int kRightShift = 32;
constexpr int kFactShift = 33;
constexpr int kSeqShift = 43;
constexpr std::int64_t kFactMask = 1023;
constexpr std::int64_t kMsMask = 0xffffffff;
constexpr int kBinary = 1;

// A class's reading, in one read-only snapshot, with what its statements
// need: a class's year of sessions sorted in memory; index scans; no JIT
// (the planner's guess of the answers' cost passes jit_above_cost, and the
// compilation, some 120 ms measured, costs more than it saves here).
constexpr char kReadOnlySql[] = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
constexpr char kSortMemorySql[] = "SET LOCAL work_mem = '32MB'";
constexpr char kIndexScanSql[] = "SET LOCAL enable_bitmapscan = off";
constexpr char kNoJitSql[] = "SET LOCAL jit = off";

// The answers are most of the time, one index scan a session: a class's
// pupils are shared out over this many connections, each on a server
// process of its own, all reading the first one's snapshot.
constexpr std::size_t kAnswerConnections = 3;
constexpr char kExportSnapshotSql[] = "SELECT pg_export_snapshot()";

constexpr char kAddPupilSql[] = "INSERT INTO kousuan.pupils(class, name) VALUES ($1, $2) RETURNING id";
constexpr char kRenamePupilSql[] = "UPDATE kousuan.pupils SET name = $2 WHERE id = $1 RETURNING id";
constexpr char kPupilNameSql[] = "SELECT name FROM kousuan.pupils WHERE id = $1";
constexpr char kMovePupilSql[] = "UPDATE kousuan.pupils SET class = $2 WHERE id = $1 RETURNING id";
constexpr char kSpeedGoalSql[] = "UPDATE kousuan.classes SET speed_goal = $2 WHERE id = $1 RETURNING id";

// PostgreSQL's binary forms: integers in network order, an array as its
// dimensions and then each element's length and bytes.
class Binary {
public:
    Binary(const char* data, int length) : at_(data), end_(data + length) {}
    std::int64_t integer(int bytes)
    {
        if (bytes < 1 || bytes > 8)
            throw std::runtime_error("an integer of a size not 1 to 8 bytes");
        need(bytes);
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | static_cast<unsigned char>(at_[i]);
        at_ += bytes;
        if (bytes < 8 && (value >> (8 * bytes - 1)) != 0)
            value |= ~std::uint64_t{0} << (8 * bytes); // the sign, for 4-byte values
        return static_cast<std::int64_t>(value);
    }
    /// The elements of a one-dimensional array, each as its bytes (none for NULL).
    template <typename Each>
    void elements(Each each)
    {
        const auto dimensions = integer(4);
        integer(4); // has nulls
        integer(4); // element type
        if (dimensions == 0)
            return;
        if (dimensions != 1)
            throw std::runtime_error("an array of more than one dimension");
        const auto count = integer(4);
        integer(4); // lower bound
        for (std::int64_t i = 0; i < count; ++i) {
            const auto length = integer(4);
            if (length < 0) {
                each(nullptr, 0);
                continue;
            }
            need(static_cast<int>(length));
            each(at_, static_cast<int>(length));
            at_ += length;
        }
    }

private:
    void need(int bytes)
    {
        if (end_ - at_ < bytes)
            throw std::runtime_error("a binary value shorter than its form");
    }
    const char* at_;
    const char* end_;
};

std::int64_t binaryInteger(const PGresult* r, int row, int column)
{
    return Binary(PQgetvalue(r, row, column), PQgetlength(r, row, column)).integer(PQgetlength(r, row, column));
}

bool binaryBoolean(const PGresult* r, int row, int column)
{
    return PQgetvalue(r, row, column)[0] != 0;
}

std::string integerText(std::int64_t value)
{
    return std::to_string(value);
}

class PgTeacher : public TeacherServer {
public:
    explicit PgTeacher(const TeacherConfig& config)
        : connection_({config.host, config.port, config.database, config.user, config.password, config.caFile,
                       config.connectTimeout},
                      teacherSentence)
    {
    }

    void connect() override
    {
        connection_.drop();
        connection_.open();
        // The room's login may read the version too: what it may not is below.
        const int version = connection_.checkVersion(PgServer::kSchemaVersion, Kind::NotTeacher);
        const auto teacher = connection_.exec(kIsTeacherSql, {});
        if (PQntuples(teacher.get()) != 1 || !boolean(teacher.get(), 0, 0))
            connection_.fail(Kind::NotTeacher, "the login " + connection_.login().user + " is not in kousuan_teachers");
        if (version < kOldestServer)
            connection_.fail(Kind::Other, "the server has schema version " + std::to_string(version)
                                              + ": run kousuan-server setup to bring it up to date");
    }

    std::vector<RosterClass> classes() override
    {
        return read([&] {
            const auto result = connection_.exec(kClassesSql, {});
            const PGresult* r = result.get();
            std::vector<RosterClass> classes;
            for (int row = 0; row < PQntuples(r); ++row) {
                const auto id = std::stoll(PQgetvalue(r, row, 0));
                if (classes.empty() || classes.back().id != id)
                    classes.push_back({id, text(r, row, 1), {}, std::stoi(PQgetvalue(r, row, 2))});
                if (const auto pupil = maybeInteger(r, row, 3))
                    classes.back().pupils.push_back({*pupil, text(r, row, 4)});
            }
            return classes;
        });
    }

    records::ClassRecords classRecords(std::int64_t classId, records::DayRange period) override
    {
        return read([&] {
            const std::string id = integerText(classId);
            records::ClassRecords records;
            records.classId = classId;
            // One snapshot: a session arriving meanwhile is in both or neither.
            connection_.exec(kReadOnlySql, {});
            const auto snapshot = text(connection_.exec(kExportSnapshotSql, {}).get(), 0, 0);
            settle(connection_);
            const auto pupils = connection_.exec(kClassSql, {id});
            const auto sessions =
                connection_.exec(kClassSessionsSql, {id, std::to_string(period.first), std::to_string(period.last)});
            if (PQntuples(pupils.get()) == 0) {
                connection_.exec("COMMIT", {});
                refuse("没有这个班了。", "no class " + id);
            }
            readClass(pupils.get(), records);
            const auto answers = classAnswers(records.pupils, snapshot);
            connection_.exec("COMMIT", {});
            readSessions(sessions.get(), records);
            for (const auto& part : answers)
                readAnswers(part.get(), records);
            return records;
        });
    }

    std::int64_t addPupil(std::int64_t classId, const std::string& name) override
    {
        checkName(name);
        return change(name, [&] {
            const auto added = connection_.exec(kAddPupilSql, {integerText(classId), name});
            return std::stoll(PQgetvalue(added.get(), 0, 0));
        });
    }

    void renamePupil(std::int64_t pupilId, const std::string& name) override
    {
        checkName(name);
        change(name, [&] {
            const auto renamed = connection_.exec(kRenamePupilSql, {integerText(pupilId), name});
            if (PQntuples(renamed.get()) == 0)
                refuse("没有这个学生了。", "no pupil " + integerText(pupilId));
            return pupilId;
        });
    }

    void movePupil(std::int64_t pupilId, std::int64_t toClassId) override
    {
        ensure();
        const auto found = connection_.exec(kPupilNameSql, {integerText(pupilId)});
        if (PQntuples(found.get()) == 0)
            refuse("没有这个学生了。", "no pupil " + integerText(pupilId));
        const std::string name = text(found.get(), 0, 0);
        change(name, [&] {
            const auto moved = connection_.exec(kMovePupilSql, {integerText(pupilId), integerText(toClassId)});
            if (PQntuples(moved.get()) == 0)
                refuse("没有这个学生了。", "no pupil " + integerText(pupilId));
            return pupilId;
        });
    }

    void setSpeedGoal(std::int64_t classId, int goal) override
    {
        if (goal < records::kMinSpeedGoal || goal > records::kMaxSpeedGoal)
            throw ServerError(Kind::Rejected,
                              ServerError::Sentence{"每分钟答对的目标要在" + std::to_string(records::kMinSpeedGoal) + "到"
                                                    + std::to_string(records::kMaxSpeedGoal) + "题之间。"},
                              "speed goal " + std::to_string(goal) + " out of range");
        ensure();
        const auto set = connection_.exec(kSpeedGoalSql, {integerText(classId), std::to_string(goal)});
        if (PQntuples(set.get()) == 0)
            refuse("没有这个班了。", "no class " + integerText(classId));
    }

    void interrupt() override
    {
        connection_.interrupt();
        std::lock_guard lock(helpersMutex_);
        interrupted_ = true;
        for (const auto& helper : helpers_)
            helper->interrupt();
    }

private:
    /// What a class's reading asks of its transaction.
    static void settle(PgConnection& connection)
    {
        // A class's year of sessions, sorted with their answers, in memory.
        connection.exec(kSortMemorySql, {});
        connection.exec(kIndexScanSql, {});
        connection.exec(kNoJitSql, {});
    }

    /// The answers of `pupils` in up to kAnswerConnections parts read at
    /// once, the first on this connection (in its open transaction), the
    /// others on helpers that take its snapshot. A failure of any drops
    /// this connection and throws.
    std::vector<PgResult> classAnswers(const std::vector<std::pair<std::int64_t, std::string>>& pupils,
                                       const std::string& snapshot)
    {
        const std::size_t parts = std::min(kAnswerConnections, pupils.size());
        std::vector<std::string> ids(parts, "{");
        for (std::size_t i = 0; i < pupils.size(); ++i) {
            auto& part = ids[i % parts];
            if (part.size() > 1)
                part += ',';
            part += integerText(pupils[i].first);
        }
        for (auto& part : ids)
            part += "}";
        std::vector<PgConnection*> helpers;
        for (std::size_t part = 1; part < parts; ++part)
            helpers.push_back(&helper(part - 1));
        std::vector<PgResult> results(parts);
        std::vector<std::exception_ptr> errors(parts);
        {
            std::vector<std::jthread> threads;
            for (std::size_t part = 1; part < parts; ++part)
                threads.emplace_back([&, part] {
                    try {
                        results[part] = helperAnswers(*helpers[part - 1], ids[part], snapshot);
                    } catch (...) {
                        errors[part] = std::current_exception();
                    }
                });
            try {
                results[0] = connection_.exec(kClassAnswersSql, {ids[0]}, kBinary);
            } catch (...) {
                errors[0] = std::current_exception();
            }
        }
        for (const auto& error : errors)
            if (error) {
                connection_.drop();
                std::rethrow_exception(error);
            }
        return results;
    }

    /// A helper's part, tried once more on a fresh connection when the one
    /// it kept was gone (the server restarted since it was last used).
    static PgResult helperAnswers(PgConnection& helper, const std::string& ids, const std::string& snapshot)
    {
        const bool had = helper.connected();
        try {
            return helperRead(helper, ids, snapshot);
        } catch (const ServerError& error) {
            if (!had || error.kind != Kind::Unreachable || helper.interrupted())
                throw;
        }
        return helperRead(helper, ids, snapshot);
    }

    static PgResult helperRead(PgConnection& helper, const std::string& ids, const std::string& snapshot)
    {
        if (!helper.connected())
            helper.open();
        helper.exec(kReadOnlySql, {});
        // The snapshot's id is the server's own; it goes quoted all the same.
        const std::string take = "SET TRANSACTION SNAPSHOT " + helper.literal(snapshot);
        helper.exec(take.c_str(), {});
        settle(helper);
        auto answers = helper.exec(kClassAnswersSql, {ids}, kBinary);
        helper.exec("COMMIT", {});
        return answers;
    }

    /// The n-th helper connection, made the first time; interrupt() reaches it.
    PgConnection& helper(std::size_t n)
    {
        std::lock_guard lock(helpersMutex_);
        while (helpers_.size() <= n) {
            helpers_.push_back(std::make_unique<PgConnection>(connection_.login(), teacherSentence));
            if (interrupted_)
                helpers_.back()->interrupt();
        }
        return *helpers_[n];
    }

    void ensure()
    {
        if (!connection_.connected())
            connect();
    }

    /// A read, tried once more on a fresh connection when the one it had
    /// was gone (the server restarted since the last call).
    template <typename Read>
    auto read(Read read) -> decltype(read())
    {
        const bool had = connection_.connected();
        ensure();
        try {
            return answered(read);
        } catch (const ServerError& error) {
            if (!had || error.kind != Kind::Unreachable || connection_.interrupted())
                throw;
        }
        connect();
        return answered(read);
    }

    /// A read whose answer could not be made sense of (a value not of its
    /// form) is the server's problem, said as one.
    template <typename Read>
    auto answered(Read& read) -> decltype(read())
    {
        try {
            return read();
        } catch (const ServerError&) {
            throw;
        } catch (const std::exception& error) {
            connection_.fail(Kind::Other, std::string("an answer not of its form: ") + error.what());
        }
    }

    /// A change of the roster; a name the class has already is refused naming it.
    template <typename Change>
    std::int64_t change(const std::string& name, Change change)
    {
        ensure();
        try {
            return change();
        } catch (const ServerError& error) {
            if (error.kind == Kind::Rejected && connection_.lastState() == kUniqueViolation)
                refuse("这个班已经有叫“" + name + "”的学生了。", error.detail());
            throw;
        }
    }

    /// Refuses a change with a sentence of its own; the connection, outside
    /// any transaction here, stays.
    [[noreturn]] void refuse(const std::string& why, const std::string& detail)
    {
        throw ServerError(Kind::Rejected, ServerError::Sentence{"学校服务器 " + connection_.login().host + "：" + why},
                          detail);
    }

    void checkName(const std::string& name)
    {
        bool blank = true;
        for (const char c : name) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7f)
                refuse("学生的名字里不能有控制字符。", "a control character in a name");
            if (c != ' ')
                blank = false;
        }
        if (blank)
            refuse("学生的名字不能是空的。", "a blank name");
    }

    static void readClass(const PGresult* r, records::ClassRecords& records)
    {
        records.className = text(r, 0, 0);
        records.speedGoal = std::stoi(PQgetvalue(r, 0, 1));
        for (int row = 0; row < PQntuples(r); ++row)
            if (const auto pupil = maybeInteger(r, row, 2))
                records.pupils.emplace_back(*pupil, text(r, row, 3));
    }

    static void readSessions(const PGresult* r, records::ClassRecords& records)
    {
        records.sessions.reserve(static_cast<std::size_t>(PQntuples(r)));
        for (int row = 0; row < PQntuples(r); ++row) {
            records::ClassSession s;
            s.pupil = std::stoll(PQgetvalue(r, row, 0));
            s.game = boolean(r, row, 1);
            s.day = std::stoi(PQgetvalue(r, row, 2));
            s.atMs = std::stoll(PQgetvalue(r, row, 3));
            s.durationMs = maybeInteger(r, row, 4);
            s.topic = maybeText(r, row, 5);
            s.right = std::stoi(PQgetvalue(r, row, 6));
            s.wrong = std::stoi(PQgetvalue(r, row, 7));
            if (const auto score = maybeInteger(r, row, 8))
                s.score = static_cast<int>(*score);
            records.sessions.push_back(std::move(s));
        }
    }

    static void readAnswers(const PGresult* r, records::ClassRecords& records)
    {
        std::vector<records::FactAnswer>* answers = nullptr;
        std::int64_t pupil = 0;
        std::vector<std::pair<std::int64_t, records::FactAnswer>> session; // by seq
        for (int row = 0; row < PQntuples(r); ++row) {
            const auto next = binaryInteger(r, row, 0);
            if (!answers || next != pupil) {
                pupil = next;
                answers = &records.answers[pupil];
            }
            const int day = static_cast<int>(binaryInteger(r, row, 1));
            const bool game = binaryBoolean(r, row, 2);
            session.clear();
            Binary(PQgetvalue(r, row, 3), PQgetlength(r, row, 3)).elements([&](const char* bytes, int length) {
                const std::int64_t packed = Binary(bytes, length).integer(length);
                session.push_back({packed >> kSeqShift,
                                   {static_cast<int>((packed >> kFactShift) & kFactMask), day, game,
                                    ((packed >> kRightShift) & 1) != 0, packed & kMsMask}});
            });
            const auto bySeq = [](const auto& x, const auto& y) { return x.first < y.first; };
            if (!std::is_sorted(session.begin(), session.end(), bySeq))
                std::sort(session.begin(), session.end(), bySeq);
            for (const auto& [seq, answer] : session)
                answers->push_back(answer);
        }
    }

    PgConnection connection_;
    std::mutex helpersMutex_;
    std::vector<std::unique_ptr<PgConnection>> helpers_; // each used by one thread of a call at a time
    bool interrupted_ = false;
};

} // namespace

std::unique_ptr<TeacherServer> makePgTeacher(const TeacherConfig& config)
{
    return std::make_unique<PgTeacher>(config);
}

} // namespace kousuan::school
