/* Asks the window with the given title for its UI Automation root provider,
 * as a screen reader's UI Automation client does first (WM_GETOBJECT with
 * UiaRootObjectId). Prints the answer; exit code 0 when the window gave a
 * provider, 1 when it gave none, 2 when there is no such window, 3 when it
 * did not answer. */
#include <windows.h>

#include <stdio.h>

#define UIA_ROOT_OBJECT_ID (-25)

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    HWND window = FindWindowW(NULL, argv[1]);
    if (!window) {
        puts("no such window");
        return 2;
    }
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, WM_GETOBJECT, 0, (LPARAM)UIA_ROOT_OBJECT_ID, SMTO_ABORTIFHUNG, 10000,
                             &answer)) {
        puts("no answer");
        return 3;
    }
    printf("provider %s (%#llx)\n", answer ? "given" : "none", (unsigned long long)answer);
    return answer ? 0 : 1;
}
