// A pupil computer in a process of its own, for the tests that kill it:
//   school_sender_child write CONFIG RECORDS ROSTER_ID  records worksheets for the
//       roster pupil as fast as it can, each followed by a poke, printing each
//       id once committed, until killed;
//   school_sender_child finish CONFIG RECORDS  starts a sender and exits 0 once
//       all is sent (1 if not within a minute).
// CONFIG holds host, port, user, password and the CA file, a line each, so
// that no password is on a command line.
#include "records/sqlitestore.h"
#include "school/pgserver.h"
#include "school/sender.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

using namespace kousuan;

namespace {

constexpr auto kFinishTimeout = std::chrono::seconds(60);

school::PgConfig readConfig(const char* path)
{
    std::ifstream in(path);
    school::PgConfig config;
    std::string port;
    std::getline(in, config.host);
    std::getline(in, port);
    std::getline(in, config.user);
    std::getline(in, config.password);
    std::getline(in, config.caFile);
    config.port = std::stoi(port);
    config.computer = "机房-killed";
    return config;
}

records::WorksheetRecord sheet(int n)
{
    records::WorksheetRecord record;
    record.at = {1'700'000'000'000 + n, 20000 + n / 10, "2024-10-04 08:00:00"};
    record.dealToGradeMs = 60'000;
    for (int row = 0; row < 10; ++row)
        record.rows.push_back({std::to_string(row) + "+" + std::to_string(n % 10) + "=", "1", row % 2 == 0});
    return record;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const school::SenderTiming timing{std::chrono::milliseconds(20), std::chrono::milliseconds(200),
                                      std::chrono::seconds(30), 500};
    if (argc == 5 && std::strcmp(argv[1], "write") == 0) {
        records::SqliteStore store(argv[3]);
        store.addRosterPupil("小红", std::stoll(argv[4]));
        school::Sender sender(argv[3], std::make_unique<school::PgServer>(readConfig(argv[2])), {}, {}, timing);
        for (int n = 0;; ++n) {
            std::printf("%lld\n", static_cast<long long>(store.record("小红", sheet(n))));
            sender.poke();
        }
    }
    if (argc == 4 && std::strcmp(argv[1], "finish") == 0) {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        school::Sender sender(
            argv[3], std::make_unique<school::PgServer>(readConfig(argv[2])),
            [&](const school::SyncState& state) {
                std::lock_guard lock(mutex);
                done = state.link == school::SyncState::Link::Online && state.unsent == 0;
                changed.notify_all();
            },
            {}, timing);
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kFinishTimeout, [&] { return done; }) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: school_sender_child write CONFIG RECORDS ROSTER_ID | finish CONFIG RECORDS\n");
    return 2;
}
