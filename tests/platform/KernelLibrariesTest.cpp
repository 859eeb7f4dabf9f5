// The library loader: bare names beside the executable, never from the current directory, paths
// used as given, exported entry points, load counts and failures on request.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/testhooks/Faults.h"
#include "platform/testhooks/TestHooks.h"
#include "platform/win32.h"
#include "tests/platform/KernelTestSupport.h"

namespace {

using kernel_test::ScratchDir;

// Built beside the test executable by this test's fragment.
constexpr const char* kProbe = "VvKernelProbe.DLL";  // answers 42
constexpr const char* kDecoy = "VvKernelDecoy.DLL";  // answers 666

class KernelLibraries : public kernel_test::InScratchDirectory {};

TEST_F(KernelLibraries, BareNameLoadsFromBesideTheExecutableNotTheCurrentDirectory) {
    const std::string decoy = kernel_test::ExecutableDirectory() + "/" + kDecoy;
    // The current directory holds a decoy under the probe's name and one under a name that only
    // it has.
    ASSERT_TRUE(kernel_test::CopyFile(decoy, scratch_.Path() + "/" + kProbe));
    ASSERT_TRUE(kernel_test::CopyFile(decoy, scratch_.Path() + "/VvOnlyHere.DLL"));

    HMODULE probe = LoadLibraryA(kProbe);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(kernel_test::ProbeAnswer(probe), 42);
    EXPECT_TRUE(FreeLibrary(probe));

    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LoadLibraryA("VvOnlyHere.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    // A name with a path is used as given.
    HMODULE here = LoadLibraryA("./VvOnlyHere.DLL");
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(kernel_test::ProbeAnswer(here), 666);
    EXPECT_TRUE(FreeLibrary(here));
}

TEST_F(KernelLibraries, EntryPointsAreFoundByNameOnly) {
    HMODULE probe = LoadLibraryA(kProbe);
    ASSERT_NE(probe, nullptr);
    EXPECT_NE(GetProcAddress(probe, "VvProbeAnswer"), nullptr);
    const struct {
        const char* name;
        LPCSTR proc;
    } missing[] = {
        {"unknown name", "RVXPI_NotThere"},
        {"null", nullptr},
        {"ordinal", reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(3))},
    };
    for (const auto& c : missing) {
        SCOPED_TRACE(c.name);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetProcAddress(probe, c.proc), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    }
    EXPECT_EQ(GetProcAddress(nullptr, "VvProbeAnswer"), nullptr);
    EXPECT_TRUE(FreeLibrary(probe));
}

TEST_F(KernelLibraries, LoadCountsKeepALibraryUntilTheLastFree) {
    HMODULE first = LoadLibraryA(kProbe);
    HMODULE second = LoadLibraryA((kernel_test::ExecutableDirectory() + "/" + kProbe).c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);  // the same library, the same handle
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(kernel_test::ProbeAnswer(first), 42);  // still loaded once
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(GetProcAddress(first, "VvProbeAnswer"), nullptr);
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST_F(KernelLibraries, MissingNamesAndInjectedFaultsFail) {
    for (const char* name : {"VvNoSuchLibrary.DLL", "/nonexistent/dir/VvKernelProbe.DLL", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LoadLibraryA(name), nullptr);
    }
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    VvArmFault(VvFaultPoint::LoadLibrary, 1);
    HMODULE loaded = LoadLibraryA(kProbe);
    EXPECT_NE(loaded, nullptr);
    EXPECT_EQ(LoadLibraryA(kProbe), nullptr);
    EXPECT_EQ(LoadLibraryA(kProbe), nullptr);
    VvResetFaults();
    HMODULE again = LoadLibraryA(kProbe);
    EXPECT_EQ(again, loaded);
    FreeLibrary(again);
    FreeLibrary(loaded);
}

// The dynamic loader takes an empty or relative LD_LIBRARY_PATH entry relative to the current
// directory. A child copy of this test runs with such entries; it skips itself when started
// without the parent's marker variable.
TEST(KernelLibrariesChild, RelativeLibraryPathEntriesDoNotReachTheCurrentDirectory) {
    const char* directory = std::getenv("VV_KERNEL_LIBRARY_CHILD");
    if (directory == nullptr) GTEST_SKIP() << "runs only as the child of the test below";
    // The system's library path, where this is about, is searched by a program not run by the
    // tests only: this program's main has left it out.
    unsetenv("VV_LIBRARY_SEARCH");
    ASSERT_EQ(chdir(directory), 0);
    EXPECT_EQ(LoadLibraryA("VvOnlyHere.DLL"), nullptr);
    HMODULE probe = LoadLibraryA(kProbe);  // beside the executable still loads
    EXPECT_EQ(kernel_test::ProbeAnswer(probe), 42);
    FreeLibrary(probe);
    if (!HasFailure()) {
        std::ofstream(std::string(directory) + "/child-passed") << "yes";
    }
}

TEST_F(KernelLibraries, ChildWithRelativeLibraryPathLoadsNothingFromItsCurrentDirectory) {
    const std::string decoy = kernel_test::ExecutableDirectory() + "/" + kDecoy;
    ASSERT_TRUE(kernel_test::CopyFile(decoy, scratch_.Path() + "/VvOnlyHere.DLL"));
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    std::string filter =
        "--gtest_filter=KernelLibrariesChild.RelativeLibraryPathEntriesDoNotReachTheCurrentDirectory";
    char* argv[] = {self, filter.data(), nullptr};
    std::string libraryPath = "LD_LIBRARY_PATH=:.";
    std::string marker = "VV_KERNEL_LIBRARY_CHILD=" + scratch_.Path();
    char* envp[] = {libraryPath.data(), marker.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self, nullptr, nullptr, argv, envp), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child ran (in this scratch directory, its current directory too) and passed.
    EXPECT_EQ(_access((scratch_.Path() + "/child-passed").c_str(), 0), 0);
}

}  // namespace
