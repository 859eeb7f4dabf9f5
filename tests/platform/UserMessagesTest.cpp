// Message queues of the user-interface calls: order and filters, the quit request, queues per
// thread, sending across threads, input injected as if from the screen, and message boxes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/screens/Screen.h"
#include "platform/win32.h"

namespace {

// Puts messages into queues by posting, sending or injecting them, then fetches them with
// PeekMessageA and checks their order, filtering and thread. The fixture selects the Null screen,
// makes a window on the test's thread and empties that thread's queue before the test body runs.
// The tests that cross threads make a further window on a thread of their own and pass its handle
// back through an atomic. Proc doubles wParam for WM_USER + 1 and notes the mark of the thread it
// runs on, which shows where a sent message was handled.
HINSTANCE Instance() {
    return GetModuleHandleA(nullptr);
}

// Atomic because Proc may write it on another thread while the test's thread reads it.
std::atomic<int> gSentOnThread{0};
// Every thread has its own copy, starting at 0, so the value Proc stores identifies the thread
// that called it.
thread_local int tThreadMark = 0;

LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 1) {
        gSentOnThread = tThreadMark;
        return static_cast<LRESULT>(wParam * 2);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class UserMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(VvSelectScreen(VvScreen::Null));
        WNDCLASSEXA c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = Proc;
        c.hInstance = Instance();
        c.lpszClassName = "MessagesClass";
        RegisterClassExA(&c);
        window = Make();
        // A message left over from creating the window would otherwise be the first one a test
        // peeks.
        MSG drain;
        while (PeekMessageA(&drain, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // The queue belongs to the thread, not to the window, so leftovers would reach the next test
    // on this thread. The window goes before the class, because a class that still has windows
    // cannot be unregistered.
    void TearDown() override {
        if (window) DestroyWindow(window);
        MSG drain;
        while (PeekMessageA(&drain, nullptr, 0, 0, PM_REMOVE)) {
        }
        UnregisterClassA("MessagesClass", Instance());
    }
    static HWND Make() {
        return CreateWindowExA(0, "MessagesClass", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, Instance(),
                               nullptr);
    }
    HWND window = nullptr;
};

TEST_F(UserMessagesTest, PostedMessagesComeBackInOrderThroughTheFilters) {
    HWND second = Make();
    ASSERT_TRUE(PostMessageA(window, WM_USER + 5, 1, 0));
    ASSERT_TRUE(PostMessageA(second, WM_USER + 6, 2, 0));
    ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 7, 3, 0));  // a thread message
    ASSERT_TRUE(PostMessageA(window, WM_USER + 8, 4, 0));
    MSG m{};
    // PM_NOREMOVE leaves message 2 queued, which is why it turns up again in rest below.
    ASSERT_TRUE(PeekMessageA(&m, second, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 2u);
    // The handle value -1 selects messages posted to no window, so 3 is taken ahead of the older 1
    // and 2.
    ASSERT_TRUE(PeekMessageA(&m, reinterpret_cast<HWND>(static_cast<intptr_t>(-1)), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(m.hwnd, nullptr);
    // Equal lower and upper bounds let a single message number through.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 8, WM_USER + 8, PM_REMOVE));
    EXPECT_EQ(m.wParam, 4u);
    std::vector<WPARAM> rest;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) rest.push_back(m.wParam);
    EXPECT_EQ(rest, (std::vector<WPARAM>{1, 2}));
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x777)), WM_USER, 0, 0));
    DestroyWindow(second);
}

TEST_F(UserMessagesTest, QuitComesLastOnceAndOnlyToAThreadWideFilter) {
    // The quit request is made first, yet the posted WM_USER must come out before it.
    PostQuitMessage(3);
    ASSERT_TRUE(PostMessageA(window, WM_USER, 0, 0));
    MSG m{};
    EXPECT_FALSE(PeekMessageA(&m, window, WM_QUIT, WM_QUIT, PM_REMOVE));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER);
    EXPECT_FALSE(PeekMessageA(&m, window, 0, 0, PM_REMOVE));  // WM_QUIT belongs to no window
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    // Fetching WM_QUIT uses the request up, so it is not reported a second time.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(UserMessagesTest, AWindowsMessagesGoToTheQueueOfTheThreadThatMadeIt) {
    std::atomic<HWND> theirs{nullptr};
    std::atomic<bool> posted{false};
    std::atomic<bool> seenThere{false};
    std::thread owner([&] {
        // Storing the handle releases the waiting test thread. The owner then stays alive until
        // posted is set, since its window would vanish with it.
        theirs = Make();
        while (!posted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        MSG m{};
        seenThere = PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE) && m.message == WM_USER + 2;
        // The thread ends with its window still alive: the window goes with it.
    });
    while (!theirs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(PostMessageA(theirs, WM_USER + 2, 0, 0));
    MSG m{};
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    posted = true;
    owner.join();
    EXPECT_TRUE(seenThere);
    RECT r;
    EXPECT_FALSE(GetClientRect(theirs, &r));
    EXPECT_FALSE(PostMessageA(theirs, WM_USER, 0, 0));
}

