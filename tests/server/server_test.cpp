/*
 * Runs the kousuan-server program against real PostgreSQL clusters and checks its messages, its
 * exit codes and what it leaves in roles, rows and files. The ServerTest fixture gives each of its
 * tests a cluster of its own and runs setup on it first; a test then acts through tool() and
 * checks the result as superuser, who sees all rows, or through a TLS login, who sees what the
 * grants and policies leave. The migration test calls the schema functions in this process instead
 * of the program. The tests of the harness and of a cluster before setup make a bare PgCluster
 * themselves.
 */
#include "certs.h"
#include "database.h"
#include "schema.h"
#include "pgcluster.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sstream>

using namespace pgtest;

namespace {

// KOUSUAN_SERVER is a macro that has to be defined when this is compiled; it becomes argv[0], so
// it must be a path or a name on PATH.
const std::string kTool = KOUSUAN_SERVER;
const std::string kRoom = "kousuan_room_1";
// addTwoSchools() makes this role and spells its name out again in its SQL, so the two have to
// change together.
const std::string kOtherRoom = "kousuan_room_2";
const std::string kOtherRoomPassword = "OtherSchoolsRoomPassword42";

// A file that cannot be opened gives an empty string and no error, so callers that need the file
// to exist must check for that themselves.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An existing file is truncated and rewritten in place and so keeps its owner and mode. That lets
// a test edit pg_hba.conf without taking it away from the server's user.
void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// ---- the harness: a server of its own that a test can kill and start again ----

TEST(PgClusterTest, StartsKillsAndStartsAgainKeepingItsData)
{
    PgCluster cluster;
    // On the default port a test could end up talking to a server that was already running on the
    // machine.
    EXPECT_NE(cluster.port(), 5432);
    PgSession before(cluster.superuserParams());
    ASSERT_TRUE(before.connected()) << before.error();
    // Two statements in one string work only without parameters: PostgreSQL's protocol for
    // statements with parameters takes a single one at a time.
    ASSERT_TRUE(before.exec("CREATE TABLE kept(n int); INSERT INTO kept VALUES (7)").ok);
    const pid_t first = cluster.postmasterPid();
    ASSERT_NE(first, 0);

    // SIGKILL leaves no time for a shutdown checkpoint, so the row read after the next start has
    // to come through crash recovery. The stop() further down covers the orderly way.
    cluster.kill();
    // A postmaster killed this way cannot delete its own postmaster.pid, so 0 here means the
    // harness has dealt with the stale file.
    EXPECT_EQ(cluster.postmasterPid(), 0);
    EXPECT_FALSE(PgSession(cluster.superuserParams()).connected());

    cluster.start();
    EXPECT_NE(cluster.postmasterPid(), first);
    EXPECT_EQ(execOnce(cluster.superuserParams(), "SELECT n FROM kept").value(), "7");

    cluster.stop();
    EXPECT_EQ(cluster.postmasterPid(), 0);
    cluster.start();
    EXPECT_EQ(execOnce(cluster.superuserParams(), "SELECT count(*) FROM kept").value(), "1");
}

TEST(PgClusterTest, TheSuperuserNeedsItsPassword)
{
    PgCluster cluster;
    auto params = cluster.superuserParams();
    params["password"] = "wrong";
    PgSession session(params);
    EXPECT_FALSE(session.connected());
    EXPECT_NE(session.error().find("password authentication failed"), std::string::npos) << session.error();
    // psql gets no password on its command line; it has to find it through superuserEnv(). -X
    // skips any psqlrc and -At prints bare values, so the output is exactly the name and a
    // newline.
    const RunResult psql =
        runProgram({cluster.binDir() + "/psql", "-XAtc", "SELECT current_user"}, cluster.superuserEnv(), {}, true);
    EXPECT_EQ(psql.exitCode, 0) << psql.err;
    EXPECT_EQ(psql.out, "postgres\n");
}

// A cluster set up by kousuan-server with 127.0.0.1 and localhost as its
// names, and what a test needs to reach it as each kind of login.
class ServerTest : public ::testing::Test {
protected:
    // The cluster is a member of the fixture, so it is already running when this is called. A
    // failed ASSERT here keeps the test's body from running on a server that is only half set up.
    void SetUp() override
    {
        const RunResult first = tool({"setup", "--name", "127.0.0.1", "--name", "localhost"});
        ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
        firstSetup = first.out;
    }

    // Runs the program as the cluster's superuser and system user, much as an administrator would.
    // The input becomes its standard input, which is where the teacher command takes its password
    // from when there is no terminal.
    RunResult tool(const std::vector<std::string>& args, const std::string& input = {})
    {
        std::vector<std::string> argv{kTool};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, cluster.superuserEnv(), input, true);
    }

