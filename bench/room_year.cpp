// A school year on the school server, and what choosing a pupil costs then.
// Fills a server of its own (set up by kousuan-server, 1,000 pupils in 25
// classes) with a year's records by PostgreSQL's own bulk path (INSERT ...
// SELECT over generate_series, as the superuser, in the order the room
// computers would have sent them: day by day, all pupils interleaved), then
// for some pupils times what a pupil computer does when the pupil is
// chosen: PgServer::pull over TLS as the room login, the merge into a fresh
// local file, and the two windows' data from it, the record window's
// (练习记录: dayTotals and LastDays) and the mistakes book's (错题练习:
// BookFacts, factAnswers and DeriveStates). Then the teacher's class view:
// a class made 45 pupils, its term's window as a teacher's login over TLS
// gets it (PgTeacher::classRecords, classRows, classFacts).
//
//   room_year [--pupils N] [--sessions N] [--measure N] [--no-fsync]
//
// Prints the figures, the plans of the pull's two queries as the room login
// runs them (EXPLAIN ANALYZE), and how long each step took.
#include "room_cluster.h"

#include "records/book.h"
#include "records/classview.h"
#include "records/sqlitestore.h"
#include "school/pgserver.h"
#include "school/pgteacher.h"
#include "school/roommodule.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kousuan;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAnswersEach = 30;
// A day number counted from 1970-01-01. The SQL multiplies it by 86400 to get seconds, and the
// record window and the term use the same count.
constexpr int kFirstDay = 20697; // 2026-09-01
// Both aims are held against the slowest run, not the median, so a single slow one shows as
// MISSED.
constexpr double kAimMs = 200;
constexpr double kClassAimMs = 300;
// Larger than room::Server::kClassSize, so the difference, 45 - 40 = 5 pupils, is moved into the
// first class before the teacher's view is timed.
constexpr int kClassSize = 45;
constexpr char kTeacher[] = "bench_teacher";
constexpr char kTeacherPassword[] = "bench-teacher-password";

// Fractions of a millisecond are kept, as some steps may take less than one. The steady clock does
// not jump when the system time is set.
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One row of a printed table, with one sample per round in the order measured. The totals are
// formed from ms.back(), so the samples must stay in that order.
struct Figure {
    std::string name;
    std::vector<double> ms;
    double median() const
    {
        // Sorts a copy, because the order of ms matters to the callers.
        auto sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        // With an even number of samples this is the upper of the two middle ones: of 20 it takes
        // index 10, the eleventh smallest.
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// The k-th session of every pupil: two a school day, five school days a
// week, every fifth one a game; each of 30 answers, about one in nine wrong.
// Answers follow from (at_ms, seq) so the sessions' totals agree with them;
// a session's answers are stored together, as one send stores them.
constexpr char kSessionsSql[] = R"sql(
INSERT INTO kousuan.sessions(id, school, pupil, computer, game, at_ms, day, local, duration_ms, topic, speed,
                             count, seconds, "right", wrong, score, received)
SELECT gen_random_uuid(), $3::int, p.id, '机房-' || (p.i % 60 + 1), t.game, t.at_ms, t.day,
       to_char(to_timestamp(t.at_ms / 1000) AT TIME ZONE 'Asia/Shanghai', 'YYYY-MM-DD HH24:MI:SS'),
       CASE WHEN t.game THEN NULL ELSE 240000 END, CASE WHEN t.game THEN NULL ELSE '' END,
       CASE WHEN t.game THEN '300' END, CASE WHEN t.game THEN '3' END, CASE WHEN t.game THEN '60' END,
       r.n, CASE WHEN t.game THEN 0 ELSE 30 - r.n END, CASE WHEN t.game THEN r.n END,
       to_timestamp(t.at_ms / 1000.0) + interval '2 seconds'
FROM generate_series(0, $1::int - 1) AS k
CROSS JOIN (SELECT id, row_number() OVER (ORDER BY id) - 1 AS i FROM kousuan.pupils) AS p
CROSS JOIN LATERAL (SELECT $2::int + k / 2 + (k / 2) / 5 * 2 AS day, k % 5 = 4 AS game) AS d
CROSS JOIN LATERAL (SELECT d.day, d.game,
       (d.day::bigint * 86400 + 3600 + (k % 2) * 10800 + p.i * 3) * 1000 AS at_ms) AS t
CROSS JOIN LATERAL (SELECT count(*)::int AS n FROM generate_series(0, 29) AS q
                    WHERE (t.at_ms / 1000 + q * 7) % 9 <> 0) AS r
ORDER BY k, p.i
)sql";

// Whether an answer is right follows the same expression as in kSessionsSql, (at_ms / 1000 + q *
// 7) % 9 <> 0; change both together or the sessions' totals no longer match. It makes 3 or 4 of 30
// wrong. Code 45 becomes 2+5= and code 445 becomes 2-5=. As 29 and 800 share no factor, a
// session's 30 codes all differ. OFFSET 0 keeps the planner from flattening the subquery, so the
// rows are produced session by session.
constexpr char kAnswersSql[] = R"sql(
INSERT INTO kousuan.answers(session, seq, school, fact, problem, typed, "right", ms)
SELECT s.id, q, $1::int, f.code,
       (f.code % 400 / 20) || CASE WHEN f.code < 400 THEN '+' ELSE '-' END || (f.code % 20) || '=',
       CASE WHEN s.game THEN '' WHEN (s.at_ms / 1000 + q * 7) % 9 <> 0 THEN '7' ELSE '8' END,
       (s.at_ms / 1000 + q * 7) % 9 <> 0,
       CASE WHEN s.game AND (s.at_ms / 1000 + q * 7) % 9 <> 0 THEN 1500 + (s.at_ms / 1000 + q) % 4000 END
FROM kousuan.sessions AS s
CROSS JOIN LATERAL (SELECT q FROM generate_series(0, 29) AS q WHERE s.id IS NOT NULL OFFSET 0) AS g
CROSS JOIN LATERAL (SELECT ((s.at_ms / 1000) * 13 + q * 29) % 800 AS code) AS f
)sql";

