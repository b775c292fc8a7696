// A pupil computer of a school's room without its windows: it records a
// morning's worksheets and games in its own records file, as the program
// does, lets its own sender move them to the school server, waits until
// all are sent, and prints for each record the time from its local write
// to the server's commit.
//
//   room_client --room FILE --records FILE --pupils ID[,ID...]
//               [--sheets N] [--games N] [--pace-ms MS] [--seed N]
//               [--computer NAME] [--timeout-s S]
//
// A line a record on standard output:
//   uid write_ms commit_ms latency_ms answers
// write_ms is the wall clock just before the local write (kept as the
// session's at_ms), commit_ms the server's commit time of the transaction
// that stored it (track_commit_timestamp; the server's `received`, the
// transaction's start, where that is off), both on this machine's clock.
// Exit status: 0 all sent and found on the server, 1 not all within the
// timeout or the server refused them, 2 usage or a failure.
#include "room_file.h"
#include "room_records.h"

#include "records/sqlitestore.h"
#include "school/pgserver.h"
#include "school/roommodule.h"
#include "school/sender.h"

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace kousuan;

namespace {

constexpr int kWorksheetRows = 30;
constexpr int kGameProblems = 24;
constexpr int kOperands = 20;
constexpr std::int64_t kDealToGradeMs = 240'000;

struct Options {
    std::string room, records, computer;
    std::vector<std::int64_t> pupils;
    int sheets = 10;
    int games = 0;
    int paceMs = 500;
    unsigned seed = 0;
    int timeoutS = 300;
};

std::int64_t wallMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

records::Moment now()
{
    const std::int64_t ms = wallMs();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    const std::int64_t localSeconds = static_cast<std::int64_t>(seconds) + local.tm_gmtoff;
    return {ms, static_cast<int>(localSeconds / 86400), text};
}

std::string problem(std::mt19937& random)
{
    std::uniform_int_distribution<int> operand(0, kOperands - 1);
    int a = operand(random), b = operand(random);
    if (random() % 2 && a >= b)
        return std::to_string(a) + "-" + std::to_string(b) + "=";
    return std::to_string(a) + "+" + std::to_string(b) + "=";
}

records::WorksheetRecord worksheet(std::mt19937& random)
{
    records::WorksheetRecord sheet;
    sheet.dealToGradeMs = kDealToGradeMs;
    for (int row = 0; row < kWorksheetRows; ++row) {
        const bool right = random() % 10 != 0;
        sheet.rows.push_back({problem(random), right ? "7" : "8", right});
    }
    sheet.at = now();
    return sheet;
}

records::GameRecord game(std::mt19937& random)
{
    records::GameRecord record;
    record.speed = "300";
    record.count = "3";
    record.seconds = "60";
    for (int n = 0; n < kGameProblems; ++n) {
        const bool hit = random() % 5 != 0;
        record.problems.push_back({problem(random), hit, hit ? 1500 + static_cast<std::int64_t>(random() % 4000) : 0});
        record.score += hit;
    }
    record.unmatched = {"5", "11"};
    record.at = now();
    return record;
}

std::vector<std::int64_t> idList(const std::string& text)
{
    std::vector<std::int64_t> ids;
    std::istringstream items(text);
    for (std::string item; std::getline(items, item, ',');)
        ids.push_back(std::stoll(item));
    return ids;
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            throw std::invalid_argument(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--room") o.room = value;
        else if (arg == "--records") o.records = value;
        else if (arg == "--pupils") o.pupils = idList(value);
        else if (arg == "--sheets") o.sheets = std::stoi(value);
        else if (arg == "--games") o.games = std::stoi(value);
        else if (arg == "--pace-ms") o.paceMs = std::stoi(value);
        else if (arg == "--seed") o.seed = static_cast<unsigned>(std::stoul(value));
        else if (arg == "--computer") o.computer = value;
        else if (arg == "--timeout-s") o.timeoutS = std::stoi(value);
        else throw std::invalid_argument("unknown argument " + arg);
    }
    if (o.room.empty() || o.records.empty() || o.pupils.empty())
        throw std::invalid_argument("--room, --records and --pupils are needed");
    if (o.computer.empty())
        o.computer = "机房-" + std::to_string(::getpid());
    return o;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// When the server committed each of these sessions, in epoch ms.
std::map<std::string, std::int64_t> commitTimes(const school::PgConfig& config, const std::vector<std::string>& uids)
{
    const std::string port = std::to_string(config.port);
    const char* keys[] = {"host", "port", "dbname", "user", "password", "sslmode", "sslrootcert", "connect_timeout",
                          nullptr};
    const char* values[] = {config.host.c_str(), port.c_str(), config.database.c_str(), config.user.c_str(),
                            config.password.c_str(), "verify-full", config.caFile.c_str(), "10", nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 0);
    if (PQstatus(conn) != CONNECTION_OK) {
        const std::string why = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("cannot reach the server for the commit times: " + why);
    }
    std::string array = "{";
    for (const auto& uid : uids)
        array += (array.size() > 1 ? "," : "") + uid;
    array += "}";
    const char* params[] = {array.c_str()};
    std::map<std::string, std::int64_t> times;
    for (const char* sql :
         {"SELECT id::text, (extract(epoch FROM pg_xact_commit_timestamp(xmin)) * 1000)::bigint"
          " FROM kousuan.sessions WHERE id = ANY($1::uuid[])",
          "SELECT id::text, (extract(epoch FROM received) * 1000)::bigint FROM kousuan.sessions"
          " WHERE id = ANY($1::uuid[])"}) {
        PGresult* result = PQexecParams(conn, sql, 1, nullptr, params, nullptr, nullptr, 0);
        const bool ok = PQresultStatus(result) == PGRES_TUPLES_OK;
        if (ok) {
            for (int row = 0; row < PQntuples(result); ++row)
                if (!PQgetisnull(result, row, 1))
                    times[PQgetvalue(result, row, 0)] = std::stoll(PQgetvalue(result, row, 1));
        } else {
            std::cerr << "room_client: " << PQresultErrorMessage(result);
        }
        PQclear(result);
        if (ok && !times.empty())
            break;
        std::cerr << "room_client: no commit times; the transaction's start instead\n";
    }
    PQfinish(conn);
    return times;
}

int run(const Options& o)
{
    const room::RoomFile file = room::parseRoomFile(readAll(o.room));
    const std::string caFile = o.records + ".ca.pem";
    {
        std::ofstream ca(caFile, std::ios::binary | std::ios::trunc);
        ca << school::caPem(file.ca);
    }
    const school::PgConfig config{file.host, file.port, file.database.empty() ? "kousuan" : file.database, file.user,
                                  file.password, caFile, o.computer};

    records::SqliteStore store(o.records);
    std::vector<std::string> names;
    for (const auto id : o.pupils) {
        names.push_back("学生" + std::to_string(id));
        store.addRosterPupil(names.back(), id);
    }

    std::mutex mutex;
    std::condition_variable changed;
    school::SyncState latest;
    int offlineSeen = 0;
    {
        school::Sender sender(
            o.records, std::make_unique<school::PgServer>(config),
            [&](const school::SyncState& state) {
                std::lock_guard lock(mutex);
                offlineSeen += state.link == school::SyncState::Link::Offline && latest.link != state.link;
                latest = state;
                changed.notify_all();
            },
            {});
        std::mt19937 random(o.seed ? o.seed : static_cast<unsigned>(::getpid()));
        std::uniform_int_distribution<int> pace(o.paceMs / 2, o.paceMs * 3 / 2);
        const int total = o.sheets + o.games;
        for (int n = 0; n < total; ++n) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pace(random)));
            const std::string& pupil = names[static_cast<std::size_t>(n) % names.size()];
            // The games spread evenly among the worksheets.
            if ((n + 1) * o.games / total != n * o.games / total)
                store.record(pupil, game(random));
            else
                store.record(pupil, worksheet(random));
            sender.poke();
        }
        std::unique_lock lock(mutex);
        // The sender's last state may predate the last write: the file says.
        // A refusal (certificate, login, row security) does not mend itself.
        const bool sent = changed.wait_for(lock, std::chrono::seconds(o.timeoutS), [&] {
            return latest.link == school::SyncState::Link::Refused
                   || (latest.link == school::SyncState::Link::Online && latest.unsent == 0
                       && store.unsentCount() == 0);
        });
        if (!sent || latest.link == school::SyncState::Link::Refused) {
            std::cerr << "room_client: " << latest.unsent << " records unsent"
                      << (sent ? ", refused" : " after " + std::to_string(o.timeoutS) + " s") << " ("
                      << latest.problem << ")\n";
            return 1;
        }
    } // the sender and its connection end here, before the next one opens

    const auto local = room::localSessions(o.records);
    std::vector<std::string> uids;
    for (const auto& entry : local)
        uids.push_back(entry.first);
    const auto committed = commitTimes(config, uids);
    int missing = 0;
    for (const auto& [uid, session] : local) {
        const auto at = committed.find(uid);
        if (at == committed.end()) {
            ++missing;
            std::cerr << "room_client: " << uid << " is not on the server\n";
            continue;
        }
        std::printf("%s %lld %lld %lld %d\n", uid.c_str(), static_cast<long long>(session.atMs),
                    static_cast<long long>(at->second), static_cast<long long>(at->second - session.atMs),
                    session.answers);
    }
    std::cerr << "room_client: " << local.size() << " records, " << offlineSeen << " times offline\n";
    return missing == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(parse(argc, argv));
    } catch (const std::exception& error) {
        std::cerr << "room_client: " << error.what() << "\n";
        return 2;
    }
}
