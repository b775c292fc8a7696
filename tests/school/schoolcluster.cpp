#include "schoolcluster.h"

#include "certs.h"

#include <libpq-fe.h>

#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr char kRoomLogin[] = "kousuan_room_1";
constexpr std::size_t kPasswordLength = 24;

// The contract's schema, version 1, its groups' rights and row security.
constexpr char kSchema[] = R"sql(
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
CREATE SCHEMA kousuan AUTHORIZATION kousuan_owner;
SET ROLE kousuan_owner;
CREATE TABLE kousuan.schema_version(version int NOT NULL);
INSERT INTO kousuan.schema_version VALUES (1);
CREATE TABLE kousuan.schools(id int PRIMARY KEY, name text NOT NULL);
CREATE TABLE kousuan.logins(role name PRIMARY KEY, school int NOT NULL REFERENCES kousuan.schools,
    kind text NOT NULL CHECK (kind IN ('room','teacher')));
CREATE FUNCTION kousuan.my_school() RETURNS int LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
    AS $$ SELECT school FROM kousuan.logins WHERE role = session_user $$;
CREATE TABLE kousuan.classes(id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    school int NOT NULL DEFAULT kousuan.my_school() REFERENCES kousuan.schools,
    name text NOT NULL, UNIQUE (school, name));
CREATE TABLE kousuan.pupils(id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    school int NOT NULL DEFAULT kousuan.my_school() REFERENCES kousuan.schools,
    class bigint NOT NULL REFERENCES kousuan.classes, name text NOT NULL, UNIQUE (class, name));
CREATE TABLE kousuan.sessions(id uuid PRIMARY KEY,
    school int NOT NULL DEFAULT kousuan.my_school(), pupil bigint NOT NULL REFERENCES kousuan.pupils,
    computer text NOT NULL, game boolean NOT NULL, at_ms bigint NOT NULL, day int NOT NULL, local text NOT NULL,
    duration_ms bigint, topic text, speed text, count text, seconds text,
    "right" int NOT NULL, wrong int NOT NULL, score int, received timestamptz NOT NULL DEFAULT now());
CREATE INDEX sessions_by_pupil ON kousuan.sessions(pupil, at_ms);
CREATE INDEX sessions_by_received ON kousuan.sessions(received);
CREATE TABLE kousuan.answers(session uuid NOT NULL REFERENCES kousuan.sessions, seq int NOT NULL,
    school int NOT NULL DEFAULT kousuan.my_school(), fact int, problem text NOT NULL, typed text NOT NULL,
    "right" boolean NOT NULL, ms bigint, PRIMARY KEY (session, seq));
ALTER TABLE kousuan.classes ENABLE ROW LEVEL SECURITY;
ALTER TABLE kousuan.pupils ENABLE ROW LEVEL SECURITY;
ALTER TABLE kousuan.sessions ENABLE ROW LEVEL SECURITY;
ALTER TABLE kousuan.answers ENABLE ROW LEVEL SECURITY;
CREATE POLICY room_read ON kousuan.classes FOR SELECT TO kousuan_room USING (school = kousuan.my_school());
CREATE POLICY room_read ON kousuan.pupils FOR SELECT TO kousuan_room USING (school = kousuan.my_school());
CREATE POLICY room_read ON kousuan.sessions FOR SELECT TO kousuan_room USING (school = kousuan.my_school());
CREATE POLICY room_write ON kousuan.sessions FOR INSERT TO kousuan_room
    WITH CHECK (school = kousuan.my_school() AND pupil IN (SELECT id FROM kousuan.pupils));
CREATE POLICY room_read ON kousuan.answers FOR SELECT TO kousuan_room USING (school = kousuan.my_school());
CREATE POLICY room_write ON kousuan.answers FOR INSERT TO kousuan_room WITH CHECK (school = kousuan.my_school());
RESET ROLE;
GRANT USAGE ON SCHEMA kousuan TO kousuan_room;
GRANT SELECT ON kousuan.schema_version, kousuan.classes, kousuan.pupils TO kousuan_room;
GRANT SELECT, INSERT ON kousuan.sessions, kousuan.answers TO kousuan_room;
INSERT INTO kousuan.schools VALUES (1, '测试小学');
)sql";

std::string randomAlnum(std::size_t length)
{
    constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += kChars[device() % (sizeof kChars - 1)];
    return text;
}

void writeFile(const std::string& path, const std::string& text, mode_t mode)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
}

void giveToCluster(const std::string& path)
{
    const std::string user = pgtest::clusterUser();
    if (user.empty())
        return;
    const passwd* account = ::getpwnam(user.c_str());
    if (!account || ::chown(path.c_str(), account->pw_uid, account->pw_gid) != 0)
        throw std::runtime_error("chown " + path);
}

pgtest::SqlResult must(pgtest::SqlResult result, const std::string& what)
{
    if (!result.ok)
        throw std::runtime_error(what + ": " + result.error);
    return result;
}

} // namespace