// Moves i on to the value, so the caller's loop does not take it for an option. A missing or
// non-numeric value throws, which main turns into exit status 2.
int intOption(int argc, char** argv, int& i)
{
    if (i + 1 >= argc)
        throw std::invalid_argument(std::string(argv[i]) + " needs a value");
    return std::stoi(argv[++i]);
}

} // namespace

// Fills the server, prints the plans, then times the pupil's and the teacher's side against the
// same data. The exit status is 2 for a bad argument and 1 when a step throws; a missed aim is
// only printed and still ends with 0.
int main(int argc, char** argv)
{
    int pupils = 1000, sessions = 400, measure = 20;
    bool durable = true;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--pupils") pupils = intOption(argc, argv, i);
            else if (arg == "--sessions") sessions = intOption(argc, argv, i);
            else if (arg == "--measure") measure = intOption(argc, argv, i);
            else if (arg == "--no-fsync") durable = false;
            else throw std::invalid_argument("unknown argument " + arg);
        }
    } catch (const std::exception& error) {
        std::cerr << "room_year: " << error.what() << "\n";
        return 2;
    }

    try {
        // Taken before the server is set up, so both the set-up time and the whole run's time at
        // the end include it.
        const auto begun = Clock::now();
        room::ServerOptions options;
        options.kousuanServer = KOUSUAN_SERVER;
        options.pupils = pupils;
        options.durable = durable;
        room::Server server(options);
        std::printf("PostgreSQL %s, %ld CPUs; set up with %d pupils in %.1f s\n", server.version().c_str(),
                    ::sysconf(_SC_NPROCESSORS_ONLN), pupils, msSince(begun) / 1000);

        // Bulk: no foreign-key triggers (the rows agree by construction).
        pgtest::PgSession admin(server.cluster().superuserParams("kousuan"));
        // All bulk statements go through this one session, because the SET below lasts only for
        // the session that issued it. Errors carry the first 60 characters of the statement,
        // enough to tell which one failed.
        auto exec = [&](const std::string& sql, const std::vector<std::optional<std::string>>& params = {}) {
            const auto result = admin.exec(sql, params);
            if (!result.ok)
                throw std::runtime_error(sql.substr(0, 60) + ": " + result.error);
            return result;
        };
        // In this role ordinary triggers do not fire, and foreign keys are checked by such
        // triggers. Setting it takes a superuser or a granted right.
        exec("SET session_replication_role = replica");
        auto step = Clock::now();
        // The id stays text; the statements cast it to int themselves.
        const std::string school = exec("SELECT min(id) FROM kousuan.schools").value();
        // The order follows the placeholders: $1 sessions per pupil, $2 first day, $3 school. With
        // 1,000 pupils and 400 sessions each this makes 400,000 rows.
        exec(kSessionsSql, {std::to_string(sessions), std::to_string(kFirstDay), school});
        std::printf("sessions: %s in %.1f s\n", exec("SELECT count(*) FROM kousuan.sessions").value().c_str(),
                    msSince(step) / 1000);
        step = Clock::now();
        // Has to come after the sessions, since it reads them and adds 30 answers to each:
        // 12,000,000 for 400,000 sessions.
        exec(kAnswersSql, {school});
        std::printf("answers: %s in %.1f s\n", exec("SELECT count(*) FROM kousuan.answers").value().c_str(),
                    msSince(step) / 1000);
        step = Clock::now();
        // Ends the trigger-free state before the session is used again: the UPDATE of
        // kousuan.pupils further down runs with triggers and foreign keys in force.
        exec("RESET session_replication_role");
        // Gives the planner statistics of the filled tables before anything is timed. VACUUM
        // cannot run inside a transaction block, so each table gets a statement of its own.
        exec("VACUUM ANALYZE kousuan.sessions");
        exec("VACUUM ANALYZE kousuan.answers");
        std::printf("vacuum analyze: %.1f s; database %s, answers %s, sessions %s\n", msSince(step) / 1000,
                    exec("SELECT pg_size_pretty(pg_database_size('kousuan'))").value().c_str(),
                    exec("SELECT pg_size_pretty(pg_total_relation_size('kousuan.answers'))").value().c_str(),
                    exec("SELECT pg_size_pretty(pg_total_relation_size('kousuan.sessions'))").value().c_str());

        const auto& room = server.room();
        // The room file holds only the base64 body of the CA, while the TLS clients want a PEM
        // file. The plan session, PgServer and the teacher's connection all use this one.
        const std::string caFile = server.cluster().scratchDir() + "/ca.pem";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the first connection reads it.
        std::ofstream(caFile) << school::caPem(room.ca);
        const school::PgConfig config{room.host, room.port, room.database, room.user, room.password, caFile,
                                      "机房-bench"};

        // The plans, as the room login runs them (its row security included).
        {
            // verify-full checks the certificate's chain against caFile and its name against the
            // host, so the session depends on the file written above.
            pgtest::PgSession login(server.cluster().loginParams(
                room.user, room.password, "kousuan", {{"sslmode", "verify-full"}, {"sslrootcert", caFile}}));
            // A pupil from the middle of the list: with 1,000 pupils, index 500.
            const std::string pupil = std::to_string(server.pupils()[server.pupils().size() / 2]);
            // These texts are literals of this tool, so the printed plans do not follow a change
            // made in PgServer::pull by themselves.
            for (const char* sql :
                 {"SELECT id, game, at_ms, day, local, duration_ms, topic, speed, count, seconds, \"right\", wrong, score"
                  " FROM kousuan.sessions WHERE pupil = $1 ORDER BY at_ms, id",
                  "SELECT a.session, a.seq, a.fact, a.problem, a.typed, a.\"right\", a.ms FROM kousuan.answers a"
                  " JOIN kousuan.sessions s ON s.id = a.session WHERE s.pupil = $1 ORDER BY a.session, a.seq"}) {
                // ANALYZE really executes the query, so the plan shows actual times and row
                // counts, and BUFFERS adds the pages touched.
                const auto plan = login.exec(std::string("EXPLAIN (ANALYZE, BUFFERS) ") + sql, {pupil});
                std::printf("\n%s\n", sql);
                for (const auto& row : plan.rows)
                    std::printf("  %s\n", row[0].value_or("").c_str());
                // A failed EXPLAIN is printed in place of its plan and does not end the run; the
                // timings do not depend on it.
                if (!plan.ok)
                    std::printf("  %s\n", plan.error.c_str());
            }
            std::printf("\n");
        }

        // The day of the last session, by the same formula as in kSessionsSql. For 400 sessions,
        // 399 / 2 = 199 school days and 199 / 5 * 2 = 78 weekend days give 20697 + 277 = 20974. If
        // the two formulas part, the windows below end on the wrong day.
        const int today = kFirstDay + (sessions - 1) / 2 + ((sessions - 1) / 2) / 5 * 2;
        Figure connect{"connect (TLS, schema version)"}, pull{"PgServer::pull"}, merge{"mergePulled into a new file"},
            record{"record window: dayTotals + LastDays"}, book{"mistakes book: BookFacts"},
            recordTotal{"练习记录 total: pull + merge + record window"},
            bookTotal{"错题练习 total: pull + merge + book"}, again{"chosen again: pull + merge (file has them)"};
        std::size_t pulledSessions = 0, pulledAnswers = 0, bookSize = 0;
        const auto& ids = server.pupils();
        for (int m = 0; m < measure; ++m) {
            // Spreads the choice evenly over the roster: 20 of 1,000 pupils are indexes 0, 50, up
            // to 950. The picks are distinct as long as measure does not exceed the number of
            // pupils.
            const std::int64_t id = ids[static_cast<std::size_t>(m) * ids.size() / static_cast<std::size_t>(measure)];
            const std::string path = server.cluster().scratchDir() + "/pupil-" + std::to_string(id) + ".sqlite";
            records::SqliteStore store(path);
            const std::string name = "学生" + std::to_string(id);
            // Ties the local name to the server's id: mergePulled goes by the id, while dayTotals
            // and BookFacts ask by the name. So it comes before the merge.
            store.addRosterPupil(name, id);
            // A new client for each pupil, so that every round also yields a connect time; that
            // time is kept out of both totals.
            school::PgServer pg(config);
            auto t = Clock::now();
            pg.connect();
            connect.ms.push_back(msSince(t));

            t = Clock::now();
            const auto pulled = pg.pull(id);
            pull.ms.push_back(msSince(t));
            t = Clock::now();
            store.mergePulled(id, pulled);
            merge.ms.push_back(msSince(t));
            t = Clock::now();
            // Both ends of the range count, hence the + 1: a window of 7 days would run from today
            // - 6 to today.
            const auto rows = records::LastDays(store.dayTotals(name, today - records::kRecordDays + 1, today), today);
            record.ms.push_back(msSince(t));
            t = Clock::now();
            const auto facts = records::BookFacts(store, name);
            book.ms.push_back(msSince(t));
            // The totals are sums of this round's samples, not separate measurements. Both windows
            // need the same pull and merge, so these are timed once and counted in each.
            recordTotal.ms.push_back(pull.ms.back() + merge.ms.back() + record.ms.back());
            bookTotal.ms.push_back(pull.ms.back() + merge.ms.back() + book.ms.back());

            t = Clock::now();
            // The file already holds these sessions from the merge above, so this times a repeat
            // choice. It is one sample for pull and merge together.
            store.mergePulled(id, pg.pull(id));
            again.ms.push_back(msSince(t));

            // Overwritten in each round, so the line printed after the loop describes the last
            // pupil only.
            pulledSessions = pulled.size();
            pulledAnswers = 0;
            for (const auto& s : pulled)
                pulledAnswers += s.answers.size();
            bookSize = facts.size();
            // LastDays has to return a row for each day of the window, also for days without a
            // session; otherwise the timing would be for the wrong result.
            if (rows.size() != static_cast<std::size_t>(records::kRecordDays))
                throw std::runtime_error("the record window has the wrong number of days");
        }
        std::printf("each pupil: %zu sessions, %zu answers pulled; a book of %zu facts (the last pupil)\n",
                    pulledSessions, pulledAnswers, bookSize);
        std::printf("| step (%d pupils) | median ms | max ms | aim |\n|---|---|---|---|\n", measure);
        for (const Figure* f : {&connect, &pull, &merge, &record, &book, &recordTotal, &bookTotal, &again}) {
            // Only the two totals are judged, told apart by their address; the single steps leave
            // the aim column empty.
            const bool total = f == &recordTotal || f == &bookTotal;
            std::printf("| %s | %.1f | %.1f | %s |\n", f->name.c_str(), f->median(), f->max(),
                        total ? (f->max() <= kAimMs ? "≤ 200 ms: met" : "≤ 200 ms: MISSED") : "");
        }

        // The teacher's class view: the first class made 45 by taking pupils
        // of the next, the window's data for this term, for a few classes.
        exec("UPDATE kousuan.pupils SET class = (SELECT min(id) FROM kousuan.classes)"
             " WHERE id IN (SELECT id FROM kousuan.pupils WHERE class = (SELECT min(id) + 1 FROM kousuan.classes)"
             " ORDER BY id LIMIT $1)",
             {std::to_string(kClassSize - room::Server::kClassSize)});
        // The login is made by the tool itself, as a school would make it, and has to exist before
        // the teacher connects below.
        const auto made = pgtest::runProgram({KOUSUAN_SERVER, "teacher", kTeacher}, server.cluster().superuserEnv(),
                                             std::string(kTeacherPassword) + "\n", true);
        if (made.exitCode != 0)
            throw std::runtime_error("kousuan-server teacher: " + made.err);
        school::TeacherConfig teacherConfig;
        teacherConfig.host = room.host;
        teacherConfig.port = room.port;
        teacherConfig.user = kTeacher;
        teacherConfig.password = kTeacherPassword;
        teacherConfig.caFile = caFile;
        const auto teacher = school::makePgTeacher(teacherConfig);
        auto t = Clock::now();
        teacher->connect();
        const double teacherConnect = msSince(t);
        const auto classes = teacher->classes();
        // The UPDATE left the first class with 45 pupils and the others with at most 40, so the
        // largest is the one wanted, without knowing its id here.
        const auto big = std::max_element(classes.begin(), classes.end(), [](const auto& x, const auto& y) {
            return x.pupils.size() < y.pupils.size();
        });
        // Derived from the data's last day and not from the clock, so the term holds the same
        // sessions whenever the tool runs.
        const records::DayRange term = records::periodDays(records::Period::ThisTerm, today);
        Figure fetch{"classRecords (this term, the books' whole history)"}, rows{"classRows"},
            facts{"classFacts"}, window{"the class window's data: all three"};
        std::size_t sessionsSeen = 0, answersSeen = 0, booked = 0;
        for (int m = 0; m < measure; ++m) {
            t = Clock::now();
            // Each round fetches everything again over the connection opened before the loop, so
            // the connect time is reported apart from the samples.
            const auto records = teacher->classRecords(big->id, term);
            fetch.ms.push_back(msSince(t));
            t = Clock::now();
            const auto table = records::classRows(records, term);
            rows.ms.push_back(msSince(t));
            t = Clock::now();
            const auto most = records::classFacts(records);
            facts.ms.push_back(msSince(t));
            // The sum for one round. The maximum shown for the window is therefore its slowest
            // whole round, not the three steps' maxima added up.
            window.ms.push_back(fetch.ms.back() + rows.ms.back() + facts.ms.back());
            sessionsSeen = records.sessions.size();
            answersSeen = 0;
            // Answers are grouped by pupil, so their number has to be added up; sessions come as
            // one flat list.
            for (const auto& [pupil, answers] : records.answers)
                answersSeen += answers.size();
            booked = most.mostMissed.size();
            // The table needs a row for every pupil of the class, including those without a
            // session in the term.
            if (table.size() != big->pupils.size())
                throw std::runtime_error("the class table has the wrong number of rows");
        }
        std::printf("\nthe class view: a class of %zu, days %d..%d (this term): %zu sessions in the term, %zu answers to"
                    " facts in all; teacher's connect %.1f ms; %zu facts ranked\n",
                    big->pupils.size(), term.first, term.last, sessionsSeen, answersSeen, teacherConnect, booked);
        std::printf("| step (%d times) | median ms | max ms | aim |\n|---|---|---|---|\n", measure);
        // Here only the sum of the three steps is held against its aim.
        for (const Figure* f : {&fetch, &rows, &facts, &window})
            std::printf("| %s | %.1f | %.1f | %s |\n", f->name.c_str(), f->median(), f->max(),
                        f == &window ? (f->max() <= kClassAimMs ? "≤ 300 ms: met" : "≤ 300 ms: MISSED") : "");
        std::printf("whole run %.0f s\n", msSince(begun) / 1000);
    } catch (const std::exception& error) {
        // Set-up failures, failed statements and the two size checks all end here; rows already
        // printed stay valid.
        std::cerr << "room_year: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
