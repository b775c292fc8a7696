#pragma once
// A port on loopback for the school tests' unreachable servers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace test {

// A loopback port that accepts connections into its backlog and never
// answers, or (not listening) refuses them.
class SilentPort {
public:
    explicit SilentPort(bool listening)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || (listening && ::listen(fd_, 4) != 0)
            || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("socket");
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort() { ::close(fd_); }
    int port() const { return port_; }
    /// Whether a connection waits in the backlog.
    bool knockedOn() const
    {
        pollfd fd{fd_, POLLIN, 0};
        return ::poll(&fd, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace test