SchoolCluster::SchoolCluster()
{
    // TLS files where kousuan-server keeps them.
    const std::string state = cluster_.dataDir() + "/kousuan";
    fs::create_directory(state);
    ::chmod(state.c_str(), 0700);
    giveToCluster(state);
    const Pem ca = makeCa("测试小学 CA");
    const Pem server = makeServerCert(ca, {"localhost", "127.0.0.1"});
    writeFile(state + "/server.crt", server.cert, 0644);
    writeFile(state + "/server.key", server.key, 0600);
    giveToCluster(state + "/server.crt");
    giveToCluster(state + "/server.key");
    caFile_ = cluster_.scratchDir() + "/ca.crt";
    writeFile(caFile_, ca.cert, 0644);
    otherCaFile_ = cluster_.scratchDir() + "/other-ca.crt";
    writeFile(otherCaFile_, makeCa("别的学校 CA").cert, 0644);

    {
        pgtest::PgSession admin(cluster_.superuserParams());
        for (const char* statement : {"CREATE ROLE kousuan_owner NOLOGIN", "CREATE ROLE kousuan_room NOLOGIN",
                                      "CREATE ROLE kousuan_teachers NOLOGIN", "CREATE DATABASE kousuan",
                                      "REVOKE ALL ON DATABASE kousuan FROM PUBLIC",
                                      "GRANT CONNECT ON DATABASE kousuan TO kousuan_room, kousuan_teachers"})
            must(admin.exec(statement), statement);
        auto literal = [&](const std::string& value) {
            char* quoted = PQescapeLiteral(admin.raw(), value.c_str(), value.size());
            std::string text = quoted;
            PQfreemem(quoted);
            return text;
        };
        must(admin.exec("ALTER SYSTEM SET ssl = on"), "ssl");
        must(admin.exec("ALTER SYSTEM SET ssl_cert_file = " + literal(state + "/server.crt")), "ssl_cert_file");
        must(admin.exec("ALTER SYSTEM SET ssl_key_file = " + literal(state + "/server.key")), "ssl_key_file");
        password_ = randomAlnum(kPasswordLength);
        char* verifier = PQencryptPasswordConn(admin.raw(), password_.c_str(), kRoomLogin, "scram-sha-256");
        if (!verifier)
            throw std::runtime_error("PQencryptPasswordConn");
        const std::string secret = verifier;
        PQfreemem(verifier);
        must(admin.exec(std::string("CREATE ROLE ") + kRoomLogin + " LOGIN IN ROLE kousuan_room PASSWORD "
                        + literal(secret)),
             "room login");
    }
    {
        pgtest::PgSession admin(cluster_.superuserParams("kousuan"));
        must(admin.exec(kSchema), "schema");
        must(admin.exec("INSERT INTO kousuan.logins VALUES ($1, 1, 'room')", {kRoomLogin}), "logins");
    }
    const std::string hba = cluster_.dataDir() + "/pg_hba.conf";
    std::ifstream in(hba);
    const std::string before{std::istreambuf_iterator<char>(in), {}};
    std::ofstream(hba, std::ios::trunc) << "hostssl kousuan +kousuan_room all scram-sha-256 # kousuan-server\n"
                                           "hostssl kousuan +kousuan_teachers all scram-sha-256 # kousuan-server\n"
                                           "hostnossl kousuan all all reject # kousuan-server\n"
                                        << before;
    cluster_.stop();
    cluster_.start();
    port_ = cluster_.port();
}

kousuan::school::PgConfig SchoolCluster::room(const std::string& host) const
{
    kousuan::school::PgConfig config;
    config.host = host;
    config.port = port_;
    config.user = kRoomLogin;
    config.password = password_;
    config.caFile = caFile_;
    config.computer = "机房-07";
    return config;
}

pgtest::SqlResult SchoolCluster::sql(const std::string& statement, const std::vector<std::optional<std::string>>& params)
{
    return must(pgtest::execOnce(cluster_.superuserParams("kousuan"), statement, params), statement);
}

std::int64_t SchoolCluster::addPupil(const std::string& className, const std::string& name)
{
    sql("INSERT INTO kousuan.classes(school, name) VALUES (1, $1) ON CONFLICT DO NOTHING", {className});
    return std::stoll(sql("INSERT INTO kousuan.pupils(school, class, name)"
                          " SELECT 1, id, $2 FROM kousuan.classes WHERE name = $1 RETURNING id",
                          {className, name})
                          .value());
}

std::vector<std::string> SchoolCluster::sessionIds()
{
    std::vector<std::string> ids;
    for (const auto& row : sql("SELECT id FROM kousuan.sessions ORDER BY id").rows)
        ids.push_back(*row[0]);
    return ids;
}

std::int64_t SchoolCluster::answerCount()
{
    return std::stoll(sql("SELECT count(*) FROM kousuan.answers").value());
}

// On the port the sender was given, as a server restarted in a school would be.
void SchoolCluster::startAgain()
{
    // The killed postmaster's socket lock, as kill() removes its pid file: a
    // dead one not yet reaped still answers for its pid.
    std::error_code error;
    fs::remove(cluster_.socketDir() + "/.s.PGSQL." + std::to_string(port_) + ".lock", error);
    const std::string options = "-p " + std::to_string(port_) + " -k " + cluster_.socketDir()
                                + " -c listen_addresses=" + cluster_.host() + " -c fsync=off";
    const auto started = pgtest::runProgram({cluster_.binDir() + "/pg_ctl", "start", "-D", cluster_.dataDir(), "-o",
                                             options, "-l", cluster_.logPath(), "-w", "-t", "60"},
                                            {}, {}, true);
    if (started.exitCode != 0)
        throw std::runtime_error("pg_ctl start: " + started.out + started.err + cluster_.log());
}
