// The room file read back with Qt's own QSettings, as the program reads it.
#include "certs.h"
#include "roomfile.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <fstream>
#include <vector>

TEST(RoomFileQt, qsettingsReadsBackEveryValue)
{
    const Pem ca = makeCa("某某小学 kousuan CA");
    // In the tab case the literal is split before the 9 because a hex escape takes up every hex
    // digit after it, so \x019 would be one escape instead of byte 1 and a 9.
    const std::vector<RoomFileFields> cases = {
        {"kousuan.school.lan", 5432, "kousuan", "kousuan_room_1", randomPassword(), ca.cert},
        {"fd00::5", 6543, "kousuan", "kousuan_room_12", randomPassword(), ca.cert},
        {"192.168.1.10", 5432, "kousuan", "kousuan_room_1", "x", ca.cert},
        // What the escaping must carry through, whatever the command passes.
        {" a;b,c=d ", 1, "\"quoted\" \\ back", "@user", "tab\there\x01" "9", ca.cert},
        {"学校.lan", 5432, "ku=1", "room,1", "p==", ca.cert},
        {"a;b", 5432, "kousuan", "u", "p", ca.cert},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int n = 0;
    for (const RoomFileFields& f : cases) {
        SCOPED_TRACE(f.host);
        const QString path = dir.filePath(QStringLiteral("room%1.ini").arg(++n));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before QSettings opens the path.
        std::ofstream(path.toStdString(), std::ios::binary) << roomFileText(f);
        QSettings settings(path, QSettings::IniFormat);
        EXPECT_EQ(QSettings::NoError, settings.status());
        EXPECT_EQ(QStringList{QStringLiteral("server")}, settings.childGroups());
        // A value that broke out of its line would show up as an extra key or a missing one.
        EXPECT_EQ(6, settings.allKeys().size()) << settings.allKeys().join(u' ').toStdString();
        settings.beginGroup(QStringLiteral("server"));
        // An unquoted comma makes QSettings return a string list, and toString() of a two-item
        // list is empty; the host with b,c in it would then fail here.
        EXPECT_EQ(QString::fromStdString(f.host), settings.value("host").toString());
        EXPECT_EQ(f.port, settings.value("port").toInt());
        EXPECT_EQ(QString::fromStdString(f.database), settings.value("database").toString());
        EXPECT_EQ(QString::fromStdString(f.user), settings.value("user").toString());
        EXPECT_EQ(QString::fromStdString(f.password), settings.value("password").toString());
        const std::string body = settings.value("ca").toString().toStdString();
        EXPECT_EQ(pemBody(ca.cert), body);
        EXPECT_EQ(ca.cert, pemFromBody(body, "CERTIFICATE"));
    }
}
