// The room file keeps the school's CA as one line of base64; the TLS
// library reads PEM. OpenSSL's own PEM is the reference.
#include "certs.h"
#include "school/roommodule.h"

#include <gtest/gtest.h>

TEST(RoomCa, TheRoomFilesBodyBecomesThePemOpenSslWrote)
{
    const Pem ca = makeCa("测试小学 CA");
    EXPECT_EQ(ca.cert, kousuan::school::caPem(pemBody(ca.cert)));
    EXPECT_EQ(ca.cert, kousuan::school::caPem(ca.cert)) << "PEM is taken as it is";
    EXPECT_EQ(ca.cert, kousuan::school::caPem(" " + pemBody(ca.cert) + "\r\n")) << "an edited line's spaces";
}
