// Placement under an X11 window manager. All requests go over Qt's own X
// connection and are checked.
//
// The frame a window manager draws is known once it has set
// _NET_FRAME_EXTENTS on the window; from then on X events keep it up to
// date, so reading it costs no round trip. Before a window is first shown
// there are two standard ways to get it right:
//  - a window manager that lists _NET_REQUEST_FRAME_EXTENTS is asked, and
//    waited for at most kPatience; one that does not answer in time is not
//    asked again in this process. The answer is awaited on a connection of
//    the program's own: Qt's own event thread takes every event off Qt's
//    connection as it comes, so none could be read from it here;
//  - otherwise the window is placed by its client size and shown with
//    CenterGravity in WM_NORMAL_HINTS: the window manager then keeps the
//    centre of the window where it was put, frame and all, so a window
//    centred by its client size ends up centred by its outer size.
// Without a window manager there is no frame.
#include "platform/placement.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMargins>
#include <QSize>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

// QT_LOGGING_RULES="kousuan.x11.debug=true" shows what the window manager
// answered and how long the program waited for it; "kousuan.show.debug=true"
// how long each show took the program up to its map request, and how much of
// that it ran and spent waiting for a processor.
Q_LOGGING_CATEGORY(lcX11, "kousuan.x11", QtWarningMsg)
Q_LOGGING_CATEGORY(lcShow, "kousuan.show", QtWarningMsg)

namespace kousuan::platform {

namespace {

// Nothing on the GUI thread waits longer for a window manager.
constexpr std::chrono::milliseconds kPatience{50};

// WM_NORMAL_HINTS (ICCCM 4.1.2.3): 18 CARD32s, flags first, win_gravity last.
constexpr uint32_t kWinGravityFlag = 1u << 9;
constexpr std::size_t kHintsLength = 18;
constexpr std::size_t kHintsGravity = 17;
constexpr uint32_t kCenterGravity = 5;

// Kept on each window's QWindow: the frame in device pixels once known, or
// that the window manager gives it only when the window is mapped.
constexpr const char* kKnownFrame = "kousuanFrameExtents";
constexpr const char* kFrameUnknown = "kousuanFrameUnknown";
// Set on a window placed by its client size before it was shown, and on one
// placed by its client size to be centred again once its frame is known.
constexpr const char* kCentreOnShow = "kousuanCentreOnShow";
constexpr const char* kCentreWhenFramed = "kousuanCentreWhenFramed";
// Set on a window once the window manager has mapped it.
constexpr const char* kMapped = "kousuanMapped";
// Set on a window centred at its map, until the window manager's first word
// on where it put it (a synthetic ConfigureNotify) or kPlacedWithinMs.
constexpr const char* kCentredAtMap = "kousuanCentredAtMap";
constexpr qint64 kPlacedWithinMs = 1000;
// The client size the program last put a window at. Until the window manager
// has handled it, the server may still report the window's size from before
// (KWin under load sent a ConfigureNotify with the 640x480 a message box's
// native window was made with, after the box had been sized and placed), and
// Qt takes it for a while as the window's size: the centring that follows the
// window manager's answers goes by the size the program gave.
constexpr const char* kPlacedSize = "kousuanPlacedSize";

struct ReplyDeleter {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, ReplyDeleter>;

xcb_connection_t* qtConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// A failed request is logged; the caller goes on as if it had no answer.
bool succeeded(xcb_generic_error_t* error, const char* what)
{
    if (!error)
        return true;
    qCDebug(lcX11, "%s failed: X error %d", what, int(error->error_code));
    std::free(error);
    return false;
}

void check(xcb_connection_t* c, xcb_void_cookie_t cookie, const char* what)
{
    succeeded(xcb_request_check(c, cookie), what);
}

struct Atoms {
    xcb_atom_t frameExtents = XCB_ATOM_NONE;
    xcb_atom_t requestFrameExtents = XCB_ATOM_NONE;
    xcb_atom_t supportingWmCheck = XCB_ATOM_NONE;
    xcb_atom_t supported = XCB_ATOM_NONE;
    xcb_atom_t wmState = XCB_ATOM_NONE;
    xcb_atom_t skipTaskbar = XCB_ATOM_NONE;
    xcb_atom_t skipPager = XCB_ATOM_NONE;
};

// All questions are sent before the first answer is awaited.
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
        xcb_generic_error_t* error = nullptr;
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], &error));
        found[i] = succeeded(error, "InternAtom") && reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    return {found[0], found[1], found[2], found[3], found[4], found[5], found[6]};
}

