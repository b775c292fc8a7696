// A UI Automation client for the tests, listening the way a screen reader
// does: it hears focus changes and automation events from every program on
// the desktop and, when asked, walks a window's tree. It writes one line per
// thing heard, in UTF-8, each with the milliseconds since the client started:
//   <ms> ready
//   <ms> focus <control type> <name>
//   <ms> event <event> <control type> <name>
//   <ms> notification <control type> <name>: <text>  (where UIA has them)
//   <ms> tree <depth> <control type> <name>        (one per element of a walk)
//   <ms> walked <elements> <milliseconds> <longest> <title>  (the walk's end;
//        longest: the longest wait for one element's answers)
//   <ms> looked <milliseconds> <control type> <name>  (a window's own element)
//   <ms> place <left> <top> <right> <bottom> <control type> <name>
//        (one per element of a window, on the screen)
//   <ms> placed <elements> <milliseconds> cached|current <title>  (the places'
//        end; cached: read in one round trip)
//   <ms> nowindow <title>
//   <ms> note <text>                               (what it could not listen for)
// It reads commands, one a line, from its input: `walk <window title>`,
// `look <window title>` (the window's element alone, as a screen reader's
// first question), `places <window title>` (every element below the window
// with its place, as a sighted player's look at it) and `quit` (also at the
// input's end). Control types are UIA's numbers
// (UIA_ButtonControlTypeId is 50000); names keep their text, with line breaks
// as spaces.
//   uia_client.exe
#include <windows.h>

#include <ole2.h>
#include <uiautomation.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex outputLock;
LARGE_INTEGER started, frequency;

long long elapsedMs()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (now.QuadPart - started.QuadPart) * 1000 / frequency.QuadPart;
}

