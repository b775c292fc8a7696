#include "pgcluster.h"

#include <gtest/gtest.h>

using namespace pgtest;

// The harness: a server of its own that a test can kill and start again.
TEST(PgClusterTest, StartsKillsAndStartsAgainKeepingItsData)
{
    PgCluster cluster;
    EXPECT_NE(cluster.port(), 5432);
    PgSession before(cluster.superuserParams());
    ASSERT_TRUE(before.connected()) << before.error();
    ASSERT_TRUE(before.exec("CREATE TABLE kept(n int); INSERT INTO kept VALUES (7)").ok);
    const pid_t first = cluster.postmasterPid();
    ASSERT_NE(first, 0);

    cluster.kill();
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
    const RunResult psql = runProgram({cluster.binDir() + "/psql", "-XAtc", "SELECT current_user"}, cluster.superuserEnv(), {}, true);
    EXPECT_EQ(psql.exitCode, 0) << psql.err;
    EXPECT_EQ(psql.out, "postgres\n");
}