std::vector<uint32_t> readCardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    xcb_generic_error_t* error = nullptr;
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), &error));
    if (!succeeded(error, "GetProperty") || !reply || reply->type != type || reply->format != 32)
        return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window)
{
    xcb_generic_error_t* error = nullptr;
    const Reply<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), &error));
    return succeeded(error, "GetGeometry") && reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
}

std::optional<QMargins> readFrame(xcb_connection_t* c, xcb_atom_t frameExtents, xcb_window_t window)
{
    const auto values = readCardinals(c, window, frameExtents, XCB_ATOM_CARDINAL);
    if (values.size() != 4)
        return std::nullopt;
    // _NET_FRAME_EXTENTS holds left, right, top, bottom.
    return QMargins(int(values[0]), int(values[2]), int(values[1]), int(values[3]));
}

// Whether `event` says the frame property of `window` has a new value.
bool framesWindow(const xcb_generic_event_t& event, xcb_window_t window, xcb_atom_t frameExtents)
{
    if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    return change.window == window && change.atom == frameExtents && change.state == XCB_PROPERTY_NEW_VALUE;
}

// Sleeps until `c` has something to read (true) or `deadline` has come
// (false), as a window manager's own loop does; `woke` is when it last woke.
bool awaitInput(xcb_connection_t* c, std::chrono::steady_clock::time_point deadline,
                std::chrono::steady_clock::time_point& woke)
{
    for (;;) {
        woke = std::chrono::steady_clock::now();
        const auto left = deadline - woke;
        if (left <= std::chrono::steady_clock::duration::zero())
            return false;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec timeout{static_cast<std::time_t>(seconds.count()),
                               static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
        pollfd input{xcb_get_file_descriptor(c), POLLIN, 0};
        const int ready = ppoll(&input, 1, &timeout, nullptr);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// This thread's time so far on a processor and ready to run without one
// (Linux's scheduler statistics, in ns); zeros where the system does not
// tell. They tell the program's own work apart from what a busy machine adds
// in the show log: the rest of a show's time the thread slept, mostly on X
// round trips, which take as long as the X server waits for a processor.
struct ThreadTimes {
    long long running = 0;
    long long queued = 0;
};

ThreadTimes threadTimes()
{
    std::FILE* stats = std::fopen("/proc/thread-self/schedstat", "r");
    if (!stats)
        return {};
    unsigned long long running = 0, queued = 0;
    const bool read = std::fscanf(stats, "%llu %llu", &running, &queued) == 2;
    std::fclose(stats);
    return read ? ThreadTimes{static_cast<long long>(running), static_cast<long long>(queued)} : ThreadTimes{};
}

QMargins scaled(const QMargins& device, qreal ratio)
{
    if (ratio == 1.0)
        return device;
    return {qRound(device.left() / ratio), qRound(device.top() / ratio), qRound(device.right() / ratio),
            qRound(device.bottom() / ratio)};
}

// Writes the skip states whenever the window is about to be mapped: a window
// manager drops _NET_WM_STATE when a window is withdrawn, so each show needs
// them again. The widget's Show event comes after its native window exists
// and before Qt maps it; Qt keeps states it finds on an unmapped window.
class TaskbarSkipper : public QObject {
public:
    TaskbarSkipper(QWidget& window, xcb_connection_t* c, const Atoms& atom)
        : QObject(&window), c_(c), atom_(atom)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !event->spontaneous())
            addSkipStates(static_cast<xcb_window_t>(static_cast<QWidget*>(watched)->winId()));
        return false;
    }

private:
    void addSkipStates(xcb_window_t window)
    {
        auto states = readCardinals(c_, window, atom_.wmState, XCB_ATOM_ATOM);
        for (xcb_atom_t wanted : {atom_.skipTaskbar, atom_.skipPager}) {
            if (std::find(states.begin(), states.end(), wanted) == states.end())
                states.push_back(wanted);
        }
        check(c_,
              xcb_change_property_checked(c_, XCB_PROP_MODE_REPLACE, window, atom_.wmState, XCB_ATOM_ATOM, 32,
                                          static_cast<uint32_t>(states.size()), states.data()),
              "ChangeProperty _NET_WM_STATE");
    }

    xcb_connection_t* c_;
    const Atoms& atom_;
};

} // namespace

