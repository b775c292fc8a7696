// The PostgreSQL store's socket waits, on real loopback sockets, the same
// cases on either system (built for Windows, run under Wine).
#include "school/net.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using namespace kousuan::school::net;
using namespace std::chrono_literals;

constexpr auto kShort = 50ms;    // for a wait that must time out
constexpr auto kLong = 10000ms;  // for one that must end sooner, by an event

#ifdef _WIN32
using Fd = SOCKET;
void closeFd(Fd fd) { ::closesocket(fd); }
void nonblocking(Fd fd)
{
    u_long on = 1;
    ::ioctlsocket(fd, FIONBIO, &on);
}
struct Winsock {
    Winsock()
    {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    }
} winsock;
#else
using Fd = int;
void closeFd(Fd fd) { ::close(fd); }
void nonblocking(Fd fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }
#endif

sockaddr_in loopback(unsigned short port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

unsigned short portOf(Fd fd)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

/// Two ends of a loopback TCP connection, ours non-blocking as libpq keeps its own.
struct Connection {
    Fd mine = Fd(-1), peer = Fd(-1);
    Connection()
    {
        const Fd listener = ::socket(AF_INET, SOCK_STREAM, 0);
        auto any = loopback(0);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 || ::listen(listener, 1) != 0)
            throw std::runtime_error("no loopback listener");
        auto to = loopback(portOf(listener));
        mine = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(mine, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            throw std::runtime_error("no loopback connection");
        peer = ::accept(listener, nullptr, nullptr);
        closeFd(listener);
        nonblocking(mine);
    }
    ~Connection()
    {
        closeFd(mine);
        if (peer != Fd(-1))
            closeFd(peer);
    }
    int socket() const { return static_cast<int>(mine); }
    void peerSends() const { ::send(peer, "x", 1, 0); }
    void peerCloses()
    {
        closeFd(peer);
        peer = Fd(-1);
    }
};

constexpr Interest kRead{.read = true};
constexpr Interest kWrite{.write = true};

// What a socket is ready for, as libpq asks for it.
TEST(NetTest, ASocketIsReadyForWhatItCanDoNowAndOnlyThat)
{
    Signal interrupt;
    {
        Connection c;
        EXPECT_EQ(Ready::Yes, waitForSocket(c.socket(), kWrite, interrupt, kLong)) << "connected, room to send";
        EXPECT_EQ(Ready::TimedOut, waitForSocket(c.socket(), kRead, interrupt, kShort)) << "nothing sent yet";
        c.peerSends();
        EXPECT_EQ(Ready::Yes, waitForSocket(c.socket(), kRead, interrupt, kLong)) << "a byte arrived";
        EXPECT_EQ(Ready::Yes, waitForSocket(c.socket(), kRead, interrupt, std::nullopt)) << "and is still there";
    }
    {
        Connection c;
        c.peerCloses();
        EXPECT_EQ(Ready::Yes, waitForSocket(c.socket(), kRead, interrupt, kLong)) << "the peer closed";
    }
}

// A refused connect (the server is down) ends the wait at once: libpq then
// reads the error. Windows' WSAPoll misses it on older systems.
TEST(NetTest, AConnectThatIsRefusedEndsTheWaitBeforeItsTimeout)
{
    const Fd probe = ::socket(AF_INET, SOCK_STREAM, 0);
    auto any = loopback(0);
    ASSERT_EQ(0, ::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any));
    auto closed = loopback(portOf(probe)); // bound, never listening
    const Fd fd = ::socket(AF_INET, SOCK_STREAM, 0);
    nonblocking(fd);
    ::connect(fd, reinterpret_cast<sockaddr*>(&closed), sizeof closed);
    Signal interrupt;
    EXPECT_EQ(Ready::Yes, waitForSocket(static_cast<int>(fd), kWrite, interrupt, kLong));
    closeFd(fd);
    closeFd(probe);
}

// The interrupt ends every wait, wins over a socket that is ready, and stays up.
TEST(NetTest, AnInterruptEndsEveryWaitAndStaysRaised)
{
    Connection c;
    c.peerSends();
    Signal interrupt, done;
    EXPECT_FALSE(interrupt.raised());
    interrupt.raise();
    interrupt.raise();
    EXPECT_TRUE(interrupt.raised());
    EXPECT_EQ(Ready::Interrupted, waitForSocket(c.socket(), kRead, interrupt, kLong));
    EXPECT_EQ(Ready::Interrupted, waitForSocket(c.socket(), kWrite, interrupt, std::nullopt));
    done.raise();
    EXPECT_EQ(Ready::Interrupted, waitForSignal(done, interrupt, std::nullopt));
    EXPECT_TRUE(interrupt.raised());
}

// The sender's stop, from its own thread, while a wait with no limit runs.
TEST(NetTest, AnInterruptFromAnotherThreadEndsAWaitWithNoLimit)
{
    Connection c;
    Signal interrupt, done;
    std::thread stopper([&] {
        std::this_thread::sleep_for(kShort);
        interrupt.raise();
    });
    EXPECT_EQ(Ready::Interrupted, waitForSocket(c.socket(), kRead, interrupt, std::nullopt));
    stopper.join();
    EXPECT_EQ(Ready::Interrupted, waitForSignal(done, interrupt, std::nullopt));
}

// The host lookup's end, raised on the lookup's thread.
TEST(NetTest, ASignalWaitEndsWhenTheSignalIsRaisedOrTimesOut)
{
    Signal done, interrupt;
    EXPECT_EQ(Ready::TimedOut, waitForSignal(done, interrupt, kShort));
    EXPECT_EQ(Ready::TimedOut, waitForSignal(done, interrupt, 0ms));
    std::thread lookup([&] { done.raise(); });
    EXPECT_EQ(Ready::Yes, waitForSignal(done, interrupt, kLong));
    lookup.join();
    EXPECT_FALSE(interrupt.raised());
}

TEST(NetTest, ANumericAddressIsItsOwnOnlyAddress)
{
    EXPECT_EQ(std::vector<std::string>{"127.0.0.1"}, addressesOf("127.0.0.1"));
    EXPECT_EQ(std::vector<std::string>{"::1"}, addressesOf("::1"));
}

} // namespace
