// A program that uses nothing of the engine: it starts threads that signal an event as their
// last step and return, as the engine's threads do, waits for the events only, and returns from
// main while the threads may still be on their way out. Run many times under Wine, it shows
// whether a process that ends while its threads end can fault on its own.
//
//     thread-exit-race MODE [THREADS]
//
// MODE: "beginthread" (_beginthread, the handle closed by the C runtime), "beginthreadex"
// (_beginthreadex, the handle closed after the event), or "joined" (_beginthreadex, and main
// waits for each thread's handle before it returns). Exit status 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <process.h>
#include <windows.h>

namespace {

HANDLE g_ended[16];

void Work(int index) {
    // A little of what the engine's threads do before they end: a heap block, a lock, a wait.
    char* block = static_cast<char*>(std::malloc(4096));
    if (block != nullptr) std::memset(block, index, 4096);
    Sleep(1);
    std::free(block);
    SetEvent(g_ended[index]);
}

void __cdecl PlainStart(void* argument) {
    Work(static_cast<int>(reinterpret_cast<intptr_t>(argument)));
}

unsigned __stdcall ExStart(void* argument) {
    Work(static_cast<int>(reinterpret_cast<intptr_t>(argument)));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "beginthread";
    int threads = argc > 2 ? std::atoi(argv[2]) : 4;
    if (threads < 1 || threads > 16) threads = 4;
    HANDLE handles[16] = {};
    for (int i = 0; i < threads; ++i) {
        g_ended[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        void* argument = reinterpret_cast<void*>(static_cast<intptr_t>(i));
        if (std::strcmp(mode, "beginthread") == 0) {
            _beginthread(PlainStart, 0, argument);
        } else {
            handles[i] = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ExStart, argument, 0, nullptr));
        }
    }
    WaitForMultipleObjects(static_cast<DWORD>(threads), g_ended, TRUE, INFINITE);
    for (int i = 0; i < threads; ++i) {
        if (handles[i] == nullptr) continue;
        if (std::strcmp(mode, "joined") == 0) WaitForSingleObject(handles[i], INFINITE);
        CloseHandle(handles[i]);
    }
    return 0;
}