struct Placement::Native : QAbstractNativeEventFilter {
    Placement& owner;
    xcb_connection_t* c = nullptr; // Qt's, or none off X11
    Atoms atom;
    // Whether the window manager answers frame requests in time; once it has
    // not, no window waits for it again.
    bool silent = false;
    // The program's own connection for awaiting answers; opened at the first
    // question. It selects a window's property changes only while it waits.
    xcb_connection_t* own = nullptr;
    // The window show() is showing, and whether it holds the server for it.
    const QWidget* showing = nullptr;
    bool grabbed = false;

    void grab()
    {
        if (!grabbed)
            check(c, xcb_grab_server_checked(c), "GrabServer");
        grabbed = true;
    }

    void ungrab()
    {
        if (!grabbed)
            return;
        grabbed = false;
        xcb_ungrab_server(c);
        xcb_flush(c);
    }

    explicit Native(Placement& placement) : owner(placement), c(qtConnection())
    {
        if (!c)
            return;
        atom = internAtoms(c);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~Native() override
    {
        if (c && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
        if (own)
            xcb_disconnect(own);
    }

    std::optional<QMargins> readFrame(xcb_window_t window) const
    {
        return platform::readFrame(c, atom.frameExtents, window);
    }

    // The program's own connection, on the display Qt took from DISPLAY;
    // none where it cannot be opened.
    xcb_connection_t* ownConnection()
    {
        if (!own) {
            own = xcb_connect(nullptr, nullptr);
            if (xcb_connection_has_error(own))
                qCDebug(lcX11, "no connection of its own to await the window manager");
        }
        if (xcb_connection_has_error(own))
            return nullptr;
        // What came after the last wait is of no interest.
        while (xcb_generic_event_t* stale = xcb_poll_for_event(own))
            std::free(stale);
        return own;
    }

    static void remember(QWindow& handle, const QMargins& frame)
    {
        handle.setProperty(kKnownFrame, QVariant::fromValue(frame));
        handle.setProperty(kFrameUnknown, QVariant());
    }

    // Whether a live window manager runs: EWMH's check window names itself. A
    // window manager that died leaves the root property behind.
    bool managed(xcb_window_t root) const
    {
        const auto named = readCardinals(c, root, atom.supportingWmCheck, XCB_ATOM_WINDOW);
        if (named.size() != 1)
            return false;
        const auto self = readCardinals(c, named[0], atom.supportingWmCheck, XCB_ATOM_WINDOW);
        return self.size() == 1 && self[0] == named[0];
    }

    bool listsFrameRequests(xcb_window_t root) const
    {
        const auto supported = readCardinals(c, root, atom.supported, XCB_ATOM_ATOM);
        return std::find(supported.begin(), supported.end(), atom.requestFrameExtents) != supported.end();
    }

    // Asks the window manager for the frame of the unmapped `window` and waits
    // for the answer at most kPatience, asleep until an event comes.
    std::optional<QMargins> ask(xcb_window_t window, xcb_window_t root)
    {
        using Clock = std::chrono::steady_clock;
        const auto begun = Clock::now();
        xcb_connection_t* const w = ownConnection();
        const auto asked = Clock::now();
        const auto deadline = asked + kPatience;
        std::optional<QMargins> frame;
        auto answered = asked, woke = asked;
        if (w) {
            // The change is selected before the question goes out, so the
            // answer cannot come unseen; the GetProperty after the question
            // catches a frame the window manager had set before it.
            const uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
            const auto selected =
                xcb_change_window_attributes_checked(w, window, XCB_CW_EVENT_MASK, &propertyChanges);
            xcb_client_message_event_t question{};
            question.response_type = XCB_CLIENT_MESSAGE;
            question.format = 32;
            question.window = window;
            question.type = atom.requestFrameExtents;
            const auto sent = xcb_send_event_checked(
                w, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                reinterpret_cast<const char*>(&question));
            if (succeeded(xcb_request_check(w, sent), "SendEvent _NET_REQUEST_FRAME_EXTENTS")
                && succeeded(xcb_request_check(w, selected), "ChangeWindowAttributes")) {
                frame = platform::readFrame(w, atom.frameExtents, window);
                while (!frame) {
                    bool changed = false;
                    while (xcb_generic_event_t* event = xcb_poll_for_event(w)) {
                        changed = changed || framesWindow(*event, window, atom.frameExtents);
                        std::free(event);
                    }
                    if (changed)
                        frame = platform::readFrame(w, atom.frameExtents, window);
                    else if (!awaitInput(w, deadline, woke))
                        break;
                }
            }
            answered = Clock::now();
            const uint32_t none = 0;
            xcb_change_window_attributes(w, window, XCB_CW_EVENT_MASK, &none);
            xcb_flush(w);
        }
        // The wait from the question to the answer or the deadline, and how
        // late past the deadline the system let the program run again, which
        // is the machine's share of it: the rest is the program's own, which
        // the test of a silent window manager holds against kPatience. The
        // whole, with opening the connection, is given beside it.
        const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
        const auto late = frame ? Clock::duration::zero() : std::max(woke - deadline, Clock::duration::zero());
        qCDebug(lcX11, "window 0x%x: frame %s; waited %.2f ms, woken %.2f ms past the deadline; %.2f ms in all",
                window,
                frame ? qPrintable(QStringLiteral("%1,%2,%3,%4")
                                       .arg(frame->left())
                                       .arg(frame->right())
                                       .arg(frame->top())
                                       .arg(frame->bottom()))
                      : "not given",
                ms(answered - asked), ms(late), ms(Clock::now() - begun));
        return frame;
    }

    // The frame in device pixels; nothing while it is not known.
    std::optional<QMargins> frameOf(const QWidget& window)
    {
        const auto id = static_cast<xcb_window_t>(window.winId()); // creates the native window
        QWindow* handle = window.windowHandle();
        if (!handle)
            return QMargins();
        const QVariant known = handle->property(kKnownFrame);
        if (known.isValid())
            return known.value<QMargins>();
        if (handle->property(kFrameUnknown).toBool())
            return std::nullopt; // until the window manager sets it: see nativeEventFilter()

        // The first question about this window.
        if (const auto frame = readFrame(id)) {
            remember(*handle, *frame);
            return frame;
        }
        const xcb_window_t root = rootOf(c, id);
        if (root == XCB_WINDOW_NONE || !managed(root)) {
            remember(*handle, QMargins()); // no window manager, no frame
            return QMargins();
        }
        if (!silent && listsFrameRequests(root)) {
            const auto frame = ask(id, root);
            // mutter 48 answers with an empty frame before the map: no
            // knowledge, but no reason to stop asking either.
            if (frame && !frame->isNull()) {
                remember(*handle, *frame);
                return frame;
            }
            silent = !frame;
        }
        handle->setProperty(kFrameUnknown, true);
        return std::nullopt;
    }

    // Keeps each window's frame as the window manager sets it, and centres a
    // window put by its client size once the window manager has mapped it.
    // Qt selects property changes and structure events on its top-level
    // windows.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        xcb_window_t id = XCB_WINDOW_NONE;
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (change->atom == atom.frameExtents && change->state == XCB_PROPERTY_NEW_VALUE)
                id = change->window;
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            if (map->window == map->event)
                id = map->window;
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            if ((event->response_type & 0x80) && configure->window == configure->event)
                id = configure->window;
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto* unmap = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
            if (unmap->window == unmap->event)
                id = unmap->window;
            break;
        }
        default:
            break;
        }
        if (id == XCB_WINDOW_NONE)
            return false;
        for (QWindow* handle : QGuiApplication::topLevelWindows()) {
            if (handle->handle() && static_cast<xcb_window_t>(handle->winId()) == id) {
                switch (event->response_type & 0x7f) {
                case XCB_PROPERTY_NOTIFY:
                    framed(*handle, id);
                    break;
                case XCB_MAP_NOTIFY:
                    mapped(*handle, id);
                    break;
                case XCB_CONFIGURE_NOTIFY: {
                    const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
                    placed(*handle, id, QPoint(configure->x, configure->y));
                    break;
                }
                default:
                    handle->setProperty(kMapped, QVariant());
                    break;
                }
                break;
            }
        }
        return false;
    }

    // A window put by its client size is centred by its outer size once its
    // frame is known, for a window manager that did not keep its centre (or
    // rounded the half frame the other way). Each new frame value centres it
    // again until the window manager has mapped it: one that was slow to
    // answer the frame request answers it before it handles the map, and may
    // then place the window by its own rule (openbox does), over the
    // position asked for in between.
    void framed(QWindow& handle, xcb_window_t id)
    {
        const auto frame = readFrame(id);
        // An empty frame given before the map is no knowledge (see frameOf).
        if (!frame || (frame->isNull() && !handle.isVisible()))
            return;
        remember(handle, *frame);
        const bool centring = !frame->isNull() && handle.property(kCentreWhenFramed).toBool();
        qCDebug(lcX11, "window 0x%x: frame set to %d,%d,%d,%d%s", id, frame->left(), frame->right(), frame->top(),
                frame->bottom(), centring ? "; centred again" : "");
        if (centring)
            centreAgain(handle, id, handle.property(kMapped).toBool());
    }

    void mapped(QWindow& handle, xcb_window_t id)
    {
        handle.setProperty(kMapped, true);
        const QVariant known = handle.property(kKnownFrame);
        if (!handle.property(kCentreWhenFramed).toBool() || !known.isValid() || known.value<QMargins>().isNull())
            return;
        qCDebug(lcX11, "window 0x%x: mapped; centred again", id);
        centreAgain(handle, id, true);
    }

    void centreAgain(QWindow& handle, xcb_window_t id, bool last)
    {
        if (QWidget* window = QWidget::find(id))
            owner.centre(*window, placedSize(*window)); // by a known frame, which ends the centring
        if (!last) {
            handle.setProperty(kCentreWhenFramed, true);
            return;
        }
        // A window manager may still place the window by its own rule after
        // the map (xfwm4 did, when it had been slow): its first word on where
        // it put the window is looked at.
        QElapsedTimer since;
        since.start();
        handle.setProperty(kCentredAtMap, QVariant::fromValue(since.msecsSinceReference()));
    }

    // A synthetic ConfigureNotify gives the client area's place on the screen.
    void placed(QWindow& handle, xcb_window_t id, QPoint where)
    {
        const QVariant centred = handle.property(kCentredAtMap);
        if (!centred.isValid())
            return;
        handle.setProperty(kCentredAtMap, QVariant());
        QElapsedTimer now;
        now.start();
        QWidget* window = QWidget::find(id);
        const QPoint at = where / handle.devicePixelRatio();
        if (!window || now.msecsSinceReference() - centred.toLongLong() > kPlacedWithinMs
            || at == window->geometry().topLeft())
            return;
        qCDebug(lcX11, "window 0x%x: put at %d,%d after the map; centred again", id, at.x(), at.y());
        // Once Qt has read the same event and knows where the window is.
        QTimer::singleShot(0, window, [this, window] { owner.centre(*window, placedSize(*window)); });
    }

    static Size placedSize(const QWidget& window)
    {
        const QWindow* handle = window.windowHandle();
        const QVariant placed = handle ? handle->property(kPlacedSize) : QVariant();
        const QSize size = placed.isValid() ? placed.toSize() : window.size();
        return {size.width(), size.height()};
    }

    // Rewrites the hints Qt has just written, while the server is grabbed
    // and the window manager cannot yet have read them.
    void askForCentreGravity(xcb_window_t window)
    {
        auto hints = readCardinals(c, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS);
        hints.resize(std::max(hints.size(), kHintsLength), 0);
        hints[0] |= kWinGravityFlag;
        hints[kHintsGravity] = kCenterGravity;
        check(c,
              xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                                          XCB_ATOM_WM_SIZE_HINTS, 32, static_cast<uint32_t>(hints.size()),
                                          hints.data()),
              "ChangeProperty WM_NORMAL_HINTS");
    }
};

