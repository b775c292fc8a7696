#include "platform/x11frame.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMargins>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

// QT_LOGGING_RULES="kousuan.x11.debug=true" shows what the window manager
// answered and how long the program waited for it.
Q_LOGGING_CATEGORY(lcX11, "kousuan.x11", QtWarningMsg)

namespace kousuan::platform::x11 {

namespace {

// Properties kept on the window's QWindow: the last frame the window manager
// gave it, and whether it has been asked once already.
constexpr const char* kKnownFrame = "kousuanFrameExtents";
constexpr const char* kAsked = "kousuanFrameAsked";

struct ReplyDeleter {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, ReplyDeleter>;

xcb_connection_t* qtConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The atoms this file uses. Atoms are the server's, the same on every
// connection, so they are interned once, on Qt's connection, all questions
// sent before the first answer is awaited.
struct Atoms {
    xcb_atom_t frameExtents;
    xcb_atom_t requestFrameExtents;
    xcb_atom_t supportingWmCheck;
    xcb_atom_t supported;
    xcb_atom_t wmState;
    xcb_atom_t skipTaskbar;
    xcb_atom_t skipPager;
};

Atoms internAtoms(xcb_connection_t* c)
{
    const char* const names[] = {"_NET_FRAME_EXTENTS", "_NET_REQUEST_FRAME_EXTENTS", "_NET_SUPPORTING_WM_CHECK",
                                 "_NET_SUPPORTED",     "_NET_WM_STATE",             "_NET_WM_STATE_SKIP_TASKBAR",
                                 "_NET_WM_STATE_SKIP_PAGER"};
    constexpr std::size_t count = std::size(names);
    xcb_intern_atom_cookie_t cookies[count];
    for (std::size_t i = 0; i < count; ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    xcb_atom_t found[count];
    for (std::size_t i = 0; i < count; ++i) {
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
        found[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    return {found[0], found[1], found[2], found[3], found[4], found[5], found[6]};
}

const Atoms& atoms(xcb_connection_t* c)
{
    static const Atoms known = internAtoms(c);
    return known;
}

std::vector<uint32_t> readCardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr));
    if (!reply || reply->type != type || reply->format != 32)
        return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

std::optional<FrameExtents> readFrame(xcb_connection_t* c, xcb_window_t window, xcb_atom_t frameAtom)
{
    const auto values = readCardinals(c, window, frameAtom, XCB_ATOM_CARDINAL);
    if (values.size() != 4)
        return std::nullopt;
    // _NET_FRAME_EXTENTS holds left, right, top, bottom.
    return FrameExtents{int(values[0]), int(values[1]), int(values[2]), int(values[3])};
}

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window)
{
    const Reply<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    return reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
}

bool managed(xcb_connection_t* c, xcb_window_t root)
{
    const xcb_atom_t check = atoms(c).supportingWmCheck;
    const auto named = readCardinals(c, root, check, XCB_ATOM_WINDOW);
    if (named.size() != 1)
        return false;
    // A window manager that died leaves the root property behind; its check
    // window is then gone or no longer names itself.
    const auto self = readCardinals(c, named[0], check, XCB_ATOM_WINDOW);
    return self.size() == 1 && self[0] == named[0];
}

// Whether the window manager says it answers _NET_REQUEST_FRAME_EXTENTS; one
// that does not is not waited for.
bool answersFrameRequests(xcb_connection_t* c, xcb_window_t root)
{
    const Atoms& atom = atoms(c);
    const auto supported = readCardinals(c, root, atom.supported, XCB_ATOM_ATOM);
    return std::find(supported.begin(), supported.end(), atom.requestFrameExtents) != supported.end();
}

// Asks the window manager for the frame of the unmapped `window` and waits
// for its answer. A connection of our own carries the question and the wait:
// its events are ours alone, so Qt's event queue is left untouched and no
// other handler of the program runs meanwhile.
std::optional<FrameExtents> askWindowManager(xcb_window_t window, xcb_window_t root,
                                             std::chrono::milliseconds patience, const Atoms& atom)
{
    QElapsedTimer clock;
    clock.start();
    xcb_connection_t* own = xcb_connect(nullptr, nullptr);
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> closer(own, xcb_disconnect);
    if (xcb_connection_has_error(own))
        return std::nullopt;

    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(own, window, XCB_CW_EVENT_MASK, &events);
    xcb_client_message_event_t question{};
    question.response_type = XCB_CLIENT_MESSAGE;
    question.format = 32;
    question.window = window;
    question.type = atom.requestFrameExtents;
    xcb_send_event(own, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&question));
    xcb_flush(own);

