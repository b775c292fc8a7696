#pragma once
// A room's storm: a school server of its own (room_cluster.h) and many
// headless pupil computers (room_client) started at once, each recording
// and sending; optionally the server killed by SIGKILL in the middle and
// started again. What arrived is checked record by record.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace room {

struct StormOptions {
    std::string kousuanServer; // the programs
    std::string roomClient;
    int clients = 60;
    int sheets = 10; // worksheets of 30 answers each client records
    int games = 0;   // and games
    int paceMs = 500; // mean time between a client's records
    bool killServer = false; // SIGKILL once about a third of the records are in
    int downMs = 2000;       // how long it stays down then
    bool durable = true;
    int timeoutS = 300; // for the whole storm
};

struct StormReport {
    std::string serverVersion;
    int clientsOk = 0;          // clients that exited 0 (all sent, all found)
    std::size_t written = 0;    // records the clients wrote
    std::size_t onServer = 0;   // sessions on the server
    std::size_t distinctOnServer = 0;
    std::vector<std::string> missing; // written and not on the server
    std::size_t extra = 0;            // on the server, written by none
    std::size_t answerMismatches = 0; // sessions whose answers differ in number
    std::vector<double> latencyMs;    // write to commit, sorted
    double seconds = 0;               // from the start of the clients to the last one's end
    std::size_t killedAt = 0;         // records on the server when it was killed
    std::string clientErrors;         // what the failing clients said
    int clientsWithoutCommitTimes = 0; // took the transaction's start (received) instead
    std::string serverLog;            // the end of the server's log, when a client failed

    bool exactlyOnce() const
    {
        return missing.empty() && extra == 0 && answerMismatches == 0 && onServer == distinctOnServer
               && onServer == written;
    }
    /// The q-quantile (0..1) of the latencies, nearest rank; 0 when none.
    double quantile(double q) const;
};

/// Runs the storm; throws std::runtime_error when the server cannot be set up.
StormReport runStorm(const StormOptions& options);

} // namespace room
