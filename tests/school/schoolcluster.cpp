/*
 * Drives the server's own setup program against a test's PostgreSQL cluster and gives tests the
 * login configs and direct SQL they need. The constructor must finish first: it reads the room
 * password and CA certificate that setup left under the data directory, and saves the port that
 * the configs and a restart reuse. Statements run as superuser, so a test can plant rows or count
 * what arrived without going through the client. A program or statement that fails is thrown as a
 * runtime_error carrying its own output.
 */
#include "schoolcluster.h"

#include "certs.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr char kRoomLogin[] = "kousuan_room_1";

void writeFile(const std::string& path, const std::string& text, mode_t mode)
{
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the mode changes.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    // Without this the file's last newline would become part of the room password. "abc\n\n" gives
    // "abc", and an empty file gives an empty string.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

pgtest::SqlResult must(pgtest::SqlResult result, const std::string& what)
{
    if (!result.ok)
        throw std::runtime_error(what + ": " + result.error);
    return result;
}

} // namespace

// Set up as a school's server is: by kousuan-server, run as PostgreSQL's
// administrator, with the names the tests reach it by.
SchoolCluster::SchoolCluster()
{
    const auto setup = pgtest::runProgram({KOUSUAN_SERVER, "setup", "--name", "127.0.0.1", "--name", "localhost"},
                                          cluster_.superuserEnv(), {}, true);
    if (setup.exitCode != 0)
        throw std::runtime_error("kousuan-server setup: " + setup.out + setup.err);
    const std::string state = cluster_.dataDir() + "/kousuan";
    password_ = readText(state + "/room-password");
    caFile_ = cluster_.scratchDir() + "/ca.crt";
    // readText took off the certificate's final newline, so one is put back.
    writeFile(caFile_, readText(state + "/ca.crt") + "\n", 0644);
    otherCaFile_ = cluster_.scratchDir() + "/other-ca.crt";
    writeFile(otherCaFile_, makeCa("别的学校 CA").cert, 0644);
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

kousuan::school::TeacherConfig SchoolCluster::teacher(const std::string& name, const std::string& password,
                                                     const std::string& host)
{
    // The password goes in as the program's input, ended by a newline, and not among its
    // arguments.
    const auto made = pgtest::runProgram({KOUSUAN_SERVER, "teacher", name}, cluster_.superuserEnv(), password + "\n",
                                         true);
    if (made.exitCode != 0)
        throw std::runtime_error("kousuan-server teacher: " + made.out + made.err);
    kousuan::school::TeacherConfig config;
    config.host = host;
    config.port = port_;
    config.user = name;
    config.password = password;
    config.caFile = caFile_;
    return config;
}

pgtest::SqlResult SchoolCluster::sql(const std::string& statement, const std::vector<std::optional<std::string>>& params)
{
    return must(pgtest::execOnce(cluster_.superuserParams("kousuan"), statement, params), statement);
}

std::int64_t SchoolCluster::addPupil(const std::string& className, const std::string& name)
{
    // The conflict clause lets a second pupil join a class that is already there. The next
    // statement then finds the class by name, whichever call made it.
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
    // The error_code overload keeps a missing lock file from throwing.
    fs::remove(cluster_.socketDir() + "/.s.PGSQL." + std::to_string(port_) + ".lock", error);
    // With fsync off, commits still outlive a killed server process, as the operating system holds
    // the written pages; only a crash of the whole machine could lose them.
    const std::string options = "-p " + std::to_string(port_) + " -k " + cluster_.socketDir()
                                + " -c listen_addresses=" + cluster_.host() + " -c fsync=off";
    // -w makes pg_ctl return only once the server is up, or fail after 60 seconds, so a caller can
    // connect straight away.
    const auto started = pgtest::runProgram({cluster_.binDir() + "/pg_ctl", "start", "-D", cluster_.dataDir(), "-o",
                                             options, "-l", cluster_.logPath(), "-w", "-t", "60"},
                                            {}, {}, true);
    if (started.exitCode != 0)
        throw std::runtime_error("pg_ctl start: " + started.out + started.err + cluster_.log());
}
