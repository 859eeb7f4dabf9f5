// Window classes, windows, window data and geometry of the user-interface calls.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/screens/Screen.h"
#include "platform/win32.h"

namespace {

// Checks window classes, windows, their data slots, geometry, visibility and screen metrics by
// comparing return values, last-error codes and the messages a window receives. A test that needs
// a window registers a class built by ClassOf, creates the window with MakeWindow, and at the end
// destroys it before unregistering the class. RecordingProc notes incoming messages in two global
// vectors, which SetUp empties after choosing a 1280 by 1024 desktop. Registrations outlast a
// single test, so each test uses its own class name and cleans up after itself.
HINSTANCE Instance() {
    return GetModuleHandleA(nullptr);
}

// Global because a window procedure is a plain function with no state of its own. Entry i here and
// in gParams belong to the same message only while both are cleared together; where a test clears
// just this one, it reads no parameters afterwards.
std::vector<UINT> gMessages;
std::vector<LPARAM> gParams;

// Records before calling the default procedure, so a message caused by that handling is listed
// after the one that caused it.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    gMessages.push_back(message);
    gParams.push_back(lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

// Serves only as a second address to tell two registrations apart; no window here is made from its
// class.
LRESULT OtherProc(HWND, UINT, WPARAM, LPARAM) {
    return 77;
}

// Gives a class that registers as it stands, so a test can spoil or vary one field. The name
// pointer is stored as given, and null is passed through for the no-name case.
WNDCLASSEXA ClassOf(const char* name, int extraBytes = 0, WNDPROC proc = RecordingProc,
                    HINSTANCE instance = Instance()) {
    WNDCLASSEXA c{};
    c.cbSize = sizeof c;
    c.style = CS_HREDRAW | CS_VREDRAW;
    c.lpfnWndProc = proc;
    c.cbWndExtra = extraBytes;
    c.hInstance = instance;
    c.lpszClassName = name;
    return c;
}

// Width and height are the outer size, frame included. The default style lacks WS_VISIBLE, so the
// window starts hidden. Null comes back when creation fails, with the last error left for the
// caller to read.
HWND MakeWindow(const char* className, int x = 10, int y = 20, int width = 300, int height = 200,
                DWORD style = WS_OVERLAPPEDWINDOW) {
    return CreateWindowExA(0, className, "title", style, x, y, width, height, nullptr, nullptr, Instance(),
                           nullptr);
}

class UserWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        VvScreenSettings settings;
        settings.desktopWidth = 1280;
        settings.desktopHeight = 1024;
        ASSERT_TRUE(VvSelectScreen(settings));
        gMessages.clear();
        gParams.clear();
    }
};

TEST_F(UserWindowsTest, ClassesAreRegisteredOncePerInstanceWhateverTheCase) {
    // The 12 extra bytes mark this registration, so the lookup below can show that the refused
    // second one changed nothing.
    WNDCLASSEXA c = ClassOf("CaseClass", 12);
    ASSERT_NE(RegisterClassExA(&c), 0);
    WNDCLASSEXA upper = ClassOf("CASECLASS");
    EXPECT_EQ(RegisterClassExA(&upper), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    // An invented instance value: a class is identified by name and instance together, so the same
    // name may be registered again under it.
    const HINSTANCE other = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x5000));
    WNDCLASSEXA elsewhere = ClassOf("CaseClass", 0, OtherProc, other);
    EXPECT_NE(RegisterClassExA(&elsewhere), 0);

    WNDCLASSEXA found{};
    ASSERT_TRUE(GetClassInfoExA(Instance(), "caseclass", &found));
    EXPECT_EQ(found.lpfnWndProc, &RecordingProc);
    EXPECT_EQ(found.cbWndExtra, 12);
    EXPECT_EQ(found.cbSize, sizeof(WNDCLASSEXA));
    ASSERT_TRUE(GetClassInfoExA(other, "CaseClass", &found));
    EXPECT_EQ(found.lpfnWndProc, &OtherProc);

    EXPECT_TRUE(UnregisterClassA("CASECLASS", Instance()));
    EXPECT_FALSE(GetClassInfoExA(Instance(), "CaseClass", &found));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
    EXPECT_FALSE(UnregisterClassA("CaseClass", Instance()));
    // Still succeeds after the first class is gone, so removing a name under one instance leaves
    // the other's alone.
    EXPECT_TRUE(UnregisterClassA("CaseClass", other));
}