std::string utf8(const wchar_t* text, int length = -1)
{
    if (!text)
        return {};
    if (length < 0)
        length = static_cast<int>(wcslen(text));
    std::string out(WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    for (auto& c : out) {
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    }
    return out;
}

std::wstring wide(const std::string& text)
{
    std::wstring out(MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                        static_cast<int>(out.size()));
    return out;
}

void emit(const std::string& line)
{
    std::lock_guard<std::mutex> hold(outputLock);
    std::string text = std::to_string(elapsedMs()) + ' ' + line + '\n';
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

// "<control type> <name>" of an element.
std::string describe(IUIAutomationElement* element)
{
    CONTROLTYPEID type = 0;
    BSTR name = nullptr;
    if (FAILED(element->get_CurrentControlType(&type)))
        type = 0;
    std::string text = std::to_string(type) + ' ';
    if (SUCCEEDED(element->get_CurrentName(&name)) && name) {
        text += utf8(name, static_cast<int>(SysStringLen(name)));
        SysFreeString(name);
    }
    return text;
}

const char* eventName(EVENTID id)
{
    switch (id) {
    case UIA_Text_TextChangedEventId: return "TextChanged";
    case UIA_Window_WindowOpenedEventId: return "WindowOpened";
    case UIA_Window_WindowClosedEventId: return "WindowClosed";
    case UIA_MenuOpenedEventId: return "MenuOpened";
    case UIA_SystemAlertEventId: return "SystemAlert";
    case UIA_LiveRegionChangedEventId: return "LiveRegionChanged";
    case UIA_SelectionItem_ElementSelectedEventId: return "ElementSelected";
    case UIA_Invoke_InvokedEventId: return "Invoked";
    default: return "Other";
    }
}

// One object answers every kind of event; UIA calls it from its own threads.
class Listener : public IUIAutomationFocusChangedEventHandler,
                 public IUIAutomationEventHandler,
                 public IUIAutomationNotificationEventHandler {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override { return InterlockedDecrement(&refs_); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IUIAutomationFocusChangedEventHandler)
            *out = static_cast<IUIAutomationFocusChangedEventHandler*>(this);
        else if (iid == IID_IUIAutomationEventHandler)
            *out = static_cast<IUIAutomationEventHandler*>(this);
        else if (iid == IID_IUIAutomationNotificationEventHandler)
            *out = static_cast<IUIAutomationNotificationEventHandler*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE HandleFocusChangedEvent(IUIAutomationElement* sender) override
    {
        emit("focus " + describe(sender));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE HandleAutomationEvent(IUIAutomationElement* sender, EVENTID id) override
    {
        emit(std::string("event ") + eventName(id) + ' ' + describe(sender));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE HandleNotificationEvent(IUIAutomationElement* sender, NotificationKind,
                                                      NotificationProcessing, BSTR text, BSTR) override
    {
        emit("notification " + describe(sender) + ": " + utf8(text, text ? static_cast<int>(SysStringLen(text)) : 0));
        return S_OK;
    }

private:
    LONG refs_ = 1; // lives as long as the program
};

// Depth first, with the walker that sees every element. Each element's
// answers (name, control type, the way on) are timed: a screen reader asks
// one element at a time, so the longest of these is what it waits at worst.
struct Walk {
    IUIAutomationTreeWalker* walker;
    int count = 0;
    long long longest = 0;

    void visit(IUIAutomationElement* element, int depth, long long asked)
    {
        const std::string line = "tree " + std::to_string(depth) + ' ' + describe(element);
        IUIAutomationElement* child = nullptr;
        walker->GetFirstChildElement(element, &child);
        note(asked);
        emit(line);
        ++count;
        while (child) {
            long long next = elapsedMs();
            IUIAutomationElement* sibling = nullptr;
            visit(child, depth + 1, next);
            next = elapsedMs();
            walker->GetNextSiblingElement(child, &sibling);
            child->Release();
            child = sibling;
            if (child)
                note(next);
        }
    }
    void note(long long asked)
    {
        const long long took = elapsedMs() - asked;
        if (took > longest)
            longest = took;
    }
};

IUIAutomationElement* windowElement(IUIAutomation* automation, const std::string& title)
{
    HWND window = FindWindowW(nullptr, wide(title).c_str());
    IUIAutomationElement* element = nullptr;
    if (!window || FAILED(automation->ElementFromHandle(window, &element)) || !element) {
        emit("nowindow " + title);
        return nullptr;
    }
    return element;
}

void walkWindow(IUIAutomation* automation, IUIAutomationTreeWalker* walker, const std::string& title)
{
    const long long begun = elapsedMs();
    IUIAutomationElement* element = windowElement(automation, title);
    if (!element)
        return;
    Walk walk{walker};
    walk.visit(element, 0, begun);
    element->Release();
    emit("walked " + std::to_string(walk.count) + ' ' + std::to_string(elapsedMs() - begun) + ' '
         + std::to_string(walk.longest) + ' ' + title);
}

void lookAt(IUIAutomation* automation, const std::string& title)
{
    const long long begun = elapsedMs();
    if (IUIAutomationElement* element = windowElement(automation, title)) {
        const std::string what = describe(element);
        emit("looked " + std::to_string(elapsedMs() - begun) + ' ' + what);
        element->Release();
    }
}

// A sighted player's look: every element's name, type and place. They come
// in one round trip through a cache request where UIA takes one (with the
// current values, each is three round trips to the program per element).
void placesIn(IUIAutomation* automation, IUIAutomationCondition* all, const std::string& title)
{
    const long long begun = elapsedMs();
    IUIAutomationElement* window = windowElement(automation, title);
    if (!window)
        return;
    IUIAutomationCacheRequest* request = nullptr;
    bool cached = SUCCEEDED(automation->CreateCacheRequest(&request)) && request
        && SUCCEEDED(request->AddProperty(UIA_NamePropertyId))
        && SUCCEEDED(request->AddProperty(UIA_ControlTypePropertyId))
        && SUCCEEDED(request->AddProperty(UIA_BoundingRectanglePropertyId));
    IUIAutomationElementArray* found = nullptr;
    if (cached && (FAILED(window->FindAllBuildCache(TreeScope_Descendants, all, request, &found)) || !found))
        cached = false;
    if (!cached && (FAILED(window->FindAll(TreeScope_Descendants, all, &found)) || !found))
        found = nullptr;
    int length = 0;
    if (found)
        found->get_Length(&length);
    for (int i = 0; i < length; ++i) {
        IUIAutomationElement* element = nullptr;
        if (FAILED(found->GetElement(i, &element)) || !element)
            continue;
        RECT place{};
        std::string what;
        if (cached) {
            CONTROLTYPEID type = 0;
            BSTR name = nullptr;
            element->get_CachedBoundingRectangle(&place);
            if (FAILED(element->get_CachedControlType(&type)))
                type = 0;
            what = std::to_string(type) + ' ';
            if (SUCCEEDED(element->get_CachedName(&name)) && name) {
                what += utf8(name, static_cast<int>(SysStringLen(name)));
                SysFreeString(name);
            }
        } else {
            element->get_CurrentBoundingRectangle(&place);
            what = describe(element);
        }
        emit("place " + std::to_string(place.left) + ' ' + std::to_string(place.top) + ' '
             + std::to_string(place.right) + ' ' + std::to_string(place.bottom) + ' ' + what);
        element->Release();
    }
    if (found)
        found->Release();
    if (request)
        request->Release();
    window->Release();
    emit("placed " + std::to_string(length) + ' ' + std::to_string(elapsedMs() - begun) + ' '
         + (cached ? "cached " : "current ") + title);
}

} // namespace

int main()
{
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&started);
    // Event handlers are called on UIA's threads; this one only reads input.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 2;
    IUIAutomation* automation = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER, IID_IUIAutomation,
                                  reinterpret_cast<void**>(&automation));
    if (FAILED(hr)) {
        fprintf(stderr, "no UI Automation client here (0x%08lx)\n", static_cast<unsigned long>(hr));
        return 3;
    }
    IUIAutomationCondition* all = nullptr;
    IUIAutomationTreeWalker* walker = nullptr;
    IUIAutomationElement* desktop = nullptr;
    if (FAILED(automation->CreateTrueCondition(&all)) || FAILED(automation->CreateTreeWalker(all, &walker))
        || FAILED(automation->GetRootElement(&desktop)))
        return 3;

    static Listener listener;
    hr = automation->AddFocusChangedEventHandler(nullptr, &listener);
    if (FAILED(hr)) {
        fprintf(stderr, "cannot listen for focus changes (0x%08lx)\n", static_cast<unsigned long>(hr));
        return 3;
    }
    for (EVENTID id : {UIA_Text_TextChangedEventId, UIA_Window_WindowOpenedEventId, UIA_Window_WindowClosedEventId,
                       UIA_MenuOpenedEventId, UIA_SystemAlertEventId, UIA_LiveRegionChangedEventId}) {
        hr = automation->AddAutomationEventHandler(id, desktop, TreeScope_Subtree, nullptr, &listener);
        if (FAILED(hr))
            emit(std::string("note cannot listen for ") + eventName(id) + " events ("
                 + std::to_string(static_cast<unsigned long>(hr)) + ')');
    }
    // Notification events came with Windows 10 1709; Wine 10 has no IUIAutomation5.
    IUIAutomation5* automation5 = nullptr;
    if (SUCCEEDED(automation->QueryInterface(IID_IUIAutomation5, reinterpret_cast<void**>(&automation5)))
        && automation5) {
        hr = automation5->AddNotificationEventHandler(desktop, TreeScope_Subtree, nullptr, &listener);
        if (FAILED(hr))
            emit("note cannot listen for notification events (" + std::to_string(static_cast<unsigned long>(hr))
                 + ')');
        automation5->Release();
    } else {
        emit("note no notification events here (no IUIAutomation5)");
    }
    emit("ready");

    char line[1024];
    while (fgets(line, sizeof line, stdin)) {
        std::string command(line);
        while (!command.empty() && (command.back() == '\n' || command.back() == '\r'))
            command.pop_back();
        if (command == "quit")
            break;
        if (command.rfind("walk ", 0) == 0)
            walkWindow(automation, walker, command.substr(5));
        else if (command.rfind("look ", 0) == 0)
            lookAt(automation, command.substr(5));
        else if (command.rfind("places ", 0) == 0)
            placesIn(automation, all, command.substr(7));
    }
    automation->RemoveAllEventHandlers();
    walker->Release();
    all->Release();
    desktop->Release();
    automation->Release();
    CoUninitialize();
    return 0;
}