Placement::Placement() : native_(std::make_unique<Native>(*this)) {}

Placement::~Placement() = default;

bool Placement::handles(const QWidget& window) const
{
    return native_->c && window.isWindow();
}

FrameExtents Placement::nativeFrame(const QWidget& window)
{
    const auto device = native_->frameOf(window);
    if (!device)
        return {};
    const QMargins m = scaled(*device, window.devicePixelRatioF());
    return {m.left(), m.right(), m.top(), m.bottom()};
}

void Placement::nativePlace(QWidget& window, Point outerTopLeft, Size client)
{
    // A frame not known yet counts as none, and the window manager is asked
    // to keep the window's centre when it maps the window.
    const auto device = native_->frameOf(window);
    const QMargins m = device ? scaled(*device, window.devicePixelRatioF()) : QMargins();
    // The native window exists by now, so Qt takes a geometry as the client
    // area's and the window manager keeps it there.
    window.setGeometry(outerTopLeft.x + m.left(), outerTopLeft.y + m.top(), client.width, client.height);
    QWindow* handle = window.windowHandle();
    if (!handle)
        return;
    handle->setProperty(kPlacedSize, QSize(client.width, client.height));
    handle->setProperty(kCentreWhenFramed, device ? QVariant() : QVariant(true));
    if (device || handle->isVisible())
        return;
    if (native_->showing == &window)
        native_->grab(); // placed by its own show handling, right before the map
    else
        handle->setProperty(kCentreOnShow, true);
}

