#include "platform/placement_wm_x11.h"

#include "platform/xcb_x11.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace kousuan::platform::x11 {

namespace {

// Nothing on the GUI thread waits longer for a window manager.
constexpr std::chrono::milliseconds kPatience{50};

// WM_NORMAL_HINTS (ICCCM 4.1.2.3): 18 CARD32s, flags first, win_gravity last.
constexpr uint32_t kWinGravityFlag = 1u << 9;
constexpr std::size_t kHintsLength = 18;
constexpr std::size_t kHintsGravity = 17;
constexpr uint32_t kCenterGravity = 5;

} // namespace

WindowManager::WindowManager(xcb_connection_t* c) : c_(c)
{
    const auto a = internAtoms(c, {"_NET_FRAME_EXTENTS", "_NET_REQUEST_FRAME_EXTENTS", "_NET_SUPPORTING_WM_CHECK",
                                   "_NET_SUPPORTED", "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR",
                                   "_NET_WM_STATE_SKIP_PAGER"});
    atom_ = {a[0], a[1], a[2], a[3], a[4], a[5], a[6]};
}

WindowManager::~WindowManager()
{
    if (own_)
        xcb_disconnect(own_);
}

std::optional<QMargins> WindowManager::frame(xcb_window_t window) const
{
    return frame(c_, window);
}

std::optional<QMargins> WindowManager::frame(xcb_connection_t* c, xcb_window_t window) const
{
    const auto values = readCardinals(c, window, atom_.frameExtents, XCB_ATOM_CARDINAL);
    if (values.size() != 4)
        return std::nullopt;
    // _NET_FRAME_EXTENTS holds left, right, top, bottom.
    return QMargins(int(values[0]), int(values[2]), int(values[1]), int(values[3]));
}

xcb_window_t WindowManager::newFrameOf(const xcb_generic_event_t& event) const
{
    return newValueOf(event, atom_.frameExtents);
}

// EWMH's check window names itself; a window manager that died leaves the
// root property behind.
bool WindowManager::runs(xcb_window_t root) const
{
    const auto named = readCardinals(c_, root, atom_.supportingWmCheck, XCB_ATOM_WINDOW);
    if (named.size() != 1)
        return false;
    const auto self = readCardinals(c_, named[0], atom_.supportingWmCheck, XCB_ATOM_WINDOW);
    return self.size() == 1 && self[0] == named[0];
}

bool WindowManager::answersFrameRequests(xcb_window_t root) const
{
    const auto supported = readCardinals(c_, root, atom_.supported, XCB_ATOM_ATOM);
    return std::find(supported.begin(), supported.end(), atom_.requestFrameExtents) != supported.end();
}

// On the display Qt took from DISPLAY; none where it cannot be opened.
xcb_connection_t* WindowManager::ownConnection()
{
    if (!own_) {
        own_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(own_))
            qCDebug(lcX11, "no connection of its own to await the window manager");
    }
    if (xcb_connection_has_error(own_))
        return nullptr;
    // What came after the last wait is of no interest.
    while (xcb_generic_event_t* stale = xcb_poll_for_event(own_))
        std::free(stale);
    return own_;
}

// The answer is awaited on a connection of the program's own: Qt's event
// thread takes every event off Qt's connection as it comes, so none could be
// read from it here. It sleeps until an event comes.
std::optional<QMargins> WindowManager::askFrame(xcb_window_t window, xcb_window_t root)
{
    using Clock = std::chrono::steady_clock;
    const auto begun = Clock::now();
    xcb_connection_t* const w = ownConnection();
    const auto asked = Clock::now();
    const auto deadline = asked + kPatience;
    std::optional<QMargins> frame;
    auto answered = asked, woke = asked;
    if (w) {
        // The change is selected before the question goes out, so the answer
        // cannot come unseen; the GetProperty after the question catches a
        // frame the window manager had set before it.
        const uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
        const auto selected = xcb_change_window_attributes_checked(w, window, XCB_CW_EVENT_MASK, &propertyChanges);
        xcb_client_message_event_t question{};
        question.response_type = XCB_CLIENT_MESSAGE;
        question.format = 32;
        question.window = window;
        question.type = atom_.requestFrameExtents;
        const auto sent = xcb_send_event_checked(
            w, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&question));
        if (succeeded(xcb_request_check(w, sent), "SendEvent _NET_REQUEST_FRAME_EXTENTS")
            && succeeded(xcb_request_check(w, selected), "ChangeWindowAttributes")) {
            frame = this->frame(w, window);
            while (!frame) {
                bool changed = false;
                while (xcb_generic_event_t* event = xcb_poll_for_event(w)) {
                    changed = changed || newFrameOf(*event) == window;
                    std::free(event);
                }
                if (changed)
                    frame = this->frame(w, window);
                else if (!awaitInput(w, deadline, woke))
                    break;
            }
        }
        answered = Clock::now();
        const uint32_t none = 0;
        xcb_change_window_attributes(w, window, XCB_CW_EVENT_MASK, &none);
        xcb_flush(w);
    }
    // Logged: the wait from the question to the answer or the deadline; how
    // late past the deadline the system let the program run again, which is
    // the machine's share of that wait, not the program's; and the whole,
    // with opening the connection.
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const auto late = frame ? Clock::duration::zero() : std::max(woke - deadline, Clock::duration::zero());
    qCDebug(lcX11, "window 0x%x: frame %s; waited %.2f ms, woken %.2f ms past the deadline; %.2f ms in all", window,
            frame ? qPrintable(QStringLiteral("%1,%2,%3,%4")
                                   .arg(frame->left())
                                   .arg(frame->right())
                                   .arg(frame->top())
                                   .arg(frame->bottom()))
                  : "not given",
            ms(answered - asked), ms(late), ms(Clock::now() - begun));
    return frame;
}

// Called while the server is grabbed, right after Qt has written its own
// hints, so the window manager cannot yet have read them.
void WindowManager::askForCentreGravity(xcb_window_t window) const
{
    auto hints = readCardinals(c_, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS);
    hints.resize(std::max(hints.size(), kHintsLength), 0);
    hints[0] |= kWinGravityFlag;
    hints[kHintsGravity] = kCenterGravity;
    writeCardinals(c_, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, hints,
                   "ChangeProperty WM_NORMAL_HINTS");
}

void WindowManager::addSkipStates(xcb_window_t window) const
{
    auto states = readCardinals(c_, window, atom_.wmState, XCB_ATOM_ATOM);
    for (xcb_atom_t wanted : {atom_.skipTaskbar, atom_.skipPager}) {
        if (std::find(states.begin(), states.end(), wanted) == states.end())
            states.push_back(wanted);
    }
    writeCardinals(c_, window, atom_.wmState, XCB_ATOM_ATOM, states, "ChangeProperty _NET_WM_STATE");
}

} // namespace kousuan::platform::x11
