// MessageBoxA: the screen's own message box where it has one; otherwise the text on standard
// error, and for a retry/cancel box an answer read from the terminal when there is one.
#include <unistd.h>
#include <cstdio>

#include "platform/screens/ScreenBackend.h"
#include "platform/win32.h"

#ifndef _WIN32

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    const char* shownText = text ? text : "";
    const char* shownCaption = caption ? caption : "Error";
    const int answer = VvScreenMessageBox(owner, shownText, shownCaption, type);
    if (answer >= 0) return answer;

    std::fprintf(stderr, "%s: %s\n", shownCaption, shownText);
    if ((type & 0xFu) != MB_RETRYCANCEL) return IDOK;
    // Without a terminal nobody can answer: the box is cancelled.
    if (!isatty(STDIN_FILENO)) return IDCANCEL;
    std::fprintf(stderr, "Retry or cancel? [r/c] ");
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) return IDCANCEL;
    return (line[0] == 'r' || line[0] == 'R') ? IDRETRY : IDCANCEL;
}

#endif  // _WIN32
