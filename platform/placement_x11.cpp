// Placement under an X11 window manager. All requests go over Qt's own X
// connection and are checked (xcb_x11.h); what is asked of the window
// manager and told it is placement_wm_x11.cpp's, and this file decides when.
//
// The frame a window manager draws is known once it has set
// _NET_FRAME_EXTENTS on the window; from then on X events keep it up to
// date, so reading it costs no round trip. Before a window is first shown
// there are two standard ways to get it right:
//  - a window manager that lists _NET_REQUEST_FRAME_EXTENTS is asked, and
//    waited for a short while; one that does not answer in time is not
//    asked again in this process;
//  - otherwise the window is placed by its client size and shown with
//    CenterGravity in WM_NORMAL_HINTS: the window manager then keeps the
//    centre of the window where it was put, frame and all, so a window
//    centred by its client size ends up centred by its outer size.
// Without a window manager there is no frame.
#include "platform/placement.h"
#include "platform/placement_wm_x11.h"
#include "platform/xcb_x11.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMargins>
#include <QObject>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <optional>
#include <unordered_map>

// QT_LOGGING_RULES="kousuan.show.debug=true" shows how long each show took
// the program up to its map request, and how much of that it ran and spent
// waiting for a processor.
Q_LOGGING_CATEGORY(lcShow, "kousuan.show", QtWarningMsg)

namespace kousuan::platform {

namespace {

// How long after a window was centred at its map the window manager's first
// word on where it put it still counts.
constexpr qint64 kPlacedWithinMs = 1000;

// What the program knows of one top-level window, for as long as its QWindow
// lives.
struct WindowState {
    // The frame in device pixels, once known.
    std::optional<QMargins> frame;
    // The window manager gives the frame only when it maps the window.
    bool frameUnknown = false;
    // Placed by its client size before it was shown, so its show asks the
    // window manager to keep its centre.
    bool centreOnShow = false;
    // Placed by its client size, so centred again once its frame is known.
    bool centreWhenFramed = false;
    bool mapped = false;
    // When it was centred at its map (QElapsedTimer's reference), until the
    // window manager's first word on where it put it (a synthetic
    // ConfigureNotify) or kPlacedWithinMs.
    std::optional<qint64> centredAtMap;
    // The client size the program last put it at. Until the window manager
    // has handled that, the server may still report the size from before (a
    // message box's native window is made at 640x480, then sized), and Qt
    // takes it as the window's size for a while: the centring that follows
    // the window manager's answers goes by the size the program gave.
    std::optional<QSize> placedSize;
};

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
    TaskbarSkipper(QWidget& window, const x11::WindowManager& wm) : QObject(&window), wm_(wm)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !event->spontaneous())
            wm_.addSkipStates(static_cast<xcb_window_t>(static_cast<QWidget*>(watched)->winId()));
        return false;
    }

private:
    const x11::WindowManager& wm_; // the Placement's, which outlives the windows
};

} // namespace

struct Placement::Native : QAbstractNativeEventFilter {
    Placement& owner;
    xcb_connection_t* c = nullptr; // Qt's, or none off X11
    std::optional<x11::WindowManager> wm;
    // Whether the window manager answers frame requests in time; once it has
    // not, no window waits for it again.
    bool silent = false;
    // The window show() is showing, and whether it holds the server for it.
    const QWidget* showing = nullptr;
    bool grabbed = false;
    std::unordered_map<const QWindow*, WindowState> windows;
    // The context of the connections that drop a window's state with its
    // QWindow, so that they end with this.
    QObject lifetime;

