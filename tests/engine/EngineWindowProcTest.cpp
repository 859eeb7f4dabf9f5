// The engine window's procedure: what each message does with and without a player in the
// window's user data.
#include <gtest/gtest.h>

#include "engine/MoviePlayer.h"
#include "platform/screens/Screen.h"
#include "tests/engine/PlayerInternals.h"

namespace {

// Empties the calling thread's whole queue instead of stopping at the first WM_QUIT, so nothing is
// left for the next case. Messages are removed without being dispatched, and a second call in a
// row finds no quit.
bool QuitPosted() {
    MSG msg;
    bool quit = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) quit = quit || msg.message == WM_QUIT;
    return quit;
}

class EngineWindowProcTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(VvSelectScreen(VvScreenSettings{}));
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = EngineWindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "VV_ENGINE_PROC_TEST";
        RegisterClassExA(&windowClass);
        window_ = CreateWindowExA(0, "VV_ENGINE_PROC_TEST", "t", WS_OVERLAPPEDWINDOW, 0, 0, 64, 48, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window_, nullptr);
        // Drops what creating the window, or an earlier test, left in the queue, so that a later
        // WM_QUIT comes from the message under test.
        QuitPosted();
    }
    void TearDown() override {
        // Cleared first because DestroyWindow sends messages to the procedure, which must find no
        // player pointer by then.
        SetWindowLongPtrA(window_, GWL_USERDATA, 0);
        DestroyWindow(window_);
        QuitPosted();
        // Must follow DestroyWindow: a class cannot be unregistered while a window of it exists.
        UnregisterClassA("VV_ENGINE_PROC_TEST", GetModuleHandleA(nullptr));
    }
    HWND window_ = nullptr;
};

TEST_F(EngineWindowProcTest, MessagesWithoutAPlayer) {
    struct Case {
        UINT message;
        WPARAM wParam;
        LRESULT result;
        bool quit;
    };
    const Case cases[] = {
        {WM_CLOSE, 0, 0, true},      {WM_SETCURSOR, 0, 1, false},     {WM_KEYDOWN, VK_ESCAPE, 0, false},
        {WM_KEYDOWN, 'A', 0, false}, {WM_KEYUP, VK_ESCAPE, 0, false}, {WM_MOVE, 0, 0, false},
        {WM_SIZE, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Called directly, not through the queue, so the return value can be checked; the user
        // data is still zero here.
        EXPECT_EQ(EngineWindowProc(window_, c.message, c.wParam, 0), c.result);
        EXPECT_EQ(QuitPosted(), c.quit);
    }
}

TEST_F(EngineWindowProcTest, CloseAndEscapeStopThePlayerOtherKeysDoNot) {
    struct Case {
        UINT message;
        WPARAM wParam;
        bool stops;
    };
    const Case cases[] = {{WM_KEYDOWN, 'Q', false},
                          {WM_KEYUP, VK_ESCAPE, false},
                          {WM_KEYDOWN, VK_ESCAPE, true},
                          {WM_CLOSE, 0, true}};
    for (const Case& c : cases) {
        // Packs both values into one number: Escape pressed is 256 * 1000 + 27 = 256027.
        SCOPED_TRACE(c.message * 1000 + c.wParam);
        MoviePlayer player;
        // A player that looks started: its stop request marks the stop (there are no threads).
        Inside(player).streamDoneEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
        SetWindowLongPtrA(window_, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&player));
        EXPECT_EQ(EngineWindowProc(window_, c.message, c.wParam, 0), 0);
        EXPECT_EQ(Inside(player).stopRequested.load(), c.stops ? 1 : 0);
        // Detached before the player goes out of scope at the end of this pass.
        SetWindowLongPtrA(window_, GWL_USERDATA, 0);
        CloseHandle(Inside(player).streamDoneEvent);
        // Nulled so that the player's destructor does not meet a closed handle.
        Inside(player).streamDoneEvent = nullptr;
        QuitPosted();
    }
}

}  // namespace