    std::string stateFile(const std::string& name) const { return cluster.dataDir() + "/kousuan/" + name; }
    // Reads the file anew on each call, so it follows whatever setup last wrote. The line end is
    // cut off, as it is not part of the password and a login with it would fail.
    std::string roomPassword() const
    {
        std::string text = readText(stateFile("room-password"));
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    // TLS with the school's CA, checking the server's name, as a room computer does.
    ConnParams tls(const std::string& user, const std::string& password, const std::string& host = "localhost")
    {
        // libpq connects to hostaddr but checks the certificate against host. A name that no
        // resolver knows, such as kousuan.test, can therefore be tried, and a refusal comes from
        // the certificate and not from a failed lookup.
        return cluster.loginParams(user, password, "kousuan",
                                   {{"host", host},
                                    {"hostaddr", cluster.host()},
                                    {"sslmode", "verify-full"},
                                    {"sslrootcert", stateFile("ca.crt")}});
    }
    ConnParams room() { return tls(kRoom, roomPassword()); }
    // Opens a connection of its own for each call, so no transaction or session setting carries
    // over. A superuser is not held by row-level security, which makes this the view of what is
    // really stored.
    SqlResult asSuperuser(const std::string& sql, const std::vector<std::optional<std::string>>& params = {})
    {
        return execOnce(cluster.superuserParams("kousuan"), sql, params);
    }

    // A second school with its own room login, a class, a pupil and one
    // session with an answer, made by the administrator; and a class and a
    // pupil of school 1.
    void addTwoSchools()
    {
        // Needs school 1 and the kousuan_room role, which the setup in SetUp() has made.
        PgSession admin(cluster.superuserParams("kousuan"));
        ASSERT_TRUE(admin.connected()) << admin.error();
        ASSERT_TRUE(admin.exec("INSERT INTO kousuan.schools VALUES (2, '第二小学')").ok);
        // The pg_hba line that setup writes is for +kousuan_room, meaning members of that role.
        // Membership is thus what lets the new login through, besides giving it the grants.
        ASSERT_TRUE(admin.exec("CREATE ROLE kousuan_room_2 LOGIN IN ROLE kousuan_room").ok);
        ASSERT_TRUE(setPassword(admin, kOtherRoom, kOtherRoomPassword));
        ASSERT_TRUE(admin.exec("INSERT INTO kousuan.logins VALUES ('kousuan_room_2', 2, 'room')").ok);
        // Each statement feeds the next: two classes, then one pupil in each by INSERT ... SELECT,
        // then a session for the pupil of school 2 and its answer. Sent as one string they form
        // one transaction, so a failure leaves none of them behind.
        const SqlResult filled = admin.exec(
            "INSERT INTO kousuan.classes(school, name) VALUES (1, '一年级一班'), (2, '一年级一班');"
            "INSERT INTO kousuan.pupils(school, class, name) SELECT school, id, '张三' FROM kousuan.classes;"
            "INSERT INTO kousuan.sessions(id, school, pupil, computer, game, at_ms, day, local, \"right\", wrong)"
            " SELECT '22222222-2222-2222-2222-222222222222', 2, id, 'B-01', false, 1, 1, 'x', 1, 0"
            " FROM kousuan.pupils WHERE school = 2;"
            "INSERT INTO kousuan.answers(session, seq, school, problem, typed, \"right\")"
            " VALUES ('22222222-2222-2222-2222-222222222222', 1, 2, '1+1', '2', true)");
        ASSERT_TRUE(filled.ok) << filled.error;
        // The ids are generated by the database, so they are read back. They stay text, ready to
        // be joined into a statement or passed as a parameter.
        pupil1 = admin.exec("SELECT id FROM kousuan.pupils WHERE school = 1").value();
        pupil2 = admin.exec("SELECT id FROM kousuan.pupils WHERE school = 2").value();
        class1 = admin.exec("SELECT id FROM kousuan.classes WHERE school = 1").value();
        class2 = admin.exec("SELECT id FROM kousuan.classes WHERE school = 2").value();
    }

    // As kousuan-server does: only a SCRAM verifier reaches the server.
    static bool setPassword(PgSession& admin, const std::string& role, const std::string& password)
    {
        // libpq works out the verifier on the client's side. The result is null on failure and
        // otherwise belongs to the caller, who must release it with PQfreemem.
        char* made = PQencryptPasswordConn(admin.raw(), password.c_str(), role.c_str(), "scram-sha-256");
        if (!made)
            return false;
        // ALTER ROLE takes no parameters, so the text is put together here. The verifier holds no
        // quote character, but the role goes in unquoted and must be a plain lower-case name.
        const std::string sql = "ALTER ROLE " + role + " PASSWORD '" + made + "'";
        PQfreemem(made);
        return admin.exec(sql).ok;
    }

    // What a second setup must leave as it was: roles and memberships,
    // passwords, the schema's objects, grants and policies, settings, the
    // pg_hba file, the state files.
    std::string fingerprint()
    {
        // The queries that can give several rows are ordered, as PostgreSQL promises no order
        // otherwise and two equal states could give different texts. A SCRAM verifier has a random
        // salt, so rolpassword differs even when the same password is set a second time; a
        // needless reset is caught too.
        std::string text;
        for (const char* sql : {
                 "SELECT rolname, rolcanlogin, rolpassword FROM pg_authid ORDER BY 1",
                 "SELECT r.rolname, g.rolname FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member"
                 " JOIN pg_roles g ON g.oid = m.roleid ORDER BY 1, 2",
                 "SELECT c.relname, c.relkind, c.relacl::text, c.relrowsecurity, pg_get_userbyid(c.relowner)"
                 " FROM pg_class c WHERE c.relnamespace = 'kousuan'::regnamespace ORDER BY 1",
                 "SELECT tablename, policyname, roles::text, cmd, qual, with_check FROM pg_policies ORDER BY 1, 2",
                 "SELECT datacl::text FROM pg_database WHERE datname = 'kousuan'",
                 "SELECT * FROM kousuan.schema_version",
                 "SELECT * FROM kousuan.schools ORDER BY id",
                 "SELECT * FROM kousuan.logins ORDER BY role",
                 "SELECT name, setting FROM pg_file_settings ORDER BY seqno",
             }) {
            const SqlResult result = asSuperuser(sql);
            // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
            // returns a value.
            EXPECT_TRUE(result.ok) << sql << ": " << result.error;
            for (const auto& row : result.rows) {
                // A bar after each value keeps neighbours apart: a NULL followed by 7 becomes
                // NULL|7| and cannot be mistaken for some other pair.
                for (const auto& value : row)
                    text += value.value_or("NULL") + "|";
                text += "\n";
            }
        }
        text += readText(execOnce(cluster.superuserParams(), "SHOW hba_file").value());
        for (const char* file : {"ca.crt", "ca.key", "server.crt", "server.key", "room-password"})
            text += readText(stateFile(file));
        return text;
    }

    PgCluster cluster;
    std::string firstSetup;
    std::string pupil1, pupil2, class1, class2;
};

// ---- setup ----

// Setup twice: the second run finds everything in place, says so, and
// leaves every role, object, grant, setting and file as it was.
TEST_F(ServerTest, SetupTwiceChangesNothingTheSecondTime)
{
    EXPECT_TRUE(contains(firstSetup, "changed: database kousuan created")) << firstSetup;
    EXPECT_TRUE(contains(firstSetup, "undo: ")) << firstSetup;
    EXPECT_TRUE(contains(firstSetup, "systemctl restart postgresql")) << firstSetup;
    const std::string before = fingerprint();
    // The names come in the opposite order from SetUp(), so this also checks that their order
    // alone does not count as a change.
    const RunResult second = tool({"setup", "--name", "localhost", "--name", "127.0.0.1"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_TRUE(contains(second.out, "nothing to change")) << second.out;
    EXPECT_FALSE(contains(second.out, "changed:")) << second.out;
    EXPECT_EQ(before, fingerprint());

    // The lines are in the file once, first.
    const std::string hba = readText(execOnce(cluster.superuserParams(), "SHOW hba_file").value());
    // PostgreSQL uses the first pg_hba line that matches a connection, so a broader line above
    // these would decide in their place.
    EXPECT_TRUE(hba.starts_with("hostssl   kousuan  +kousuan_room ")) << hba;
    // The first and the last find agree only when the text occurs once; that it occurs at all is
    // checked just above.
    EXPECT_EQ(hba.find("+kousuan_room "), hba.rfind("+kousuan_room "));

    // The files of the server's state, and who may read them.
    for (const auto& [file, mode] : std::vector<std::pair<std::string, int>>{
             {"ca.key", 0600}, {"server.key", 0600}, {"room-password", 0600}, {"ca.crt", 0644}, {"server.crt", 0644}}) {
        struct stat info {};
        ASSERT_EQ(::stat(stateFile(file).c_str(), &info), 0) << file;
        // The mask drops the file type bits that st_mode also carries. The keys' mode matters to
        // the server itself: PostgreSQL will not use a private key of its own user's that group or
        // others can read.
        EXPECT_EQ(info.st_mode & 0777, mode) << file;
    }
    // kousuan_owner owns everything, so no login bypasses row-level security.
    EXPECT_EQ(asSuperuser("SELECT string_agg(DISTINCT pg_get_userbyid(owner), ',') FROM ("
                          " SELECT relowner FROM pg_class WHERE relnamespace = 'kousuan'::regnamespace"
                          " UNION ALL SELECT proowner FROM pg_proc WHERE pronamespace = 'kousuan'::regnamespace"
                          " UNION ALL SELECT nspowner FROM pg_namespace WHERE nspname = 'kousuan') AS o(owner)")
                  .value(),
              "kousuan_owner");
    // A table that gains row-level security has to be added to this list in name order. logins and
    // schema_version are not in it; what a room may do with those is left to grants.
    EXPECT_EQ(asSuperuser("SELECT string_agg(relname, ',' ORDER BY relname) FROM pg_class WHERE relrowsecurity"
                          " AND relnamespace = 'kousuan'::regnamespace")
                  .value(),
              "answers,classes,pupils,schools,sessions");
    EXPECT_GE(roomPassword().size(), 24u);
    EXPECT_EQ(asSuperuser("SELECT rolpassword LIKE 'SCRAM-SHA-256$%' FROM pg_authid WHERE rolname = $1", {kRoom})
                  .value(),
              "t");
}

// A name more changes the server's certificate and nothing else.
TEST_F(ServerTest, SetupWithAnotherNameRemakesOnlyTheServerCertificate)
{
    const std::string ca = readText(stateFile("ca.crt"));
    const RunResult again = tool({"setup", "--name", "127.0.0.1", "--name", "localhost", "--name", "kousuan.test"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(contains(again.out, "server certificate for")) << again.out;
    // Room computers hold a copy of this CA from their room file, so a new one would shut out each
    // computer already set up.
    EXPECT_EQ(ca, readText(stateFile("ca.crt")));
    // There is no restart in between, so the running server must already be presenting the new
    // certificate.
    EXPECT_TRUE(PgSession(tls(kRoom, roomPassword(), "kousuan.test")).connected());

    // On a cluster that has been set up, --name may be left out; on a fresh one setup refuses
    // without it, as ServerFreshClusterTest checks.
    const RunResult renamed = tool({"setup", "--school", "第一小学"});
    ASSERT_EQ(renamed.exitCode, 0) << renamed.err;
    EXPECT_TRUE(contains(renamed.out, "renamed \"第一小学\" (was \"学校\")")) << renamed.out;
    EXPECT_EQ(asSuperuser("SELECT name FROM kousuan.schools").value(), "第一小学");
    EXPECT_TRUE(contains(tool({"setup", "--school", "第一小学"}).out, "nothing to change"));
}

// Lines someone moved or edited are put back, first and once; the rest of
// the file stays as it was.
TEST_F(ServerTest, SetupPutsItsHbaLinesBackFirst)
{
    const std::string path = execOnce(cluster.superuserParams(), "SHOW hba_file").value();
    const std::string original = readText(path);
    const std::string marker = "# kousuan-server\n";
    std::string rest = original;
    std::string ours;
    // Moves each line that ends in the marker from rest to ours, keeping their order. With rest as
    // "A # kousuan-server" and then "B", the marker is at 2 and no newline comes before it, so
    // start is 0, the whole first line goes to ours and B stays. The erase is what ends the loop,
    // as each pass removes one marker.
    for (std::size_t at; (at = rest.find(marker)) != std::string::npos;) {
        const std::size_t start = rest.rfind('\n', at) == std::string::npos ? 0 : rest.rfind('\n', at) + 1;
        ours += rest.substr(start, at + marker.size() - start);
        rest.erase(start, at + marker.size() - start);
    }
    ASSERT_EQ(std::count(ours.begin(), ours.end(), '\n'), 3) << ours;
    // Moved to the end, one of them edited to let plain connections in.
    std::string moved = ours;
    // The replacement is padded to the six characters of "reject", so the rest of the line keeps
    // its place. If no line said reject, replace() would throw for a position out of range.
    moved.replace(moved.find("reject"), 6, "trust ");
    // The extra line belongs to nobody's setup and stands ahead of the moved ones. It has to
    // survive, but end up below them.
    writeText(path, rest + "local all all trust\n" + moved);

    const RunResult again = tool({"setup"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(contains(again.out, "lines for kousuan put first")) << again.out;
    // The whole file is compared. The edited line must be gone and not merely joined by a correct
    // one, so setup has to know its lines by something other than their full text.
    EXPECT_EQ(readText(path), ours + rest + "local all all trust\n");
}

// PostgreSQL lets a login change its own password, and a pupil holding the
// room file could shut the room out so; setup puts the room's back.
TEST_F(ServerTest, SetupPutsBackARoomPasswordChangedFromARoomComputer)
{
    {
        // The local variable hides the fixture's room(), hence the this->.
        PgSession room(this->room());
        ASSERT_TRUE(room.connected()) << room.error();
        // The change is made over the room's own connection, with no administrator's help. The
        // room-password file still holds the old password, so the login that reads it fails next.
        ASSERT_TRUE(setPassword(room, kRoom, "locked-out"));
    }
    EXPECT_FALSE(PgSession(room()).connected());
    const RunResult status = tool({"status"});
    EXPECT_TRUE(contains(status.out, "password was changed on the server")) << status.out;
    const RunResult again = tool({"setup"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(contains(again.out, "had been changed on the server")) << again.out;
    // room() reads the file again, so this checks that the server and the file agree once more.
    EXPECT_TRUE(PgSession(room()).connected());
    EXPECT_TRUE(contains(tool({"setup"}).out, "nothing to change"));
}

// Only TLS to a name in the certificate, checked against the school's CA, lets
// the room in.
TEST_F(ServerTest, TheRoomLoginGetsInOnlyOverVerifiedTls)
{
    // A genuine CA, only not the one that signed this server's certificate, so the refusal is
    // about trust and not about an unreadable file.
    const std::string otherCa = cluster.scratchDir() + "/other-ca.crt";
    writeText(otherCa, makeCa("another school").cert);
    // For a refused case, error is a part of the message that libpq must give. It tells the
    // reasons apart: a connection that fails for the wrong reason fails the test as well.
    struct Case {
        const char* what;
        ConnParams params;
        bool connects;
        const char* error;
    };
    const Case cases[] = {
        {"verify-full to localhost", tls(kRoom, roomPassword(), "localhost"), true, ""},
        {"verify-full to 127.0.0.1", tls(kRoom, roomPassword(), "127.0.0.1"), true, ""},
        {"no TLS from 127.0.0.1",
         cluster.loginParams(kRoom, roomPassword(), "kousuan", {{"sslmode", "disable"}}), false, "no encryption"},
        {"a name not in the certificate", tls(kRoom, roomPassword(), "kousuan.elsewhere"), false,
         "does not match host name"},
        {"another school's CA",
         cluster.loginParams(kRoom, roomPassword(), "kousuan",
                             {{"host", "localhost"}, {"hostaddr", cluster.host()}, {"sslmode", "verify-full"},
                              {"sslrootcert", otherCa}}),
         false, "certificate verify failed"},
        {"a wrong password", tls(kRoom, "wrong" + roomPassword()), false, "password authentication failed"},
    };
    for (const Case& c : cases) {
        PgSession session(c.params);
        EXPECT_EQ(session.connected(), c.connects) << c.what << ": " << session.error();
        if (!c.connects) {
            EXPECT_TRUE(contains(session.error(), c.error)) << c.what << ": " << session.error();
        } else {
            // The server's own account of this connection, so the encryption is not just taken
            // from the options the client asked for.
            EXPECT_EQ(session.exec("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()").value(), "t");
        }
    }
}

// ---- what the room login may do ----

TEST_F(ServerTest, TheRoomLoginCanDoNothingButReadItsSchoolAndAddRecords)
{
    addTwoSchools();
    PgSession room(this->room());
    ASSERT_TRUE(room.connected()) << room.error();
    const std::string otherSession = "'22222222-2222-2222-2222-222222222222'";
    // Ends right after the id, so that each case adds the school and the pupil itself. With "1, "
    // and pupil2 the row claims school 1 for a pupil of school 2.
    const std::string newSession = "INSERT INTO kousuan.sessions(id, school, pupil, computer, game, at_ms, day, local,"
                                   " \"right\", wrong) VALUES ('33333333-3333-3333-3333-333333333333', ";
    // The statements run one by one outside a transaction block, so a refused one does not make
    // those after it fail for its sake.
    const std::vector<std::string> forbidden = {
        "UPDATE kousuan.sessions SET wrong = 0",
        "DELETE FROM kousuan.sessions",
        "TRUNCATE kousuan.sessions",
        "UPDATE kousuan.answers SET typed = '3'",
        "DELETE FROM kousuan.answers",
        "TRUNCATE kousuan.answers",
        "UPDATE kousuan.pupils SET name = '李四'",
        "DELETE FROM kousuan.pupils",
        "TRUNCATE kousuan.pupils",
        "INSERT INTO kousuan.pupils(class, name) VALUES (" + class1 + ", '李四')",
        "INSERT INTO kousuan.classes(name) VALUES ('二年级')",
        "UPDATE kousuan.schema_version SET version = 2",
        "INSERT INTO kousuan.schools VALUES (3, 'x')",
        "SELECT * FROM kousuan.logins",
        "INSERT INTO kousuan.logins VALUES ('kousuan_room_1', 2, 'room')",
        "CREATE TABLE public.mine(x int)",
        "CREATE TABLE kousuan.mine(x int)",
        "CREATE TEMP TABLE mine(x int)",
        "CREATE SCHEMA mine",
        // A session for another school's pupil, or naming another school.
        newSession + "1, " + pupil2 + ", 'A-01', false, 1, 1, 'x', 1, 0)",
        newSession + "2, " + pupil1 + ", 'A-01', false, 1, 1, 'x', 1, 0)",
        newSession + "2, " + pupil2 + ", 'A-01', false, 1, 1, 'x', 1, 0)",
        // When the server received a record is the server's to say.
        "INSERT INTO kousuan.sessions(id, pupil, computer, game, at_ms, day, local, \"right\", wrong, received)"
        " VALUES (gen_random_uuid(), " + pupil1 + ", 'A-01', false, 1, 1, 'x', 1, 0, now() - interval '1 day')",
        // An answer to another school's session.
        "INSERT INTO kousuan.answers(session, seq, problem, typed, \"right\") VALUES (" + otherSession
            + ", 2, '1+2', '3', true)",
        "INSERT INTO kousuan.answers(session, seq, school, problem, typed, \"right\") VALUES (" + otherSession
            + ", 2, 2, '1+2', '3', true)",
    };
    for (const std::string& sql : forbidden) {
        const SqlResult result = room.exec(sql);
        // Failure alone would prove little, since a misspelt statement fails too, with 42601.
        // 42501 is what PostgreSQL gives both for a missing privilege and for a new row that
        // breaks a policy.
        EXPECT_FALSE(result.ok) << sql;
        // An answer to another school's session breaks the answer's key to
        // its session (23503) before a policy is asked.
        EXPECT_TRUE(result.sqlstate == "42501" || (result.sqlstate == "23503" && sql.find("answers") != std::string::npos))
            << sql << ": " << result.sqlstate << " " << result.error;
    }
    // Another school's rows are not there for it.
    for (const char* table : {"classes", "pupils", "sessions", "answers"})
        EXPECT_EQ(room.exec(std::string("SELECT count(*) FROM kousuan.") + table + " WHERE school <> 1").value(), "0")
            << table;
    // The table holds two pupils, one for each school; the policy leaves the room one of them.
    EXPECT_EQ(room.exec("SELECT count(*) FROM kousuan.pupils").value(), "1");
    EXPECT_EQ(room.exec("SELECT name FROM kousuan.classes").value(), "一年级一班");
    EXPECT_EQ(room.exec("SELECT version FROM kousuan.schema_version").value(), std::to_string(kSchemaVersion));
    // Nothing changed underneath.
    EXPECT_EQ(asSuperuser("SELECT count(*) FROM kousuan.sessions").value(), "1");
    EXPECT_EQ(asSuperuser("SELECT count(*) FROM kousuan.answers").value(), "1");
    // Counted as superuser, past the policies: one session, one answer and two pupils are just
    // what addTwoSchools() put in.
    EXPECT_EQ(asSuperuser("SELECT count(*) FROM kousuan.pupils").value(), "2");
}

// A session sent twice, as after a lost reply, is stored once with its answers.
TEST_F(ServerTest, TheRoomLoginAddsASessionOnceHoweverOftenItIsSent)
{
    addTwoSchools();
    PgSession room(this->room());
    ASSERT_TRUE(room.connected()) << room.error();
    const std::string id = "44444444-4444-4444-4444-444444444444";
    auto send = [&] {
        // The session and its answers share a transaction, so a connection lost halfway leaves no
        // session without its answers. That matters because a repeated send skips the answers once
        // the session exists.
        EXPECT_TRUE(room.exec("BEGIN").ok);
        // RETURNING gives a row only when the insert took place. On a conflict the statement still
        // succeeds but returns none, which is how the sender learns that the session is already
        // stored.
        const SqlResult session = room.exec(
            "INSERT INTO kousuan.sessions(id, pupil, computer, game, at_ms, day, local, \"right\", wrong)"
            " VALUES ($1, $2, 'A-07', false, 1700000000000, 19675, '2027-01-04 09:00', 2, 1)"
            " ON CONFLICT DO NOTHING RETURNING id",
            {id, pupil1});
        EXPECT_TRUE(session.ok) << session.error;
        if (!session.rows.empty()) {
            for (int seq = 1; seq <= 3; ++seq) {
                const SqlResult answer = room.exec(
                    "INSERT INTO kousuan.answers(session, seq, fact, problem, typed, \"right\", ms)"
                    " VALUES ($1, $2, 7, '3+4', '7', true, 1500)",
                    {id, std::to_string(seq)});
                EXPECT_TRUE(answer.ok) << answer.error;
            }
        }
        EXPECT_TRUE(room.exec("COMMIT").ok);
        return session.rows.size();
    };
    // The number of session rows returned: 1 for the first sending, 0 for the repeat with the same
    // id.
    EXPECT_EQ(send(), 1u);
    EXPECT_EQ(send(), 0u);
    EXPECT_EQ(asSuperuser("SELECT count(*), min(school) FROM kousuan.sessions WHERE id = $1", {id}).rows,
              (std::vector<std::vector<std::optional<std::string>>>{{"1", "1"}}));
    // Three answers and not six, so the repeat added none. Their school is 1 although the insert
    // did not name it.
    EXPECT_EQ(asSuperuser("SELECT count(*), min(school) FROM kousuan.answers WHERE session = $1", {id}).rows,
              (std::vector<std::vector<std::optional<std::string>>>{{"3", "1"}}));
    // The other school's room login sees none of it.
    PgSession other(tls(kOtherRoom, kOtherRoomPassword));
    ASSERT_TRUE(other.connected()) << other.error();
    // The one it sees is its own, from addTwoSchools().
    EXPECT_EQ(other.exec("SELECT count(*) FROM kousuan.sessions").value(), "1");
    EXPECT_EQ(other.exec("SELECT count(*) FROM kousuan.sessions WHERE id = $1", {id}).value(), "0");
}

// ---- teachers ----

TEST_F(ServerTest, ATeacherLogsInWithThePasswordGivenAndKeepsOnlyClassesAndPupils)
{
    addTwoSchools();
    // Chinese characters and spaces, to show that the line read from standard input reaches the
    // verifier byte for byte; the login below depends on it.
    const std::string password = "王老师的 password 1";
    const RunResult made = tool({"teacher", "王老师"}, password + "\n");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_TRUE(contains(made.out, "teacher login 王老师 created")) << made.out;
    EXPECT_TRUE(contains(asSuperuser("SELECT rolpassword FROM pg_authid WHERE rolname = '王老师'").value(),
                         "SCRAM-SHA-256$"));
    // If the password had been sent in a statement that the server logged, its clear text would be
    // here.
    EXPECT_FALSE(contains(cluster.log(), password));

    PgSession teacher(tls("王老师", password));
    ASSERT_TRUE(teacher.connected()) << teacher.error();
    // The school is left out of the insert and comes back as 1, so the database fills it in for
    // this login.
    const SqlResult added = teacher.exec("INSERT INTO kousuan.pupils(class, name) VALUES ($1, '李四') RETURNING school",
                                         {class1});
    ASSERT_TRUE(added.ok) << added.error;
    EXPECT_EQ(added.value(), "1");
    EXPECT_TRUE(teacher.exec("INSERT INTO kousuan.classes(name) VALUES ('二年级一班')").ok);
    EXPECT_TRUE(teacher.exec("UPDATE kousuan.pupils SET name = '李四四' WHERE name = '李四'").ok);
    // A session does exist, but it is the other school's, so the count is 0 and not a refusal:
    // policies hide rows, while missing grants give errors.
    EXPECT_EQ(teacher.exec("SELECT count(*) FROM kousuan.sessions").value(), "0");
    EXPECT_EQ(teacher.exec("SELECT name FROM kousuan.schools").rows.size(), 1u);
    for (const std::string& sql : {
             std::string("DELETE FROM kousuan.sessions"),
             std::string("DELETE FROM kousuan.pupils"),
             std::string("TRUNCATE kousuan.answers"),
             std::string("UPDATE kousuan.sessions SET wrong = 0"),
             std::string("SELECT * FROM kousuan.logins"),
             std::string("INSERT INTO kousuan.sessions(id, pupil, computer, game, at_ms, day, local, \"right\", wrong)"
                         " VALUES (gen_random_uuid(), " + pupil1 + ", 'T', false, 1, 1, 'x', 1, 0)"),
             // Another school's class, named by its id.
             "INSERT INTO kousuan.pupils(class, name) VALUES (" + class2 + ", '赵六')",
             std::string("INSERT INTO kousuan.classes(school, name) VALUES (2, '二年级一班')"),
         }) {
        const SqlResult result = teacher.exec(sql);
        EXPECT_EQ(result.sqlstate, "42501") << sql << ": " << result.error;
    }
    EXPECT_EQ(teacher.exec("SELECT count(*) FROM kousuan.pupils WHERE school = 2").value(), "0");

    // The same command again sets a new password; too short a one is refused.
    ASSERT_EQ(tool({"teacher", "王老师"}, "another-password\n").exitCode, 0);
    // Running the command for an existing teacher replaces the password; the old one must stop
    // working, not stay valid beside the new.
    EXPECT_FALSE(PgSession(tls("王老师", password)).connected());
    EXPECT_TRUE(PgSession(tls("王老师", "another-password")).connected());
    const RunResult shortOne = tool({"teacher", "李老师"}, "short\n");
    EXPECT_EQ(shortOne.exitCode, 1);
    // Counting line ends checks that the failure is told in exactly one line. Other tests below do
    // the same.
    EXPECT_EQ(std::count(shortOne.err.begin(), shortOne.err.end(), '\n'), 1) << shortOne.err;
    // The password is long enough, so it is the name that is refused. This role owns the tables,
    // and a login as their owner would not be held by the policies.
    EXPECT_EQ(tool({"teacher", "kousuan_owner"}, "long-enough-password\n").exitCode, 1);
}

// At a terminal the password is asked twice and never shown; two that
// differ change nothing.
TEST_F(ServerTest, ATeacherPasswordTypedAtATerminalIsAskedTwiceAndNotShown)
{
    const std::string password = "typed-at-the-terminal";
    // Each pair is a prompt to wait for and the text to type after it; the line end in the text
    // stands for the Enter key.
    const RunResult differ = runOnTerminal({kTool, "teacher", "li"}, cluster.superuserEnv(),
                                           {{"password for li: ", password + "\n"}, {"again: ", "other\n"}}, true);
    EXPECT_EQ(differ.exitCode, 1) << differ.out;
    EXPECT_TRUE(contains(differ.out, "differ")) << differ.out;
    // The role must not be there even without a password, so the two entries have to be compared
    // before anything is created.
    EXPECT_EQ(asSuperuser("SELECT count(*) FROM pg_roles WHERE rolname = 'li'").value(), "0");

    const RunResult made = runOnTerminal({kTool, "teacher", "li"}, cluster.superuserEnv(),
                                         {{"password for li: ", password + "\n"}, {"again: ", password + "\n"}}, true);
    EXPECT_EQ(made.exitCode, 0) << made.out;
    EXPECT_TRUE(contains(made.out, "teacher login li created")) << made.out;
    // out holds all that the terminal showed, so a password echoed while it was typed would be
    // found in it.
    EXPECT_FALSE(contains(made.out, password)) << made.out;
    EXPECT_TRUE(PgSession(tls("li", password)).connected());
}

// ---- rosters ----

TEST_F(ServerTest, ARosterAddsItsNewNamesAndReportsItsBadRows)
{
    const std::string gbk = cluster.scratchDir() + "/gbk.csv";
    // 姓名 / 张三 / 李四 / 张三 / (blank) in GBK, as Excel saves a CSV on a Chinese Windows.
    writeText(gbk, "\xD0\xD5\xC3\xFB,\r\n\xD5\xC5\xC8\xFD,\r\n\xC0\xEE\xCB\xC4,\r\n\xD5\xC5\xC8\xFD,\r\n,\r\n");
    // Rows are counted from 1 with the header included: 张三 is row 2, 李四 row 3, the second 张三 row 4
    // and the line with only a comma row 5. Bad rows are reported but do not fail the command.
    const RunResult first = tool({"class", "一年级一班", "--roster", gbk});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_TRUE(contains(first.out, "row 4: \"张三\" again")) << first.out;
    EXPECT_TRUE(contains(first.out, "row 5: no name")) << first.out;
    EXPECT_TRUE(contains(first.out, "(GBK)")) << first.out;
    EXPECT_TRUE(contains(first.out, "2 pupils added")) << first.out;

    // Ordered by id, which gives the order in which the pupils were added. The school has to be
    // named in the query because the superuser sees the pupils of all schools.
    auto pupils = [&](const std::string& className) {
        std::vector<std::string> names;
        for (const auto& row : asSuperuser("SELECT p.name FROM kousuan.pupils p JOIN kousuan.classes c"
                                           " ON c.id = p.class WHERE c.name = $1 AND p.school = 1 AND c.school = 1"
                                           " ORDER BY p.id",
                                           {className})
                                   .rows)
            names.push_back(row[0].value_or(""));
        return names;
    };
    EXPECT_EQ(pupils("一年级一班"), (std::vector<std::string>{"张三", "李四"}));

    // The same file again adds nothing.
    const RunResult again = tool({"class", "一年级一班", "--roster", gbk});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(contains(again.out, "nothing to change")) << again.out;
    EXPECT_EQ(pupils("一年级一班"), (std::vector<std::string>{"张三", "李四"}));

    // A changed list, in UTF-8 with a byte-order mark: 王五 joins, 李四 is not
    // in it and stays; a name too long is told by its row.
    const std::string utf8 = cluster.scratchDir() + "/utf8.csv";
    // One character over the limit of 32.
    const std::string tooLong(33, 'a');
    // The empty line counts as a row: header 1, 张三 2, empty 3, 王五 4 and the long name 5.
    writeText(utf8, "\xEF\xBB\xBF姓名,学号\n张三,1\n\n王五,3\n" + tooLong + ",4\n");
    const RunResult changed = tool({"class", "一年级一班", "--roster", utf8});
    ASSERT_EQ(changed.exitCode, 0) << changed.err;
    EXPECT_TRUE(contains(changed.out, "row 3: no name")) << changed.out;
    EXPECT_TRUE(contains(changed.out, "row 5: \"" + tooLong + "\" is longer than 32 characters")) << changed.out;
    EXPECT_TRUE(contains(changed.out, "1 pupils added to \"一年级一班\": 王五")) << changed.out;
    EXPECT_TRUE(contains(changed.out, "not in the file (kept): 李四")) << changed.out;
    EXPECT_EQ(pupils("一年级一班"), (std::vector<std::string>{"张三", "李四", "王五"}));

    // The same names in another class are other pupils.
    ASSERT_EQ(tool({"class", "一年级二班", "--roster", utf8}).exitCode, 0);
    // 李四 is missing because this class is filled from the second file alone, which does not have
    // him.
    EXPECT_EQ(pupils("一年级二班"), (std::vector<std::string>{"张三", "王五"}));

    const RunResult missing = tool({"class", "一年级三班", "--roster", cluster.scratchDir() + "/none.csv"});
    EXPECT_EQ(missing.exitCode, 1);
    const std::string binary = cluster.scratchDir() + "/binary.csv";
    // The length is given because the bytes include a zero; built from the literal alone, the
    // string would end after the first two.
    writeText(binary, std::string("\xFF\xFE\x00\x01\x80\x80", 6));
    EXPECT_EQ(tool({"class", "一年级三班", "--roster", binary}).exitCode, 1);
    EXPECT_TRUE(pupils("一年级三班").empty());
}

// ---- the room file and the state ----

TEST_F(ServerTest, TheRoomFileLetsAComputerIn)
{
    const RunResult file = tool({"room-file", "--name", "localhost"});
    ASSERT_EQ(file.exitCode, 0) << file.err;
    std::map<std::string, std::string> fields;
    std::istringstream lines(file.out);
    // Splits at the first equals sign only, so one inside a value stays in it. The section line
    // has none and is passed over, as are comments that start with a semicolon.
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos || line[0] == ';')
            continue;
        // QSettings takes a value in double quotes as what they hold.
        std::string value = line.substr(eq + 1);
        // The size check keeps a lone quote from being taken for both ends. Escapes inside the
        // quotes are not undone, so this reading holds only for values that need none.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        fields[line.substr(0, eq)] = value;
    }
    EXPECT_EQ(fields["host"], "localhost");
    EXPECT_EQ(fields["port"], std::to_string(cluster.port()));
    EXPECT_EQ(fields["database"], "kousuan");
    EXPECT_EQ(fields["user"], kRoom);
    EXPECT_EQ(fields["password"], roomPassword());
    EXPECT_EQ(fields["ca"], pemBody(readText(stateFile("ca.crt"))));

    // As the client does: the CA written to a file of its own.
    const std::string ca = cluster.scratchDir() + "/room-ca.crt";
    writeText(ca, pemFromBody(fields["ca"], "CERTIFICATE"));
    // Apart from hostaddr, which spares the test a name lookup, the connection uses what the room
    // file says, the port included.
    PgSession computer(cluster.loginParams(fields["user"], fields["password"], fields["database"],
                                           {{"host", fields["host"]}, {"hostaddr", cluster.host()},
                                            {"port", fields["port"]}, {"sslmode", "verify-full"},
                                            {"sslrootcert", ca}}));
    EXPECT_TRUE(computer.connected()) << computer.error();

    const RunResult wrongName = tool({"room-file", "--name", "kousuan.elsewhere"});
    EXPECT_EQ(wrongName.exitCode, 1);
    EXPECT_TRUE(contains(wrongName.err, "not for kousuan.elsewhere")) << wrongName.err;
    // Nothing may go to standard output on a refusal, or redirecting it to a file would leave
    // something that looks like a room file.
    EXPECT_TRUE(wrongName.out.empty());
}

TEST_F(ServerTest, StatusTellsTheComputersHeardFromToday)
{
    addTwoSchools();
    PgSession room(this->room());
    ASSERT_TRUE(room.connected()) << room.error();
    // A-07 comes twice and before A-03, so that the count of computers and their order in the
    // report can both be told from the order of the records.
    for (const char* computer : {"A-07", "A-03", "A-07"})
        ASSERT_TRUE(room.exec("INSERT INTO kousuan.sessions(id, pupil, computer, game, at_ms, day, local, \"right\","
                              " wrong) VALUES (gen_random_uuid(), $1, $2, false, 1, 1, 'x', 1, 0)",
                              {pupil1, computer})
                        .ok);
    // Yesterday's computer is not today's.
    ASSERT_TRUE(asSuperuser("INSERT INTO kousuan.sessions(id, school, pupil, computer, game, at_ms, day, local,"
                            " \"right\", wrong, received) VALUES (gen_random_uuid(), 1, $1, 'A-99', false, 1, 1, 'x',"
                            " 1, 0, now() - interval '2 days')",
                            {pupil1})
                    .ok);
    const RunResult status = tool({"status"});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    EXPECT_TRUE(contains(status.out, "schema version: " + std::to_string(kSchemaVersion))) << status.out;
    EXPECT_TRUE(contains(status.out, "password as in the room file")) << status.out;
    EXPECT_TRUE(contains(status.out, "classes: 2, pupils: 2")) << status.out;
    // A-03, A-07 and B-01: the second record of A-07 does not count again. These rows have at_ms
    // 1, so "today" cannot go by the computer's clock; the A-99 row differs by its received time.
    EXPECT_TRUE(contains(status.out, "computers heard from today: 3")) << status.out; // B-01 of school 2 too
    // Sorted by name, as A-07 sent its first record earlier. If A-03 were missing, find() would
    // give npos, the largest value, and the check would fail.
    EXPECT_LT(status.out.find("  A-03  last record "), status.out.find("  A-07  last record ")) << status.out;
    EXPECT_FALSE(contains(status.out, "A-99")) << status.out;
    EXPECT_TRUE(contains(status.out, "database size: ")) << status.out;
}

// ---- versions, usage and failures ----

TEST_F(ServerTest, ADatabaseOfANewerSchemaIsRefused)
{
    const std::string newer = std::to_string(kSchemaVersion + 1);
    ASSERT_TRUE(asSuperuser("UPDATE kousuan.schema_version SET version = $1", {newer}).ok);
    const std::string roster = cluster.scratchDir() + "/r.csv";
    writeText(roster, "张三\n");
    // The first list is written with its type so that the braces form a list of vectors of
    // strings; the others follow from it.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"setup", "--name", "localhost"},
                                                 {"class", "一年级一班", "--roster", roster},
                                                 {"status"}}) {
        const RunResult run = tool(args);
        EXPECT_EQ(run.exitCode, 1) << args[0];
        EXPECT_TRUE(contains(run.err, "newer")) << args[0] << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_EQ(asSuperuser("SELECT version FROM kousuan.schema_version").value(), newer);
    // The class command must refuse before it writes: not even the class itself may be there.
    EXPECT_EQ(asSuperuser("SELECT count(*) FROM kousuan.classes").value(), "0");
}

// A later release adds a step; a database of this one's goes forward with
// its rows, all steps in one transaction, so a failing step leaves it as it was.
TEST_F(ServerTest, ALaterReleaseMigratesInOneTransaction)
{
    ASSERT_TRUE(asSuperuser("INSERT INTO kousuan.classes(school, name) VALUES (1, '一年级一班')").ok);
    // libpq's defaults, as the command has them.
    for (const auto& [name, value] : cluster.superuserEnv())
        ::setenv(name.c_str(), value.c_str(), 1);
    // The connection options come from the environment, so the variables must be set before this
    // line. They stay set for the rest of the process.
    Database db("kousuan");
    const MigrationSteps released = releasedSteps();
    // The version is the number of steps applied, so a new step and a higher kSchemaVersion have
    // to come together.
    ASSERT_EQ(released.size(), static_cast<std::size_t>(kSchemaVersion));
    EXPECT_FALSE(migrate(db).changed());

    // A step after this release's: the release's steps and one more.
    std::vector<std::string_view> failing(released.begin(), released.end());
    // This step is valid and the next one is not. Only if both share a transaction does the
    // failure of the second take the new column away again.
    failing.push_back("ALTER TABLE kousuan.classes ADD COLUMN grade int");
    failing.push_back("ALTER TABLE kousuan.no_such_table ADD COLUMN x int");
    EXPECT_THROW(migrate(db, failing), CommandError);
    EXPECT_EQ(schemaVersion(db), kSchemaVersion);
    EXPECT_EQ(asSuperuser("SELECT count(*) FROM information_schema.columns WHERE column_name = 'grade'").value(), "0");

    std::vector<std::string_view> later(released.begin(), released.end());
    later.push_back("ALTER TABLE kousuan.classes ADD COLUMN grade int");
    const Migration migration = migrate(db, later);
    EXPECT_EQ(migration.from, kSchemaVersion);
    EXPECT_EQ(migration.to, kSchemaVersion + 1);
    // The row from before the migration is still there, with NULL in the column it did not have.
    EXPECT_EQ(asSuperuser("SELECT name, grade IS NULL FROM kousuan.classes").rows,
              (std::vector<std::vector<std::optional<std::string>>>{{"一年级一班", "t"}}));
    EXPECT_EQ(asSuperuser("SELECT version FROM kousuan.schema_version").value(), std::to_string(kSchemaVersion + 1));
    // Made by the owner, as every step's objects are.
    EXPECT_EQ(asSuperuser("SELECT pg_get_userbyid(relowner) FROM pg_class WHERE oid = 'kousuan.classes'::regclass")
                  .value(),
              "kousuan_owner");
    // And this release goes no further than it knows.
    EXPECT_THROW(migrate(db), CommandError);
    EXPECT_EQ(schemaVersion(db), kSchemaVersion + 1);
}

// A school's server of the first release: setup brings it to speed goals,
// its classes keeping their rows with the default goal, and the goal stays
// within what the teacher's view offers.
TEST_F(ServerTest, SetupBringsAFirstReleaseServerToSpeedGoals)
{
    ASSERT_TRUE(asSuperuser("INSERT INTO kousuan.classes(school, name) VALUES (1, '一年级一班')").ok);
    // Takes the database back to version 1 by undoing what the step to version 2 added. A further
    // step in the schema would have to be undone here too, and the "1 to 2" below changed.
    ASSERT_TRUE(asSuperuser("ALTER TABLE kousuan.classes DROP COLUMN speed_goal;"
                            "UPDATE kousuan.schema_version SET version = 1")
                    .ok);
    const RunResult upgrade = tool({"setup"});
    ASSERT_EQ(upgrade.exitCode, 0) << upgrade.err;
    EXPECT_TRUE(contains(upgrade.out, "brought from version 1 to 2")) << upgrade.out;
    EXPECT_EQ(asSuperuser("SELECT name || ' ' || speed_goal FROM kousuan.classes").value(), "一年级一班 10");
    EXPECT_TRUE(contains(tool({"setup"}).out, "nothing to change"));
    // The values just outside the range 1 to 60; 60 itself is accepted below. 23514 is a failed
    // CHECK constraint, which binds even the superuser used here.
    for (const char* goal : {"0", "61"})
        EXPECT_EQ(asSuperuser("UPDATE kousuan.classes SET speed_goal = $1", {goal}).sqlstate, "23514") << goal;
    EXPECT_TRUE(asSuperuser("UPDATE kousuan.classes SET speed_goal = 60").ok);
}

TEST_F(ServerTest, ExitCodesTellUsageFromFailure)
{
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // 2 stands for a command line that makes no sense, whatever the server's state; 1, seen
    // further down, for a proper command that could not be carried out.
    const Case cases[] = {
        {{}, 2},
        {{"frobnicate"}, 2},
        {{"setup", "--name"}, 2},
        {{"setup", "--colour", "red"}, 2},
        {{"class", "一年级一班"}, 2},
        {{"room-file"}, 2},
        {{"teacher"}, 2},
        {{"status", "now"}, 2},
        {{"--help"}, 0},
        {{"status"}, 0},
    };
    for (const Case& c : cases) {
        const RunResult run = tool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << (c.args.empty() ? "" : c.args[0]) << ": " << run.err;
    }
    // Not the administrator: one line saying so.
    ASSERT_EQ(tool({"teacher", "王老师"}, "long-enough-password\n").exitCode, 0);
    auto env = cluster.superuserEnv();
    env["PGUSER"] = "王老师";
    env["PGDATABASE"] = "kousuan";
    const std::string passFile = cluster.scratchDir() + "/teacher.pgpass";
    // Fields are host, port, database, user and password, with * matching anything. libpq ignores
    // a password file that group or others can access, hence the mode 0600 set next.
    writeText(passFile, "*:*:*:王老师:long-enough-password\n");
    ::chmod(passFile.c_str(), 0600);
    // When the test is root the file belongs to root, and with mode 0600 the program, which runs
    // as the cluster's user, could not read it. chown itself runs as root, as asClusterUser is
    // left false.
    if (!clusterUser().empty()) {
        const RunResult owner = runProgram({"chown", clusterUser(), passFile});
        ASSERT_EQ(owner.exitCode, 0) << owner.err;
    }
    env["PGPASSFILE"] = passFile;
    const RunResult notAdmin = runProgram({kTool, "setup", "--name", "localhost"}, env, {}, true);
    EXPECT_EQ(notAdmin.exitCode, 1);
    EXPECT_EQ(std::count(notAdmin.err.begin(), notAdmin.err.end(), '\n'), 1) << notAdmin.err;
    // No server at all.
    cluster.stop();
    const RunResult down = tool({"status"});
    EXPECT_EQ(down.exitCode, 1);
    EXPECT_TRUE(contains(down.err, "cannot connect")) << down.err;
    EXPECT_EQ(std::count(down.err.begin(), down.err.end(), '\n'), 1) << down.err;
    cluster.start();
}

// Before setup the other commands say to run it; setup run by root itself
// (not sudo -u postgres) leaves its files to the server's user, who must
// read its key.
TEST(ServerFreshClusterTest, CommandsAskForSetupAndSetupAsRootLeavesFilesTheServerCanRead)
{
    // A plain TEST with its own cluster, as the ServerTest fixture would already have run setup.
    PgCluster cluster;
    const std::string roster = cluster.scratchDir() + "/r.csv";
    writeText(roster, "张三\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"status"}, {"class", "一年级一班", "--roster", roster}, {"room-file", "--name", "localhost"}}) {
        std::vector<std::string> argv{kTool};
        argv.insert(argv.end(), args.begin(), args.end());
        const RunResult run = runProgram(argv, cluster.superuserEnv(), {}, true);
        EXPECT_EQ(run.exitCode, 1) << args[0];
        EXPECT_TRUE(contains(run.err, "setup")) << args[0] << ": " << run.err;
    }

    const RunResult nameless = runProgram({kTool, "setup"}, cluster.superuserEnv(), {}, true);
    EXPECT_EQ(nameless.exitCode, 1);
    EXPECT_TRUE(contains(nameless.err, "--name")) << nameless.err;
    // Empty output means that no change was announced before the missing name was noticed.
    EXPECT_TRUE(nameless.out.empty()) << nameless.out;

    const bool root = !clusterUser().empty();
    // With asClusterUser false the program keeps the test's own user. That is root when the test
    // runs as root; otherwise it is the same user as in the runs above.
    const RunResult setup =
        runProgram({kTool, "setup", "--name", "localhost"}, cluster.superuserEnv(), {}, /*asClusterUser=*/false);
    ASSERT_EQ(setup.exitCode, 0) << setup.out << setup.err;
    // The owner of the data folder is the user the server runs as, and serves as the measure for
    // the files below.
    struct stat data {};
    ASSERT_EQ(::stat(cluster.dataDir().c_str(), &data), 0);
    // The empty entry stands for the kousuan folder itself, whose owner matters as much as that of
    // the files in it.
    for (const char* file : {"", "/ca.crt", "/ca.key", "/server.crt", "/server.key", "/room-password"}) {
        struct stat info {};
        ASSERT_EQ(::stat((cluster.dataDir() + "/kousuan" + file).c_str(), &info), 0) << file;
        EXPECT_EQ(info.st_uid, data.st_uid) << file << (root ? " (run as root)" : "");
    }
    const std::string hba = execOnce(cluster.superuserParams(), "SHOW hba_file").value();
    struct stat hbaInfo {};
    ASSERT_EQ(::stat(hba.c_str(), &hbaInfo), 0);
    // Setup puts its lines into this file, and a copy left belonging to root might be closed to
    // the server at its next reload.
    EXPECT_EQ(hbaInfo.st_uid, data.st_uid);

    std::string password = readText(cluster.dataDir() + "/kousuan/room-password");
    // Drops the line end that closes the file; the password before it is never empty, since setup
    // has just succeeded.
    password.pop_back();
    // A verified TLS login is the real proof that the server could read its key and certificate,
    // beyond the owners compared above.
    PgSession room(cluster.loginParams("kousuan_room_1", password, "kousuan",
                                       {{"host", "localhost"}, {"hostaddr", cluster.host()}, {"sslmode", "verify-full"},
                                        {"sslrootcert", cluster.dataDir() + "/kousuan/ca.crt"}}));
    EXPECT_TRUE(room.connected()) << room.error();
}