    explicit Native(Placement& placement) : owner(placement), c(x11::qtConnection())
    {
        if (!c)
            return;
        wm.emplace(c);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~Native() override
    {
        if (c && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    WindowState& stateOf(const QWindow& handle)
    {
        const auto [at, added] = windows.try_emplace(&handle);
        if (added)
            QObject::connect(&handle, &QObject::destroyed, &lifetime, [this, key = &handle] { windows.erase(key); });
        return at->second;
    }

    // Nothing for a window the program has neither asked about nor placed.
    WindowState* knownStateOf(const QWindow& handle)
    {
        const auto at = windows.find(&handle);
        return at == windows.end() ? nullptr : &at->second;
    }

    static void remember(WindowState& state, const QMargins& frame)
    {
        state.frame = frame;
        state.frameUnknown = false;
    }

    void grab()
    {
        if (!grabbed)
            x11::check(c, xcb_grab_server_checked(c), "GrabServer");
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

    // The frame in device pixels; nothing while it is not known.
    std::optional<QMargins> frameOf(const QWidget& window)
    {
        const auto id = static_cast<xcb_window_t>(window.winId()); // creates the native window
        QWindow* handle = window.windowHandle();
        if (!handle)
            return QMargins();
        WindowState& state = stateOf(*handle);
        if (state.frame)
            return state.frame;
        if (state.frameUnknown)
            return std::nullopt; // until the window manager sets it: see framed()

        // The first question about this window.
        if (const auto frame = wm->frame(id)) {
            remember(state, *frame);
            return frame;
        }
        const xcb_window_t root = x11::rootOf(c, id);
        if (root == XCB_WINDOW_NONE || !wm->runs(root)) {
            remember(state, QMargins()); // no window manager, no frame
            return QMargins();
        }
        if (!silent && wm->answersFrameRequests(root)) {
            const auto frame = wm->askFrame(id, root);
            // An empty frame before the map (mutter 48 answers so) is no
            // knowledge, but no reason to stop asking either.
            if (frame && !frame->isNull()) {
                remember(state, *frame);
                return frame;
            }
            silent = !frame;
        }
        state.frameUnknown = true;
        return std::nullopt;
    }

    QWindow* topLevel(xcb_window_t id) const
    {
        for (QWindow* handle : QGuiApplication::topLevelWindows()) {
            if (handle->handle() && static_cast<xcb_window_t>(handle->winId()) == id)
                return handle;
        }
        return nullptr;
    }

    // Keeps each window's frame as the window manager sets it, and centres a
    // window put by its client size once the window manager has mapped it.
    // Qt selects property changes and structure events on its top-level
    // windows. Events about a window sent to its parent are not the window's
    // own (event != window).
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto& event = *static_cast<const xcb_generic_event_t*>(message);
        switch (x11::typeOf(event)) {
        case XCB_PROPERTY_NOTIFY: {
            const xcb_window_t id = wm->newFrameOf(event);
            if (id == XCB_WINDOW_NONE)
                break;
            if (QWindow* handle = topLevel(id))
                framed(*handle, id);
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto& map = reinterpret_cast<const xcb_map_notify_event_t&>(event);
            if (map.window != map.event)
                break;
            if (QWindow* handle = topLevel(map.window))
                mapped(*handle, map.window);
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            // Only the window manager's synthetic one gives the client area's
            // place on the screen.
            const auto& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            if (!x11::sentByClient(event) || configure.window != configure.event)
                break;
            if (QWindow* handle = topLevel(configure.window))
                placed(*handle, configure.window, QPoint(configure.x, configure.y));
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto& unmap = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
            if (unmap.window != unmap.event)
                break;
            if (QWindow* handle = topLevel(unmap.window))
                unmapped(*handle);
            break;
        }
        default:
            break;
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
        const auto frame = wm->frame(id);
        // An empty frame given before the map is no knowledge (see frameOf).
        if (!frame || (frame->isNull() && !handle.isVisible()))
            return;
        WindowState& state = stateOf(handle);
        remember(state, *frame);
        const bool centring = !frame->isNull() && state.centreWhenFramed;
        qCDebug(lcX11, "window 0x%x: frame set to %d,%d,%d,%d%s", id, frame->left(), frame->right(), frame->top(),
                frame->bottom(), centring ? "; centred again" : "");
        if (centring)
            centreAgain(handle, id, state.mapped);
    }

    void mapped(QWindow& handle, xcb_window_t id)
    {
        WindowState& state = stateOf(handle);
        state.mapped = true;
        if (!state.centreWhenFramed || !state.frame || state.frame->isNull())
            return;
        qCDebug(lcX11, "window 0x%x: mapped; centred again", id);
        centreAgain(handle, id, true);
    }

    void unmapped(QWindow& handle)
    {
        if (WindowState* state = knownStateOf(handle))
            state->mapped = false;
    }

    void centreAgain(QWindow& handle, xcb_window_t id, bool last)
    {
        if (QWidget* window = QWidget::find(id))
            owner.centre(*window, placedSize(*window)); // by a known frame, which ends the centring
        if (!last) {
            stateOf(handle).centreWhenFramed = true;
            return;
        }
        // A window manager may still place the window by its own rule after
        // the map (xfwm4 may, when it was slow to answer): its first word on
        // where it put the window is looked at.
        QElapsedTimer since;
        since.start();
        stateOf(handle).centredAtMap = since.msecsSinceReference();
    }

    void placed(QWindow& handle, xcb_window_t id, QPoint where)
    {
        WindowState* state = knownStateOf(handle);
        if (!state || !state->centredAtMap)
            return;
        const qint64 centred = *state->centredAtMap;
        state->centredAtMap.reset();
        QElapsedTimer now;
        now.start();
        QWidget* window = QWidget::find(id);
        const QPoint at = where / handle.devicePixelRatio();
        if (!window || now.msecsSinceReference() - centred > kPlacedWithinMs || at == window->geometry().topLeft())
            return;
        qCDebug(lcX11, "window 0x%x: put at %d,%d after the map; centred again", id, at.x(), at.y());
        // Once Qt has read the same event and knows where the window is.
        QTimer::singleShot(0, window, [this, window] { owner.centre(*window, placedSize(*window)); });
    }

    Size placedSize(const QWidget& window)
    {
        const QWindow* handle = window.windowHandle();
        const WindowState* state = handle ? knownStateOf(*handle) : nullptr;
        const QSize size = state && state->placedSize ? *state->placedSize : window.size();
        return {size.width(), size.height()};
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
    WindowState& state = native_->stateOf(*handle);
    state.placedSize = QSize(client.width, client.height);
    state.centreWhenFramed = !device;
    if (device || handle->isVisible())
        return;
    if (native_->showing == &window)
        native_->grab(); // placed by its own show handling, right before the map
    else
        state.centreOnShow = true;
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
    // show would race the window manager, and where the window lands would
    // rest on how long the window manager takes to manage it. Window managers
    // that answer frame requests never come here.
    struct Showing {
        Native& native;
        ~Showing()
        {
            native.showing = nullptr;
            native.ungrab();
        }
    } showing{native};
    native.showing = &window;
    WindowState& state = native.stateOf(*handle);
    if (state.centreOnShow && !handle->isVisible())
        native.grab();
    state.centreOnShow = false;
    window.show();
    if (native.grabbed)
        native.wm->askForCentreGravity(static_cast<xcb_window_t>(window.winId()));
}

void Placement::keepOffTaskbar(QWidget& window)
{
    if (native_->c)
        new TaskbarSkipper(window, *native_->wm);
}

} // namespace kousuan::platform
