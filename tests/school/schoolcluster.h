#pragma once
// A school's server for the client's tests: a cluster of the test's own
// (tests/server/pgcluster.h) set up by kousuan-server, with the school's CA
// and the room login's password as setup leaves them.
#include "pgcluster.h"
#include "school/pgserver.h"
#include "school/teacher.h"

#include <cstdint>
#include <memory>
#include <string>

class SchoolCluster {
public:
    SchoolCluster();

    /// The room login's config for PgServer, to `host` (named in the certificate).
    kousuan::school::PgConfig room(const std::string& host = "127.0.0.1") const;
    /// A teacher's login made by `kousuan-server teacher NAME`, and its
    /// config for the teacher's client, to `host`.
    kousuan::school::TeacherConfig teacher(const std::string& name, const std::string& password,
                                           const std::string& host = "127.0.0.1");
    /// A pupil of class `className` (made if missing); returns its id.
    std::int64_t addPupil(const std::string& className, const std::string& name);
    /// The superuser's answer to one statement with parameters; throws on error.
    pgtest::SqlResult sql(const std::string& statement, const std::vector<std::optional<std::string>>& params = {});
    /// The server's sessions, as "uid" rows, and its answers' count.
    std::vector<std::string> sessionIds();
    std::int64_t answerCount();

    /// SIGKILL of the server, and a start on the same port.
    void kill() { cluster_.kill(); }
    void startAgain();

    pgtest::PgCluster& cluster() { return cluster_; }
    /// Another CA's certificate, which signed nothing the server has.
    const std::string& otherCaFile() const { return otherCaFile_; }
    const std::string& caFile() const { return caFile_; }
    const std::string& password() const { return password_; }

private:
    pgtest::PgCluster cluster_;
    std::string caFile_;
    std::string otherCaFile_;
    std::string password_;
    int port_ = 0;
};