TEST_F(UserMessagesTest, SendingToAnotherThreadsWindowRunsItThereAndWaitsForTheAnswer) {
    std::atomic<HWND> theirs{nullptr};
    std::atomic<bool> stop{false};
    std::thread owner([&] {
        // Set before the handle is published, so a message sent to this window cannot find the
        // mark still 0.
        tThreadMark = 2;
        theirs = Make();
        MSG m{};
        // SendMessageA blocks its caller until this thread looks at its queue, so the loop has to
        // keep peeking until stop is set.
        while (!stop) {
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        DestroyWindow(theirs);
    });
    while (!theirs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    tThreadMark = 1;
    EXPECT_EQ(SendMessageA(theirs, WM_USER + 1, 21, 0), 42);
    EXPECT_EQ(gSentOnThread, 2);
    EXPECT_EQ(SendMessageA(window, WM_USER + 1, 5, 0), 10);  // own window: called at once
    EXPECT_EQ(gSentOnThread, 1);
    stop = true;
    owner.join();
    EXPECT_EQ(SendMessageA(theirs, WM_USER + 1, 1, 0), 0);  // gone: no wait
}

TEST_F(UserMessagesTest, InjectedKeysAndCloseArriveAsTheScreenWouldSendThem) {
    ASSERT_TRUE(VvInjectKey(window, VK_ESCAPE, true));
    ASSERT_TRUE(VvInjectKey(window, 'Q', false));
    ASSERT_TRUE(VvInjectClose(window));
    MSG m{};
    ASSERT_TRUE(PeekMessageA(&m, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_KEYDOWN);
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(VK_ESCAPE));
    // The low 16 bits of lParam hold the repeat count: one press.
    EXPECT_EQ(m.lParam & 0xFFFF, 1);
    ASSERT_TRUE(PeekMessageA(&m, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_KEYUP);
    EXPECT_EQ(m.wParam, static_cast<WPARAM>('Q'));
    // Bits 30 and 31 tell a release from a first press; the check is met if either is set.
    EXPECT_NE(static_cast<uint32_t>(m.lParam) & 0xC0000000u, 0u);
    ASSERT_TRUE(PeekMessageA(&m, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_CLOSE);
    DispatchMessageA(&m);  // the default procedure destroys the window
    RECT r;
    EXPECT_FALSE(GetClientRect(window, &r));
    EXPECT_FALSE(VvInjectClose(window));
    // Already destroyed through WM_CLOSE, so TearDown must not destroy it again.
    window = nullptr;
}

TEST_F(UserMessagesTest, CallWindowProcCallsTheGivenProcedureNotTheWindows) {
    // The unary plus below turns this captureless lambda into a plain function pointer, which the
    // cast needs.
    auto other = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 5; };
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+other));
    MSG m{};
    m.hwnd = window;
    m.message = WM_USER + 1;
    m.wParam = 4;
    EXPECT_EQ(DispatchMessageA(&m), 5);  // dispatch goes to the subclass
    // Naming Proc bypasses the subclass: 4 * 2 gives 8, where the subclass would have answered 5.
    EXPECT_EQ(CallWindowProcA(Proc, window, WM_USER + 1, 4, 0), 8);
    EXPECT_EQ(CallWindowProcA(nullptr, window, WM_USER + 1, 4, 0), 0);
}

TEST_F(UserMessagesTest, AMessageBoxWithoutAScreenOrTerminalIsCancelled) {
    if (isatty(STDIN_FILENO))
        GTEST_SKIP() << "standard input is a terminal: the box would wait for an answer";
    // A box nobody can answer reports Cancel if it has that button; one with just OK reports OK.
    EXPECT_EQ(MessageBoxA(nullptr, "retry?", "Test", MB_RETRYCANCEL | MB_ICONERROR), IDCANCEL);
    EXPECT_EQ(MessageBoxA(nullptr, "note", "Test", MB_OK), IDOK);
}

}  // namespace
