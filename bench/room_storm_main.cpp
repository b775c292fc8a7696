// The 60-client storm: a school server of its own, a room of headless
// pupil computers started at once, every record checked on the server.
//
//   room_storm [--clients N] [--sheets N] [--games N] [--pace-ms MS]
//              [--kill] [--down-ms MS] [--no-fsync] [--timeout-s S]
//
// Prints the figures; exit status 0 when every record is on the server
// exactly once, 1 when not, 2 on a usage error or a failed setup.
#include "room_storm.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    room::StormOptions o;
    o.kousuanServer = KOUSUAN_SERVER;
    o.roomClient = ROOM_CLIENT;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            auto value = [&] {
                if (i + 1 >= argc)
                    throw std::invalid_argument(arg + " needs a value");
                return std::stoi(argv[++i]);
            };
            if (arg == "--clients") o.clients = value();
            else if (arg == "--sheets") o.sheets = value();
            else if (arg == "--games") o.games = value();
            else if (arg == "--pace-ms") o.paceMs = value();
            else if (arg == "--kill") o.killServer = true;
            else if (arg == "--down-ms") o.downMs = value();
            else if (arg == "--no-fsync") o.durable = false;

            else if (arg == "--timeout-s") o.timeoutS = value();
            else throw std::invalid_argument("unknown argument " + arg);
        }
    } catch (const std::exception& error) {
        std::cerr << "room_storm: " << error.what() << "\n";
        return 2;
    }
    room::StormReport r;
    try {
        r = room::runStorm(o);
    } catch (const std::exception& error) {
        std::cerr << "room_storm: " << error.what() << "\n";
        return 2;
    }
    std::printf("PostgreSQL %s, %ld CPUs, fsync %s; %d clients x (%d worksheets + %d games), pace %d ms%s\n",
                r.serverVersion.c_str(), ::sysconf(_SC_NPROCESSORS_ONLN), o.durable ? "on" : "off", o.clients,
                o.sheets, o.games, o.paceMs,
                o.killServer ? (", server killed at " + std::to_string(r.killedAt) + " records, down "
                                + std::to_string(o.downMs) + " ms")
                                   .c_str()
                             : "");
    std::printf("records written %zu, on the server %zu (distinct %zu), missing %zu, extra %zu, answer counts "
                "differing %zu; clients ok %d of %d; %.1f s\n",
                r.written, r.onServer, r.distinctOnServer, r.missing.size(), r.extra, r.answerMismatches, r.clientsOk,
                o.clients, r.seconds);
    std::printf("write to commit: median %.0f ms, p90 %.0f ms, p99 %.0f ms, max %.0f ms (%zu records; %s)\n",
                r.quantile(0.5), r.quantile(0.9), r.quantile(0.99), r.quantile(1), r.latencyMs.size(),
                r.clientsWithoutCommitTimes == 0
                    ? "the server's commit timestamps"
                    : (std::to_string(r.clientsWithoutCommitTimes) + " clients to the transaction's start").c_str());
    if (!r.clientErrors.empty())
        std::cerr << r.clientErrors << "the server's log ends:\n" << r.serverLog;
    std::printf("%s\n", r.exactlyOnce() ? "every record on the server exactly once" : "NOT exactly once");
    return r.exactlyOnce() ? 0 : 1;
}
