// The library loader's folders for a bare name: beside the executable, then the installed decoder
// folder as seen from the executable (in the build tree, <build>/lib/velvane), never the current
// directory; the configured prefix's decoder folder and the system's library path only for a
// program not run by the tests.
#include <gtest/gtest.h>

#include <limits.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/KernelLibraries.h"
#include "platform/win32.h"
#include "tests/platform/KernelTestSupport.h"

namespace {

using kernel_test::ScratchDir;

std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

class KernelLibrarySearch : public kernel_test::InScratchDirectory {};

TEST_F(KernelLibrarySearch, FoldersAreTheExecutablesThenTheDecoderFolderTheBuildFills) {
    const std::vector<std::string> folders = VvLibrarySearchFolders();
    ASSERT_GE(folders.size(), 2u);
    EXPECT_EQ(folders[0], kernel_test::ExecutableDirectory());
    // The build copies the decoders to the folder an installed executable finds them in.
    EXPECT_EQ(Canonical(folders[1]), Canonical(VV_TEST_BUILD_DECODERDIR));
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(folder.front(), '/');
        EXPECT_NE(Canonical(folder), Canonical(scratch_.Path()));
    }
}

TEST_F(KernelLibrarySearch, BareNamesLoadFromTheFirstFolderThatHasThem) {
    // The current directory holds a copy of every name, answering 666: none of them may load.
    const std::string decoy = kernel_test::ExecutableDirectory() + "/VvKernelDecoy.DLL";
    const struct {
        const char* what;
        const char* name;
        int answer;  // -1: not loaded
    } cases[] = {
        {"only in the decoder folder", "VvKernelInstalledOnly.DLL", 7},
        {"beside the executable and in the decoder folder", "VvKernelProbe.DLL", 42},
        {"only in the current directory", "VvKernelNowhere.DLL", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(kernel_test::CopyFile(decoy, scratch_.Path() + "/" + c.name));
        SetLastError(ERROR_SUCCESS);
        HMODULE module = LoadLibraryA(c.name);
        if (c.answer < 0) {
            EXPECT_EQ(module, nullptr);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
            continue;
        }
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(kernel_test::ProbeAnswer(module), c.answer);
        EXPECT_TRUE(FreeLibrary(module));
    }
}

// A test program searches only its own folders (its main sets VV_LIBRARY_SEARCH=local): nothing
// installed on the machine is searched.
TEST_F(KernelLibrarySearch, TestProgramsSearchNothingInstalledOnTheMachine) {
    ASSERT_TRUE(VvLibrarySearchIsLocal());
    const std::vector<std::string> folders = VvLibrarySearchFolders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], kernel_test::ExecutableDirectory());
    EXPECT_EQ(Canonical(folders[1]), Canonical(VV_TEST_BUILD_DECODERDIR));
}

// The variable's name and value, put back as they were when the scope ends.
class LibrarySearchScope {
public:
    explicit LibrarySearchScope(const char* value) {
        const char* before = std::getenv("VV_LIBRARY_SEARCH");
        had_ = before != nullptr;
        if (had_) before_ = before;
        if (value != nullptr) {
            setenv("VV_LIBRARY_SEARCH", value, 1);
        } else {
            unsetenv("VV_LIBRARY_SEARCH");
        }
    }
    ~LibrarySearchScope() {
        if (had_) {
            setenv("VV_LIBRARY_SEARCH", before_.c_str(), 1);
        } else {
            unsetenv("VV_LIBRARY_SEARCH");
        }
    }

private:
    bool had_ = false;
    std::string before_;
};

// Without the variable (an installed program, as people run it), or with any other value, the
// configured prefix's decoder folder is searched last, after the program's own folders.
TEST_F(KernelLibrarySearch, OtherProgramsAlsoSearchTheConfiguredPrefix) {
    for (const char* value : {static_cast<const char*>(nullptr), "", "installed"}) {
        SCOPED_TRACE(value == nullptr ? "(unset)" : value);
        LibrarySearchScope scope(value);
        EXPECT_FALSE(VvLibrarySearchIsLocal());
        const std::vector<std::string> folders = VvLibrarySearchFolders();
        ASSERT_FALSE(folders.empty());
        EXPECT_EQ(folders.front(), kernel_test::ExecutableDirectory());
        EXPECT_EQ(folders.back(), VV_TEST_INSTALLED_DECODERDIR);
    }
}

// A child copy of this program, started with LD_LIBRARY_PATH naming a folder that holds a library
// found nowhere else: with VV_LIBRARY_SEARCH=local it is not loaded, without it it is. It skips
// itself when started without the parent's marker variable.
TEST(KernelLibrarySearchChild, TheSystemsLibraryPathIsSearchedUnlessTheSearchIsLocal) {
    const char* mode = std::getenv("VV_LIBRARY_SEARCH_CHILD");
    const char* folder = std::getenv("VV_LIBRARY_SEARCH_FOLDER");
    if (mode == nullptr || folder == nullptr) GTEST_SKIP() << "runs only as the child of the test below";
    const bool local = std::strcmp(mode, "local") == 0;
    // This program's main made the search local; the other child is an installed program.
    if (!local) unsetenv("VV_LIBRARY_SEARCH");
    HMODULE module = LoadLibraryA("VvKernelOnPathOnly.DLL");
    if (local) {
        EXPECT_EQ(module, nullptr);
    } else {
        EXPECT_EQ(kernel_test::ProbeAnswer(module), 666);
    }
    if (module != nullptr) FreeLibrary(module);
    if (!HasFailure()) std::ofstream(std::string(folder) + "/passed-" + mode) << "yes";
}

TEST_F(KernelLibrarySearch, TheSystemsLibraryPathIsLeftOutOnlyForALocalSearch) {
    const std::string decoy = kernel_test::ExecutableDirectory() + "/VvKernelDecoy.DLL";
    ScratchDir onPath;
    ASSERT_TRUE(kernel_test::CopyFile(decoy, onPath.Path() + "/VvKernelOnPathOnly.DLL"));
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    for (const char* mode : {"local", "installed"}) {
        SCOPED_TRACE(mode);
        std::string filter =
            "--gtest_filter=KernelLibrarySearchChild.TheSystemsLibraryPathIsSearchedUnlessTheSearchIsLocal";
        char* argv[] = {self, filter.data(), nullptr};
        std::string libraryPath = "LD_LIBRARY_PATH=" + onPath.Path();
        std::string marker = std::string("VV_LIBRARY_SEARCH_CHILD=") + mode;
        std::string results = "VV_LIBRARY_SEARCH_FOLDER=" + scratch_.Path();
        char* envp[] = {libraryPath.data(), marker.data(), results.data(), nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, self, nullptr, nullptr, argv, envp), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(_access((scratch_.Path() + "/passed-" + mode).c_str(), 0), 0) << "the child did not pass";
    }
}

}  // namespace
