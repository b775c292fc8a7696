// UI Automation. Qt 6.4's Windows plugin raises focus changes, which Narrator
// and NVDA read at once, name first, cutting short what they were saying:
// the game's route stays the focus. A focused pane (UIA's Pane control type)
// is read by its name alone, where a group (Qt's Client role) would add the
// word "group". The two channels take turns (speech_focus.cpp), so that each
// phrase is a real focus change to another element: the plugin raises a
// name change only for combo boxes, and a screen reader takes a second focus
// event for the element it already has as nothing new (NVDA drops it). A
// client reads the name when it handles the event, not when it is raised, so
// a phrase stays readable until the channel speaks again, two phrases later.
// The plugin raises nothing when an object is shown, so the worksheet's
// announcements go out as UIA notification events (Windows 10 1709 and
// later), which Narrator and NVDA speak as they are, wherever the focus is.
// Each phrase takes one route only, so nothing is said twice: the game's
// channels take the focus and raise no notification. Older Windows and Wine
// (whose UIA delivers no notification events to clients) lack them: there
// the worksheet's phrases stay unspoken, and its fields still say their
// grades. The functions are looked up at run time, as Qt does, so the
// program starts on every Windows.
#include "platform/speech_platform.h"

#include <QWidget>

#include <windows.h>

#include <oleauto.h>
#include <unknwn.h>

namespace kousuan::platform {

namespace {

// UIAutomationCore's enumerations, as Windows' uiautomationcoreapi.h has them.
constexpr int kNotificationKindActionCompleted = 2;
constexpr int kNotificationProcessingImportantMostRecent = 1;

using HostProviderFromHwnd = HRESULT(WINAPI*)(HWND, IUnknown**);
using RaiseNotificationEvent = HRESULT(WINAPI*)(IUnknown*, int, int, BSTR, BSTR);
using ClientsAreListening = BOOL(WINAPI*)();

struct Uia {
    HostProviderFromHwnd hostProvider = nullptr;
    RaiseNotificationEvent raiseNotification = nullptr;
    ClientsAreListening listening = nullptr;

    Uia()
    {
        HMODULE core = LoadLibraryW(L"UIAutomationCore.dll");
        if (!core)
            return;
        hostProvider = reinterpret_cast<HostProviderFromHwnd>(
            reinterpret_cast<void*>(GetProcAddress(core, "UiaHostProviderFromHwnd")));
        raiseNotification = reinterpret_cast<RaiseNotificationEvent>(
            reinterpret_cast<void*>(GetProcAddress(core, "UiaRaiseNotificationEvent")));
        listening = reinterpret_cast<ClientsAreListening>(
            reinterpret_cast<void*>(GetProcAddress(core, "UiaClientsAreListening")));
    }
    bool usable() const { return hostProvider && raiseNotification && listening; }
};

} // namespace

QAccessible::Role focusChannelRole()
{
    return QAccessible::Pane;
}

void notifyScreenReaders(QWidget& channel, const QString& text)
{
    static const Uia uia;
    if (!uia.usable() || !uia.listening())
        return;
    // Raised on the window's element: the notification carries its own text.
    IUnknown* provider = nullptr;
    const auto window = reinterpret_cast<HWND>(channel.window()->winId());
    if (FAILED(uia.hostProvider(window, &provider)) || !provider)
        return;
    BSTR display = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()), static_cast<UINT>(text.size()));
    BSTR activity = SysAllocString(L"kousuan.speech");
    // A newer announcement replaces one not yet spoken.
    uia.raiseNotification(provider, kNotificationKindActionCompleted, kNotificationProcessingImportantMostRecent,
                          display, activity);
    SysFreeString(activity);
    SysFreeString(display);
    provider->Release();
}

} // namespace kousuan::platform
