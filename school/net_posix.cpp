/*
 * Builds interruptible waits on poll(), so a thread blocked on a socket or a signal wakes when
 * another thread raises the interrupt. Both public waits go through waitFor, which polls the
 * target beside the read end of the interrupt's pipe. The address lookup stands apart: it blocks
 * in the resolver and no signal cuts it short.
 */
#include "school/net.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

namespace kousuan::school::net {

// A pipe: raising writes a byte that nobody reads, so it stays readable.
struct Signal::Handle {
    int fds[2] = {-1, -1};
};

Signal::Signal() : handle_(std::make_unique<Handle>())
{
    if (::pipe2(handle_->fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
}

Signal::~Signal()
{
    for (const int fd : handle_->fds)
        ::close(fd);
}

void Signal::raise()
{
    const char byte = 1;
    // The result is dropped because the pipe does not block: when it is full the write fails, but
    // the pipe is readable already.
    [[maybe_unused]] const auto written = ::write(handle_->fds[1], &byte, 1);
}

bool Signal::raised() const
{
    pollfd fd{handle_->fds[0], POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
}

namespace {

int milliseconds(std::optional<std::chrono::milliseconds> timeout)
{
    // poll() takes a negative timeout as no limit, so an overdue -3 ms must become 0; only a
    // missing timeout gives -1.
    return timeout ? static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, timeout->count())) : -1;
}

Ready waitFor(int fd, short events, const Signal& interrupt, std::optional<std::chrono::milliseconds> timeout)
{
    // Fixed once, so that retries after EINTR do not lengthen the wait.
    const auto deadline = timeout ? std::optional(std::chrono::steady_clock::now() + *timeout) : std::nullopt;
    for (;;) {
        std::optional<std::chrono::milliseconds> left;
        // Rounded up: 0.4 ms left polls for 1 ms, where 0 would time out early.
        if (deadline)
            left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        std::array<pollfd, 2> fds{pollfd{fd, events, 0}, pollfd{interrupt.handle().fds[0], POLLIN, 0}};
        const int ready = ::poll(fds.data(), fds.size(), milliseconds(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            throw std::system_error(errno, std::generic_category(), "poll");
        // Tested before the target, so the interrupt wins when both are ready.
        if (fds[1].revents)
            return Ready::Interrupted;
        // poll() also reports errors and hang-ups nobody asked for, so Yes can mean a broken
        // socket.
        if (fds[0].revents)
            return Ready::Yes;
        if (ready == 0)
            return Ready::TimedOut;
    }
}

} // namespace

Ready waitForSocket(int socket, Interest interest, const Signal& interrupt,
                    std::optional<std::chrono::milliseconds> timeout)
{
    const short events = static_cast<short>((interest.read ? POLLIN : 0) | (interest.write ? POLLOUT : 0));
    return waitFor(socket, events, interrupt, timeout);
}

Ready waitForSignal(const Signal& done, const Signal& interrupt, std::optional<std::chrono::milliseconds> timeout)
{
    return waitFor(done.handle().fds[0], POLLIN, interrupt, timeout);
}

std::vector<std::string> addressesOf(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without one socket type, getaddrinfo may list an address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<std::string> addresses;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[NI_MAXHOST];
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0
            && std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.push_back(text);
    }
    ::freeaddrinfo(found);
    return addresses;
}

} // namespace kousuan::school::net