    bool answered = false;
    while (!answered && !xcb_connection_has_error(own)) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(own)) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
                answered = answered || (change->window == window && change->atom == atom.frameExtents);
            }
            std::free(event);
        }
        const qint64 left = patience.count() - clock.elapsed();
        if (answered || left <= 0)
            break;
        pollfd socket{xcb_get_file_descriptor(own), POLLIN, 0};
        poll(&socket, 1, int(left));
    }
    const auto frame = readFrame(own, window, atom.frameExtents);
    qCDebug(lcX11, "window 0x%x: frame %s after %lld ms", window,
            frame ? qPrintable(QStringLiteral("%1,%2,%3,%4").arg(frame->left).arg(frame->right).arg(frame->top)
                                   .arg(frame->bottom))
                  : "not given",
            static_cast<long long>(clock.elapsed()));
    return frame;
}

void remember(QWindow& handle, FrameExtents frame)
{
    handle.setProperty(kKnownFrame, QVariant::fromValue(QMargins(frame.left, frame.top, frame.right, frame.bottom)));
}

std::optional<FrameExtents> remembered(const QWindow& handle)
{
    const QVariant known = handle.property(kKnownFrame);
    if (!known.isValid())
        return std::nullopt;
    const auto m = known.value<QMargins>();
    return FrameExtents{m.left(), m.right(), m.top(), m.bottom()};
}

void addSkipStates(xcb_window_t window)
{
    xcb_connection_t* c = qtConnection();
    const Atoms& atom = atoms(c);
    auto states = readCardinals(c, window, atom.wmState, XCB_ATOM_ATOM);
    for (xcb_atom_t wanted : {atom.skipTaskbar, atom.skipPager}) {
        if (std::find(states.begin(), states.end(), wanted) == states.end())
            states.push_back(wanted);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom.wmState, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
    xcb_flush(c);
}

// Writes the skip states whenever the window is about to be mapped: a window
// manager drops _NET_WM_STATE when a window is withdrawn, so each show needs
// them again. The widget's Show event comes after its native window exists
// and before Qt maps it; Qt keeps states it finds on an unmapped window.
class TaskbarSkipper : public QObject {
public:
    explicit TaskbarSkipper(QWidget& window) : QObject(&window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !event->spontaneous())
            addSkipStates(static_cast<QWidget*>(watched)->winId());
        return false;
    }
};

} // namespace

bool active()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && qtConnection();
}

std::optional<FrameExtents> frameExtents(const QWidget& window, std::chrono::milliseconds patience)
{
    if (!active() || !window.isWindow())
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window.winId()); // creates the native window
    QWindow* handle = window.windowHandle();
    if (!handle)
        return std::nullopt;
    xcb_connection_t* c = qtConnection();
    const Atoms& atom = atoms(c);

    // The window manager's current word: it changes when, say, a maximised
    // window loses its borders.
    if (const auto frame = readFrame(c, id, atom.frameExtents)) {
        remember(*handle, *frame);
        return frame;
    }
    if (const auto frame = remembered(*handle))
        return frame;
    if (handle->property(kAsked).toBool())
        return std::nullopt; // asked once and got no answer: the window manager gives it after the map
    const xcb_window_t root = rootOf(c, id);
    if (root == XCB_WINDOW_NONE || !managed(c, root))
        return std::nullopt; // no window manager, no frame
    handle->setProperty(kAsked, true);
    if (!answersFrameRequests(c, root))
        return std::nullopt;
    // The window was created on Qt's connection; a round trip there makes
    // sure the server has it before our own connection names it.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const auto frame = askWindowManager(id, root, patience, atom);
    if (frame)
        remember(*handle, *frame);
    return frame;
}

void keepOffTaskbar(QWidget& window)
{
    if (active())
        new TaskbarSkipper(window);
}

} // namespace kousuan::platform::x11
