#pragma once
// Small checked helpers over xcb for the X11 platform code: Qt's own
// connection, atoms, 32-bit properties, geometry queries, events and waits.
// A request that fails is logged to kousuan.x11 and counts as unanswered.
#include <QLoggingCategory>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

// QT_LOGGING_RULES="kousuan.x11.debug=true" shows what the window manager
// answered, how long the program waited for it, and failed requests.
Q_DECLARE_LOGGING_CATEGORY(lcX11)

namespace kousuan::platform::x11 {

struct ReplyDeleter {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, ReplyDeleter>;

/// Qt's X connection; none where Qt runs on another platform.
xcb_connection_t* qtConnection();

/// Whether a request succeeded; an error is logged as `what` and freed.
bool succeeded(xcb_generic_error_t* error, const char* what);

/// Waits for the outcome of the checked request `cookie`, logging a failure.
void check(xcb_connection_t* c, xcb_void_cookie_t cookie, const char* what);

/// The atoms of `names`, in their order; XCB_ATOM_NONE for each that failed.
/// All questions go out before the first answer is awaited.
std::vector<xcb_atom_t> internAtoms(xcb_connection_t* c, std::initializer_list<const char*> names);

/// A 32-bit property of `window` of type `type`; empty where it is missing,
/// of another type or format, or the request failed.
std::vector<uint32_t> readCardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type);

/// Replaces a 32-bit property of `window` and waits for the outcome.
void writeCardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                    const std::vector<uint32_t>& values, const char* what);

/// The root window of the screen `window` is on; none where that failed.
xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window);

/// An event's type, without the flag of one sent by a client.
inline uint8_t typeOf(const xcb_generic_event_t& event)
{
    return event.response_type & 0x7f;
}

/// Whether a client sent `event` (SendEvent) rather than the server.
inline bool sentByClient(const xcb_generic_event_t& event)
{
    return event.response_type & 0x80;
}

/// The window whose `property` the PropertyNotify `event` says has a new
/// value; none for any other event.
xcb_window_t newValueOf(const xcb_generic_event_t& event, xcb_atom_t property);

/// Sleeps until `c` has something to read (true) or `deadline` has come
/// (false); `woke` is when it last woke.
bool awaitInput(xcb_connection_t* c, std::chrono::steady_clock::time_point deadline,
                std::chrono::steady_clock::time_point& woke);

} // namespace kousuan::platform::x11