TEST_F(UserWindowsTest, MalformedClassesAreRefused) {
    struct Case {
        const char* name;
        WNDCLASSEXA c;
    };
    std::vector<Case> cases;
    // Each case starts from a fresh valid class and spoils one field, so a refusal can be put down
    // to that field. The shared name cannot clash, as none of them gets registered.
    WNDCLASSEXA c = ClassOf("Malformed");
    c.cbSize = 0;
    cases.push_back({"size field", c});
    c = ClassOf("Malformed");
    c.lpfnWndProc = nullptr;
    cases.push_back({"no procedure", c});
    c = ClassOf("Malformed", 41);
    cases.push_back({"41 extra bytes", c});
    c = ClassOf("Malformed", -4);
    cases.push_back({"negative extra bytes", c});
    c = ClassOf(nullptr);
    cases.push_back({"no name", c});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(RegisterClassExA(&k.c), 0);
    }
    EXPECT_EQ(RegisterClassExA(nullptr), 0);
}

TEST_F(UserWindowsTest, AClassWithWindowsStaysRegistered) {
    WNDCLASSEXA c = ClassOf("BusyClass");
    ASSERT_NE(RegisterClassExA(&c), 0);
    HWND window = MakeWindow("BusyClass");
    ASSERT_NE(window, nullptr);
    // Refused while the window lives, and the class stays usable; once the window is destroyed the
    // same call succeeds.
    EXPECT_FALSE(UnregisterClassA("BusyClass", Instance()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_TRUE(UnregisterClassA("BusyClass", Instance()));
    EXPECT_EQ(MakeWindow("BusyClass"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(UserWindowsTest, ClassNamesAreCutToTheBuffer) {
    WNDCLASSEXA c = ClassOf("ABCDEFGHIJ");
    ASSERT_NE(RegisterClassExA(&c), 0);
    HWND window = MakeWindow("ABCDEFGHIJ");
    // The size counts the terminating zero: 5 leaves room for "ABCD" and returns 4, 10 still loses
    // the last letter, and 11 is the first that holds all ten.
    const std::pair<int, std::string> cases[] = {
        {1, ""}, {5, "ABCD"}, {10, "ABCDEFGHI"}, {11, "ABCDEFGHIJ"}, {64, "ABCDEFGHIJ"}};
    for (const auto& [size, expected] : cases) {
        SCOPED_TRACE(size);
        char buffer[64];
        // Filled with 'x' so that a missing terminator would show up as extra characters in the
        // comparison.
        std::fill(std::begin(buffer), std::end(buffer), 'x');
        EXPECT_EQ(GetClassNameA(window, buffer, size), static_cast<int>(expected.size()));
        EXPECT_EQ(std::string(buffer), expected);
    }
    char buffer[8];
    EXPECT_EQ(GetClassNameA(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x12345)), buffer, 8), 0);
    DestroyWindow(window);
    UnregisterClassA("ABCDEFGHIJ", Instance());
}

TEST_F(UserWindowsTest, WindowDataSlotsMustFitTheValueWritten) {
    WNDCLASSEXA c = ClassOf("DataClass", 8);
    ASSERT_NE(RegisterClassExA(&c), 0);
    HWND window = MakeWindow("DataClass");
    // The pointer write at index 4 depends on this: it ends at byte 12 where pointers have 8
    // bytes, past the 8 extra bytes, but exactly at byte 8 where they have 4.
    const bool wide = sizeof(LONG_PTR) == 8;
    struct Case {
        int index;
        bool pointer;
        bool accepted;
    };
    // A slot at index 0 or above must lie wholly inside the 8 extra bytes. A long at 4 ends at 8
    // and fits, one at 5 would end at 9 and is refused. Negative indexes name built-in slots, of
    // which only some are accepted.
    const Case cases[] = {
        {GWL_USERDATA, false, true}, {GWL_USERDATA, true, true}, {0, false, true}, {4, false, true},
        {5, false, false},           {8, false, false},          {0, true, true},  {4, true, !wide},
        {-8, false, false},          {-4, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "index " << k.index << (k.pointer ? " pointer" : " long"));
        // A successful call need not clear the last error, so it is reset here to keep one case's
        // error out of the next.
        SetLastError(0);
        if (k.pointer) {
            // Read first because earlier cases have written to the same bytes, so the value that
            // the write must return is not simply zero.
            const LONG_PTR previous = GetWindowLongPtrA(window, k.index);
            // The procedure slot is rewritten with its own value; an arbitrary number there would
            // be called as code at the window's next message.
            const LONG_PTR value = k.index == GWLP_WNDPROC ? previous : static_cast<LONG_PTR>(0x1234567);
            EXPECT_EQ(SetWindowLongPtrA(window, k.index, value), k.accepted ? previous : 0);
            if (k.accepted) {
                EXPECT_EQ(GetWindowLongPtrA(window, k.index), value);
            }
        } else {
            SetWindowLongA(window, k.index, 0x2468);
            // A refused index reads as 0, which alone looks like an empty slot; the last error
            // checked below tells the two apart.
            EXPECT_EQ(GetWindowLongA(window, k.index), k.accepted ? 0x2468 : 0);
        }
        EXPECT_EQ(GetLastError(), k.accepted ? 0u : static_cast<DWORD>(ERROR_INVALID_INDEX));
    }
    DestroyWindow(window);
    UnregisterClassA("DataClass", Instance());
}

TEST_F(UserWindowsTest, PlainWindowDataKeeps32BitsAndReturnsThePreviousValue) {
    WNDCLASSEXA c = ClassOf("WideClass", 16);
    ASSERT_NE(RegisterClassExA(&c), 0);
    HWND window = MakeWindow("WideClass");
    // Needs more than 32 bits where pointers are wide: the low half of 0x100000002 is 2, which is
    // what the 32-bit read returns, while the pointer read gives back the whole value.
    const LONG_PTR big = static_cast<LONG_PTR>(sizeof(LONG_PTR) == 8 ? 0x100000002LL : 2);
    EXPECT_EQ(SetWindowLongPtrA(window, GWL_USERDATA, big), 0);
    EXPECT_EQ(GetWindowLongA(window, GWL_USERDATA), 2);
    EXPECT_EQ(GetWindowLongPtrA(window, GWL_USERDATA), big);
    // Extra bytes start at zero, so the first write returns 0 and the second returns the 7 just
    // stored.
    EXPECT_EQ(SetWindowLongA(window, 4, 7), 0);
    EXPECT_EQ(SetWindowLongA(window, 4, 9), 7);
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE), static_cast<LONG>(WS_OVERLAPPEDWINDOW));
    DestroyWindow(window);
    // Reset because 0 is also a valid stored value; only the last error shows that the handle is
    // dead.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongA(window, GWL_USERDATA), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    UnregisterClassA("WideClass", Instance());
}

TEST_F(UserWindowsTest, AnAdjustedRectangleGivesBackTheClientArea) {
    WNDCLASSEXA c = ClassOf("GeometryClass");
    ASSERT_NE(RegisterClassExA(&c), 0);
    for (DWORD style : {static_cast<DWORD>(WS_OVERLAPPEDWINDOW), static_cast<DWORD>(WS_POPUP),
                        static_cast<DWORD>(WS_CAPTION | WS_SYSMENU)}) {
        SCOPED_TRACE(style);
        // Starts as the wanted client area and is grown by the frame, so left and top become zero
        // or negative.
        RECT outer{0, 0, 320, 240};
        ASSERT_TRUE(AdjustWindowRectEx(&outer, style, FALSE, 0));
        HWND window =
            MakeWindow("GeometryClass", 50, 60, outer.right - outer.left, outer.bottom - outer.top, style);
        RECT client{};
        ASSERT_TRUE(GetClientRect(window, &client));
        EXPECT_EQ(client.left, 0);
        EXPECT_EQ(client.right, 320);
        EXPECT_EQ(client.bottom, 240);
        POINT corner{0, 0};
        ASSERT_TRUE(ClientToScreen(window, &corner));
        // With a left border of 4, say, outer.left is -4 and the client area starts at 50 + 4 =
        // 54.
        EXPECT_EQ(corner.x, 50 - outer.left);
        EXPECT_EQ(corner.y, 60 - outer.top);
        DestroyWindow(window);
    }
    UnregisterClassA("GeometryClass", Instance());
}

TEST_F(UserWindowsTest, CreationAndMovesTellTheWindowItsClientSizeAndPosition) {
    WNDCLASSEXA c = ClassOf("MoveClass");
    ASSERT_NE(RegisterClassExA(&c), 0);
    HWND window = MakeWindow("MoveClass", 10, 20, 300, 200, WS_POPUP);
    // No message loop has run, so both were sent straight to the procedure during creation. The
    // count also fixes that nothing else was.
    ASSERT_EQ(gMessages.size(), 2u);
    EXPECT_EQ(gMessages[0], WM_SIZE);
    // The height is in the high word and the width in the low word. A WS_POPUP window has no
    // frame, so the client size equals the 300 by 200 asked for.
    EXPECT_EQ(gParams[0], (200 << 16) | 300);
    EXPECT_EQ(gMessages[1], WM_MOVE);
    EXPECT_EQ(gParams[1], (20 << 16) | 10);
    gMessages.clear();
    gParams.clear();
    // SWP_NOSIZE makes the zero width and height ignored, so only WM_MOVE is expected.
    SetWindowPos(window, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_EQ(gMessages.size(), 1u);
    EXPECT_EQ(gMessages[0], WM_MOVE);
    EXPECT_EQ(gParams[0], (50 << 16) | 40);
    gMessages.clear();
    SetWindowPos(window, nullptr, 40, 50, 300, 200, SWP_NOZORDER);  // no change: no message
    EXPECT_TRUE(gMessages.empty());
    DestroyWindow(window);
    UnregisterClassA("MoveClass", Instance());
}

TEST_F(UserWindowsTest, DestroyingSendsWmDestroyAndOnlyTheOwningThreadMayDoIt) {
    WNDCLASSEXA c = ClassOf("DestroyClass");
    ASSERT_NE(RegisterClassExA(&c), 0);
    HWND window = MakeWindow("DestroyClass");
    BOOL fromOther = TRUE;
    DWORD otherError = 0;
    std::thread other([&] {
        fromOther = DestroyWindow(window);
        // The last error is kept per thread, so it must be read here; the main thread would see
        // its own.
        otherError = GetLastError();
    });
    // Both captured results are read only after the join, which makes the other thread's writes
    // visible.
    other.join();
    EXPECT_FALSE(fromOther);
    EXPECT_EQ(otherError, static_cast<DWORD>(ERROR_WINDOW_OF_OTHER_THREAD));
    EXPECT_TRUE(IsWindow(window));
    gMessages.clear();
    // The default procedure's answer to WM_CLOSE is to destroy the window.
    EXPECT_EQ(DefWindowProcA(window, WM_CLOSE, 0, 0), 0);
    ASSERT_EQ(gMessages.size(), 1u);
    EXPECT_EQ(gMessages[0], WM_DESTROY);
    RECT r;
    EXPECT_FALSE(GetClientRect(window, &r));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(IsWindow(nullptr));
    EXPECT_FALSE(DestroyWindow(window));
    UnregisterClassA("DestroyClass", Instance());
}

TEST_F(UserWindowsTest, ShowWindowReportsThePreviousVisibility) {
    WNDCLASSEXA c = ClassOf("ShowClass");
    ASSERT_NE(RegisterClassExA(&c), 0);
    HWND window = MakeWindow("ShowClass");
    // The return value is the state before the call: FALSE for the still hidden window, then TRUE,
    // TRUE for the hide, and FALSE when it is hidden already.
    EXPECT_FALSE(ShowWindow(window, SW_SHOWNORMAL));
    EXPECT_TRUE(ShowWindow(window, SW_SHOW));
    EXPECT_NE(GetWindowLongA(window, GWL_STYLE) & static_cast<LONG>(WS_VISIBLE), 0);
    EXPECT_TRUE(ShowWindow(window, SW_HIDE));
    EXPECT_FALSE(ShowWindow(window, SW_HIDE));
    DestroyWindow(window);
    UnregisterClassA("ShowClass", Instance());
}

TEST_F(UserWindowsTest, ScreenMetricsAreTheChosenDesktopAndCursorCountsNest) {
    VvScreenSettings settings;
    settings.desktopWidth = 800;
    settings.desktopHeight = 600;
    // Replaces the desktop that SetUp chose, so the metrics must follow the latest selection.
    ASSERT_TRUE(VvSelectScreen(settings));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
    // ShowCursor returns the count after the change, so one less is the count before. From 0 the
    // calls give 1, 0, -1 and 0, leaving the count as it was found.
    const int start = ShowCursor(TRUE) - 1;
    EXPECT_EQ(ShowCursor(FALSE), start);
    EXPECT_EQ(ShowCursor(FALSE), start - 1);
    EXPECT_EQ(ShowCursor(TRUE), start);
    // An invented handle, used only to see that SetCursor returns the cursor it replaces; the
    // earlier one is put back at the end.
    const HCURSOR some = reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0x40));
    const HCURSOR before = SetCursor(some);
    EXPECT_EQ(SetCursor(nullptr), some);
    SetCursor(before);
}

}  // namespace
