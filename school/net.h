#pragma once
// What the PostgreSQL store asks of the system's sockets: waits that another
// thread can cut short, and a host name's addresses. A file per system
// beside this one (net_posix.cpp, net_win.cpp).
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kousuan::school::net {

/// A flag one thread raises, once and for good, and others wait on.
class Signal {
public:
    /// Throws std::system_error when the system has no means left for one.
    Signal();
    ~Signal();
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    /// Raises the flag; safe from any thread, any number of times.
    void raise();
    /// Whether the flag is up, without waiting.
    bool raised() const;

    struct Handle; // the system's object
    const Handle& handle() const { return *handle_; }

private:
    std::unique_ptr<Handle> handle_;
};

enum class Ready { Yes, Interrupted, TimedOut };

/// What a wait on a socket is for.
struct Interest {
    bool read = false;
    bool write = false;
};

/// Waits until `socket` (as libpq's PQsocket gives it) is ready as `interest`
/// asks, or `interrupt` is up (which wins over a ready socket), or `timeout`
/// (none: no limit) has passed. Throws std::system_error when the wait fails.
Ready waitForSocket(int socket, Interest interest, const Signal& interrupt,
                    std::optional<std::chrono::milliseconds> timeout);

/// Waits until `done` or `interrupt` is up (`interrupt` winning), or `timeout` has passed.
Ready waitForSignal(const Signal& done, const Signal& interrupt, std::optional<std::chrono::milliseconds> timeout);

/// The host's addresses as numeric text, each once; empty when the name is
/// not known. Blocks for as long as the resolver takes.
std::vector<std::string> addressesOf(const std::string& host);

} // namespace kousuan::school::net
