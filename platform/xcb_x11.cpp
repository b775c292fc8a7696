/*
 * Wraps XCB requests so that a failure is logged and comes back as an empty list, a None id or
 * nothing, never as an error the caller must free. The helpers that await a reply pass its error
 * through succeeded() and keep the reply in a Reply holder. awaitInput() sleeps until the
 * connection's socket has something to read or a deadline passes.
 */
#include "platform/xcb_x11.h"

#include <QGuiApplication>

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <ctime>

Q_LOGGING_CATEGORY(lcX11, "kousuan.x11", QtWarningMsg)

namespace kousuan::platform::x11 {

xcb_connection_t* qtConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Takes ownership of `error` and frees it. A broken connection can yield neither error nor reply,
// so callers test the reply as well.
bool succeeded(xcb_generic_error_t* error, const char* what)
{
    if (!error)
        return true;
    qCDebug(lcX11, "%s failed: X error %d", what, int(error->error_code));
    std::free(error);
    return false;
}

// Waits for the server's verdict, so each checked write costs a round trip.
void check(xcb_connection_t* c, xcb_void_cookie_t cookie, const char* what)
{
    succeeded(xcb_request_check(c, cookie), what);
}

std::vector<xcb_atom_t> internAtoms(xcb_connection_t* c, std::initializer_list<const char*> names)
{
    // All requests go out before the first reply is awaited. A failed name still fills its slot
    // with XCB_ATOM_NONE, keeping the result in the order of `names`.
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(names.size());
    for (const char* name : names)
        cookies.push_back(xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name));
    std::vector<xcb_atom_t> atoms;
    atoms.reserve(names.size());
    for (const xcb_intern_atom_cookie_t cookie : cookies) {
        xcb_generic_error_t* error = nullptr;
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, &error));
        atoms.push_back(succeeded(error, "InternAtom") && reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE));
    }
    return atoms;
}

std::vector<uint32_t> readCardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    xcb_generic_error_t* error = nullptr;
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), &error));
    // A missing property has type None, so it ends here too.
    if (!succeeded(error, "GetProperty") || !reply || reply->type != type || reply->format != 32)
        return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes make three values.
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

void writeCardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                    const std::vector<uint32_t>& values, const char* what)
{
    check(c,
          xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, window, property, type, 32,
                                      static_cast<uint32_t>(values.size()), values.data()),
          what);
}

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window)
{
    xcb_generic_error_t* error = nullptr;
    const Reply<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), &error));
    return succeeded(error, "GetGeometry") && reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
}

xcb_window_t newValueOf(const xcb_generic_event_t& event, xcb_atom_t property)
{
    if (typeOf(event) != XCB_PROPERTY_NOTIFY)
        return XCB_WINDOW_NONE;
    const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    // Deleting a property raises the same event, so the state is tested too.
    return change.atom == property && change.state == XCB_PROPERTY_NEW_VALUE ? change.window
                                                                             : xcb_window_t(XCB_WINDOW_NONE);
}

// Asleep in ppoll, as a window manager's own loop is, rather than spinning
// on xcb_poll_for_event.
bool awaitInput(xcb_connection_t* c, std::chrono::steady_clock::time_point deadline,
                std::chrono::steady_clock::time_point& woke)
{
    for (;;) {
        // Read anew on each pass, so a signal does not restart the full wait.
        woke = std::chrono::steady_clock::now();
        const auto left = deadline - woke;
        if (left <= std::chrono::steady_clock::duration::zero())
            return false;
        // timespec takes whole seconds and the rest in nanoseconds: 1.5 s becomes 1 and 500000000.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec timeout{static_cast<std::time_t>(seconds.count()),
                               static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
        pollfd input{xcb_get_file_descriptor(c), POLLIN, 0};
        const int ready = ppoll(&input, 1, &timeout, nullptr);
        // A hang-up or socket error counts as ready too, so true does not promise an event.
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

} // namespace kousuan::platform::x11