void Placement::nativeShow(QWidget& window)
{
    QElapsedTimer clock;
    clock.start();
    Native& native = *native_;
    window.winId(); // creates the native window
    QWindow* handle = window.windowHandle();
    if (!handle || native.showing) {
        window.show();
        return;
    }
    // Ends after the grab below: the window manager hears of the map only then.
    struct Timed {
        xcb_connection_t* c;
        xcb_window_t id;
        bool mapping;
        const QElapsedTimer& clock;
        ThreadTimes before = mapping && lcShow().isDebugEnabled() ? threadTimes() : ThreadTimes{};
        ~Timed()
        {
            xcb_flush(c);
            if (mapping && lcShow().isDebugEnabled()) {
                const ThreadTimes after = threadTimes();
                qCDebug(lcShow, "window 0x%x: map requested %lld ms after show(), %lld ms of them running, "
                        "%lld ms ready to run", id, static_cast<long long>(clock.elapsed()),
                        (after.running - before.running) / 1000000, (after.queued - before.queued) / 1000000);
            }
        }
    } timed{native.c, static_cast<xcb_window_t>(window.winId()), !window.isVisible(), clock};
    // Qt writes WM_NORMAL_HINTS with a gravity of its own right before it
    // maps the window, with no point in between where ours could go. The
    // grab keeps the window manager from reading them until they say
    // CenterGravity; only this program's requests run meanwhile, and none of
    // them waits for another client. Without it the hints written after the
    // show race the window manager: KWin 5.27 under Xvfb still took them
    // 200 ms after the map, but 2 s after it had framed the worksheet by
    // Qt's own gravity, 20 px above the centre: the outcome would rest on how
    // long the window manager takes to manage a window. Window managers that
    // answer frame requests (openbox, xfwm4, mutter 43) never come here.
    struct Showing {
        Native& native;
        ~Showing()
        {
            native.showing = nullptr;
            native.ungrab();
        }
    } showing{native};
    native.showing = &window;
    if (handle->property(kCentreOnShow).toBool() && !handle->isVisible())
        native.grab();
    handle->setProperty(kCentreOnShow, QVariant());
    window.show();
    if (native.grabbed)
        native.askForCentreGravity(static_cast<xcb_window_t>(window.winId()));
}

void Placement::keepOffTaskbar(QWidget& window)
{
    if (native_->c)
        new TaskbarSkipper(window, native_->c, native_->atom);
}

} // namespace kousuan::platform
