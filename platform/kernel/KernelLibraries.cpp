// Dynamic libraries: LoadLibraryA's search (the running executable's directory, the installed
// decoder folders, then the system's library path, never the current directory; only the first
// two folders with VV_LIBRARY_SEARCH=local), GetProcAddress, and FreeLibrary with Win32 load
// counts.
#ifndef _WIN32

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/KernelFaults.h"
#include "platform/kernel/KernelHandles.h"
#include "platform/kernel/KernelLibraries.h"
#include "platform/kernel/KernelSuspend.h"
#include "platform/win32.h"

namespace {

struct KernelModule : KernelObject {
    explicit KernelModule(void* library) : KernelObject(KernelKind::Module), dl(library) {}
    ~KernelModule() override { dlclose(dl); }
    void* const dl;
};

// One entry per loaded library: the same library loaded twice gets the same handle and a load
// count, as on Win32; FreeLibrary unloads it when the count reaches 0.
struct Loaded {
    void* dl;
    HANDLE handle;
    int32_t loads;
};
constinit std::mutex gModulesLock;
std::vector<Loaded>* gModules = nullptr;

std::string ExecutableDirectory() {
    std::vector<char> path(4096);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) return {};
        if (static_cast<size_t>(length) < path.size()) {
            std::string full(path.data(), static_cast<size_t>(length));
            const size_t slash = full.rfind('/');
            return slash == std::string::npos ? std::string() : full.substr(0, slash);
        }
        path.resize(path.size() * 2);
    }
}

// The installed decoder folder, relative to the folder of the installed executables and absolute,
// as the build was configured (cmake/VvInstallDirs.cmake).
#ifndef VV_LIBRARY_DIR_FROM_EXE
#define VV_LIBRARY_DIR_FROM_EXE "../lib/velvane"
#endif
#ifndef VV_LIBRARY_DIR
#define VV_LIBRARY_DIR "/usr/local/lib/velvane"
#endif

bool IsRegularFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The dynamic loader's search of a bare name (LD_LIBRARY_PATH, its cache, the system
// directories) does not look in the current directory, unless LD_LIBRARY_PATH has an empty or
// relative entry, which it takes relative to the current directory. Then the loader's search is
// not used: only the absolute entries are tried, each by its full path.
void* OpenFromSystemPath(const char* fileName, int mode) {
    const char* path = std::getenv("LD_LIBRARY_PATH");
    std::vector<std::string> absolute;
    bool relative = false;
    if (path != nullptr && path[0] != '\0') {  // an empty variable is ignored by the loader too
        const std::string entries = path;
        size_t start = 0;
        for (;;) {
            const size_t end = entries.find_first_of(":;", start);
            const std::string entry = entries.substr(start, end == std::string::npos ? end : end - start);
            if (entry.empty() || entry[0] != '/') {
                relative = true;
            } else {
                absolute.push_back(entry);
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    if (!relative) return dlopen(fileName, mode);
    for (const std::string& entry : absolute) {
        const std::string full = entry + "/" + fileName;
        if (IsRegularFile(full)) {
            if (void* dl = dlopen(full.c_str(), mode)) return dl;
        }
    }
    return nullptr;
}

HMODULE Register(void* dl) {
    std::lock_guard<std::mutex> lock(gModulesLock);
    if (!gModules) gModules = new std::vector<Loaded>();
    for (Loaded& loaded : *gModules) {
        if (loaded.dl == dl) {
            ++loaded.loads;
            dlclose(dl);  // the entry already holds one reference of the loader
            return reinterpret_cast<HMODULE>(loaded.handle);
        }
    }
    std::unique_ptr<KernelModule> module(new (std::nothrow) KernelModule(dl));
    if (!module) {
        dlclose(dl);
        return nullptr;
    }
    HANDLE handle = KernelHandles::Insert(std::move(module));  // closes the library on failure
    if (!handle) return nullptr;
    gModules->push_back(Loaded{dl, handle, 1});
    return reinterpret_cast<HMODULE>(handle);
}

}  // namespace

bool VvLibrarySearchIsLocal() {
    const char* search = std::getenv("VV_LIBRARY_SEARCH");
    return search != nullptr && std::strcmp(search, "local") == 0;
}

std::vector<std::string> VvLibrarySearchFolders() {
    std::vector<std::string> folders;
    const auto add = [&folders](std::string folder) {
        if (folder.empty() || folder[0] != '/') return;
        for (const std::string& known : folders) {
            if (known == folder) return;
        }
        folders.push_back(std::move(folder));
    };
    const std::string executable = ExecutableDirectory();
    if (!executable.empty()) {
        add(executable);
        const std::string relative = VV_LIBRARY_DIR_FROM_EXE;
        if (!relative.empty()) add(relative[0] == '/' ? relative : executable + "/" + relative);
    }
    if (!VvLibrarySearchIsLocal()) add(VV_LIBRARY_DIR);
    return folders;
}

HMODULE LoadLibraryA(LPCSTR fileName) {
    VvSuspendPoint();
    if (fileName == nullptr || fileName[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (VvFaultHits(VvFaultPoint::LoadLibrary)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    constexpr int kMode = RTLD_NOW | RTLD_LOCAL;
    void* dl = nullptr;
    if (std::strchr(fileName, '/') != nullptr) {
        dl = dlopen(fileName, kMode);
    } else {
        // A bare name: beside the running executable first, then in the installed decoder
        // folder, then the system's library path, so that a folder of movies cannot plant a
        // library that is loaded instead.
        for (const std::string& folder : VvLibrarySearchFolders()) {
            const std::string candidate = folder + "/" + fileName;
            if (IsRegularFile(candidate)) dl = dlopen(candidate.c_str(), kMode);
            if (dl) break;
        }
        if (!dl && !VvLibrarySearchIsLocal()) dl = OpenFromSystemPath(fileName, kMode);
    }
    if (!dl) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    HMODULE module = Register(dl);
    if (!module) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return module;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    VvSuspendPoint();
    // Ordinals (values below 0x10000 in place of a name) are not offered.
    if (procName == nullptr || reinterpret_cast<uintptr_t>(procName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    KernelRef ref = KernelHandles::Acquire(reinterpret_cast<HANDLE>(module), KernelKind::Module);
    if (!ref) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* symbol = dlsym(ref.As<KernelModule>()->dl, procName);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    FARPROC procedure = nullptr;
    static_assert(sizeof(procedure) == sizeof(symbol));
    std::memcpy(&procedure, &symbol, sizeof(procedure));
    return procedure;
}

BOOL FreeLibrary(HMODULE module) {
    VvSuspendPoint();
    HANDLE handle = reinterpret_cast<HANDLE>(module);
    std::lock_guard<std::mutex> lock(gModulesLock);
    if (gModules) {
        for (size_t i = 0; i < gModules->size(); ++i) {
            Loaded& loaded = (*gModules)[i];
            if (loaded.handle != handle) continue;
            if (--loaded.loads == 0) {
                gModules->erase(gModules->begin() + static_cast<std::ptrdiff_t>(i));
                // The library is unloaded once no GetProcAddress call still uses it.
                KernelHandles::Close(handle, KernelKind::Module);
            }
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

#endif  // _WIN32
