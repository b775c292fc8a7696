#pragma once
// The school's PostgreSQL through libpq: TLS with the school's own CA, the
// room login, and the only code on the pupil computer that knows the
// server's SQL. Every value goes in as a query parameter.
#include "school/server.h"

#include <chrono>
#include <memory>
#include <string>

namespace kousuan::school {

struct PgConfig {
    std::string host;
    int port = 5432;
    std::string database = "kousuan";
    std::string user;
    std::string password;
    std::string caFile;   // the school's CA certificate in PEM
    std::string computer; // this computer's name, kept with each session
    std::chrono::milliseconds connectTimeout{5000};
};

class PgServer : public SchoolServer {
public:
    /// The server schema this build knows; a newer one is refused.
    static constexpr int kSchemaVersion = 2;

    explicit PgServer(PgConfig config);
    ~PgServer() override;
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    void connect() override;
    void disconnect() override;
    std::vector<RosterClass> roster() override;
    void send(const std::vector<OutgoingSession>& batch) override;
    std::vector<OutgoingSession> pull(std::int64_t rosterId) override;
    void interrupt() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kousuan::school
