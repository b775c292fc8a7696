// A room of sixty pupil computers (bench/room_client) sending at once to a
// server set up by kousuan-server, which is killed by SIGKILL in the middle
// and started again: every record arrives, once, with all its answers.
#include "room_storm.h"

#include <gtest/gtest.h>

TEST(RoomStorm, EveryRecordArrivesOnceThoughTheServerIsKilledInTheMiddle)
{
    room::StormOptions options;
    options.kousuanServer = KOUSUAN_SERVER;
    options.roomClient = ROOM_CLIENT;
    options.clients = 60;
    options.sheets = 8;
    options.games = 2;
    options.paceMs = 300;
    options.killServer = true;
    options.downMs = 1500;
    options.timeoutS = 240;
    const room::StormReport report = room::runStorm(options);

    EXPECT_EQ(report.written, 600u);
    EXPECT_GT(report.killedAt, 0u) << "killed before any record was in";
    EXPECT_LT(report.killedAt, report.written) << "killed after all were in";
    EXPECT_EQ(report.clientsOk, options.clients) << report.clientErrors << "\nthe server's log ends:\n"
                                                 << report.serverLog;
    EXPECT_EQ(report.onServer, report.written);
    EXPECT_EQ(report.distinctOnServer, report.onServer);
    EXPECT_TRUE(report.missing.empty()) << report.missing.size() << " missing, the first " << report.missing.front();
    EXPECT_EQ(report.extra, 0u);
    EXPECT_EQ(report.answerMismatches, 0u);
}
