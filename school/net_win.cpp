#include "school/net.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <system_error>

namespace kousuan::school::net {

namespace {

// Winsock is started once for the process and left running: libpq starts
// it too, and the lookup may run before libpq's first connection.
bool startWinsock()
{
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

std::system_error lastError(const char* what)
{
    return std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

// What is left of `deadline`, for WaitForMultipleObjects.
DWORD left(std::optional<ULONGLONG> deadline)
{
    if (!deadline)
        return INFINITE;
    const ULONGLONG now = ::GetTickCount64();
    return now >= *deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(*deadline - now, INFINITE - 1));
}

std::optional<ULONGLONG> deadlineOf(std::optional<std::chrono::milliseconds> timeout)
{
    if (!timeout)
        return std::nullopt;
    return ::GetTickCount64() + static_cast<ULONGLONG>(std::max<std::chrono::milliseconds::rep>(0, timeout->count()));
}

} // namespace

// A manual-reset event: once set it stays set, as nothing resets it.
struct Signal::Handle {
    HANDLE event = nullptr;
};

Signal::Signal() : handle_(std::make_unique<Handle>())
{
    handle_->event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!handle_->event)
        throw lastError("CreateEvent");
}

Signal::~Signal()
{
    ::CloseHandle(handle_->event);
}

void Signal::raise()
{
    ::SetEvent(handle_->event);
}

bool Signal::raised() const
{
    return ::WaitForSingleObject(handle_->event, 0) == WAIT_OBJECT_0;
}

Ready waitForSignal(const Signal& done, const Signal& interrupt, std::optional<std::chrono::milliseconds> timeout)
{
    const HANDLE events[] = {interrupt.handle().event, done.handle().event};
    // The lowest index wins when both are set: the interrupt.
    switch (::WaitForMultipleObjects(2, events, FALSE, left(deadlineOf(timeout)))) {
    case WAIT_OBJECT_0: return Ready::Interrupted;
    case WAIT_OBJECT_0 + 1: return Ready::Yes;
    case WAIT_TIMEOUT: return Ready::TimedOut;
    default: throw lastError("WaitForMultipleObjects");
    }
}

// WSAPoll tells whether the socket is ready now; an event that Winsock sets
// on the socket's network events (WSAEventSelect) is waited on beside the
// interrupt, and on each wake the socket is asked again. A connect that
// failed is told by its FD_CONNECT error as ready, and so is FD_CLOSE: libpq
// then finds the error itself (older Windows' WSAPoll never reports a failed
// connect). A connect that succeeded is no readiness of its own: Wine
// records it again for a socket connected long before.
Ready waitForSocket(int socket, Interest interest, const Signal& interrupt,
                    std::optional<std::chrono::milliseconds> timeout)
{
    const auto s = static_cast<SOCKET>(socket);
    const SHORT events = static_cast<SHORT>((interest.read ? POLLRDNORM : 0) | (interest.write ? POLLWRNORM : 0));
    const long network = FD_CONNECT | FD_CLOSE | (interest.read ? FD_READ : 0) | (interest.write ? FD_WRITE : 0);
    const auto deadline = deadlineOf(timeout);
    const HANDLE wake = ::WSACreateEvent();
    if (wake == WSA_INVALID_EVENT)
        throw std::system_error(::WSAGetLastError(), std::system_category(), "WSACreateEvent");
    struct Unselect {
        SOCKET s;
        HANDLE wake;
        // The socket stays non-blocking, as libpq keeps it anyway.
        ~Unselect()
        {
            ::WSAEventSelect(s, nullptr, 0);
            ::WSACloseEvent(wake);
        }
    } unselect{s, wake};
    if (::WSAEventSelect(s, wake, network) != 0)
        throw std::system_error(::WSAGetLastError(), std::system_category(), "WSAEventSelect");
    for (;;) {
        if (interrupt.raised())
            return Ready::Interrupted;
        WSAPOLLFD fd{s, events, 0};
        const int now = ::WSAPoll(&fd, 1, 0);
        if (now < 0)
            throw std::system_error(::WSAGetLastError(), std::system_category(), "WSAPoll");
        if (now > 0 && fd.revents)
            return Ready::Yes;
        const HANDLE handles[] = {interrupt.handle().event, wake};
        switch (::WaitForMultipleObjects(2, handles, FALSE, left(deadline))) {
        case WAIT_OBJECT_0: return Ready::Interrupted;
        case WAIT_OBJECT_0 + 1: {
            WSANETWORKEVENTS happened{};
            if (::WSAEnumNetworkEvents(s, wake, &happened) != 0)
                throw std::system_error(::WSAGetLastError(), std::system_category(), "WSAEnumNetworkEvents");
            const bool refused = (happened.lNetworkEvents & FD_CONNECT) && happened.iErrorCode[FD_CONNECT_BIT] != 0;
            if (refused || (happened.lNetworkEvents & FD_CLOSE))
                return Ready::Yes;
            break;
        }
        case WAIT_TIMEOUT: return Ready::TimedOut;
        default: throw lastError("WaitForMultipleObjects");
        }
    }
}

std::vector<std::string> addressesOf(const std::string& host)
{
    std::vector<std::string> addresses;
    if (!startWinsock())
        return addresses;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[NI_MAXHOST];
        if (::getnameinfo(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), text, sizeof text, nullptr, 0,
                          NI_NUMERICHOST)
                == 0
            && std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.push_back(text);
    }
    ::freeaddrinfo(found);
    return addresses;
}

} // namespace kousuan::school::net
