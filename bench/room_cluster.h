#pragma once
// A school's server for the room benchmarks and the network tests: a
// PostgreSQL of the harness's own (tests/server/pgcluster.h), set up by
// kousuan-server itself as a school would, and run with what a measurement
// needs (durable commits, commit times, an address in a network namespace).
#include "pgcluster.h"
#include "room_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace room {

struct ServerOptions {
    std::string address = "127.0.0.1"; // where the server listens, the name in its certificate
    std::vector<std::string> launcher; // the server runs under it, e.g. {"ip", "netns", "exec", NS}
    bool durable = true;               // fsync on, as a school's server has it
    int maxConnections = 100;
    int pupils = 60;      // the roster: classes of kClassSize
    std::string kousuanServer; // the kousuan-server program
};

class Server {
public:
    static constexpr int kClassSize = 40;

    /// initdb, start, `kousuan-server setup`, the classes and the room file;
    /// throws std::runtime_error with the tool's output when a step fails.
    explicit Server(ServerOptions options);

    const RoomFile& room() const { return room_; }
    /// The roster's pupil ids, oldest first.
    const std::vector<std::int64_t>& pupils() const { return pupils_; }
    /// The room file written where the cluster's folder keeps it (0600).
    const std::string& roomFilePath() const { return roomFilePath_; }

    /// SIGKILL of the postmaster; returns once its processes are gone.
    void kill();
    /// Starts it again on the same address and port.
    void start();
    /// One statement as the superuser; throws on an error.
    pgtest::SqlResult sql(const std::string& statement, const std::vector<std::optional<std::string>>& params = {});
    /// The server's major version, e.g. "15.10".
    std::string version();
    pgtest::PgCluster& cluster() { return cluster_; }

private:
    pgtest::RunResult tool(const std::vector<std::string>& args);

    ServerOptions options_;
    pgtest::PgCluster cluster_;
    RoomFile room_;
    std::vector<std::int64_t> pupils_;
    std::string roomFilePath_;
};

} // namespace room
