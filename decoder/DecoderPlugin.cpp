// The video decoder loader: the process-wide DecoderPlugin record and the operations that load,
// initialise, use and unload the decoder library chosen by the frame width, and the count of
// the players that use it.
#include "decoder/DecoderPlugin.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "stream/MovieHeader.h"

DecoderPlugin g_decoderPlugin = {};

namespace {

// Guards g_decoderPlugin, the shared header and the search directory against two hosts
// starting or stopping players at once. The presentation threads never take it: they decode
// only while their player is a user, and a decoder with users is never changed.
std::mutex g_loaderMutex;

// The header a shared decoder was initialised with: the loader's own copy, so that the address
// the decoder was given outlives the player that loaded it while other players still use it.
MovieHeader g_sharedHeader = {};

std::string g_searchDirectory;
bool g_useSearchDirectory = false;

// Unloads the decoder: clears the entry points, calls "RVXPI_Cleanup" (when resolved), frees the
// library, and marks none loaded.
void ReleaseLoadedDecoder() {
    DecoderPlugin& p = g_decoderPlugin;
    p.loadedDepth = 0;
    p.loadedWidth = 0;
    p.loadedHeight = 0;
    p.decodeFrame = nullptr;
    p.decodeFrameSized = nullptr;
    p.init = nullptr;
    if (p.cleanup != nullptr) {
        p.cleanup();
        p.cleanup = nullptr;
    }
    if (p.module != nullptr) {
        FreeLibrary(p.module);
        p.module = nullptr;
    }
    p.loaded = 0;
}

#ifdef _WIN32
// The system's LoadLibraryA also looks for a bare name in the current directory, so a movie's
// folder could hold a decoder library of its own and have it run. On Windows the loader asks
// for the search the platform layer makes elsewhere, by full path: the executable's folder, then
// the system folder, never the current directory.
std::string ExecutableFolder() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return "";
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768) return "";  // longer than any path Windows has
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string SystemFolder() {
    char path[MAX_PATH];
    const UINT n = GetSystemDirectoryA(path, sizeof path);
    return n == 0 || n >= sizeof path ? "" : std::string(path, n);
}

// The library's own dependencies are then looked for beside it and in the system folder; a
// system without that choice (Windows 7 before its loader update) refuses the flags, and gets
// the classic search from the library's folder.
HMODULE LoadFromFolders(const char* name) {
    for (const std::string& folder : {ExecutableFolder(), SystemFolder()}) {
        if (folder.empty()) continue;
        const std::string path = folder + "\\" + name;
        if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        HMODULE module = LoadLibraryExA(path.c_str(), nullptr,
                                        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER)
            module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        return module;  // the first folder that holds the name decides, as in a search
    }
    return nullptr;
}
#endif

HMODULE LoadNamed(const char* format, int32_t width) {
    char name[64];
    std::snprintf(name, sizeof name, format, static_cast<int>(width));
#ifdef _WIN32
    if (!g_useSearchDirectory) return LoadFromFolders(name);
    std::string path = g_searchDirectory + "\\" + name;
#else
    if (!g_useSearchDirectory) return LoadLibraryA(name);
    std::string path = g_searchDirectory + "/" + name;
#endif
    return LoadLibraryA(path.c_str());
}

// Entry points are looked up untyped and called through the type the interface gives them;
// the detour through void (*)() is the portable way to say the cast is meant.
template <typename Fn>
Fn Resolve(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

bool FitsLocked(int32_t width, int32_t height, int32_t depth) {
    const DecoderPlugin& p = g_decoderPlugin;
    return p.loaded != 0 && p.loadedWidth == width && p.loadedHeight == height && p.loadedDepth == depth;
}

// LoadDecoder's steps; g_loaderMutex held.
ResultCode LoadLocked(const MovieHeader* header, int32_t depth, int32_t initialise) {
    DecoderPlugin& p = g_decoderPlugin;
    if (header == nullptr) return ERR_NULL_ARGUMENT;

    if (p.loaded != 0) {
        if (p.loadedDepth == depth) return ERR_DECODER_ALREADY_LOADED;
        if (initialise != 0) {
            // Replacing it would re-initialise the library under the players decoding with it.
            if (p.users > 0) return ERR_DECODER_IN_USE;
            ReleaseLoadedDecoder();
        }
    }

    const int32_t width = header->width;
    const int32_t height = header->height;
    if (!FrameWidthAllowed(width)) return ERR_BAD_WIDTH;

    HMODULE module = LoadNamed(RVXPI_LIBRARY_NAME_16, width);
    if (module == nullptr) module = LoadNamed(RVXPI_LIBRARY_NAME_PLAIN, width);
    if (module == nullptr) return ERR_DECODER_NOT_FOUND;

    if (initialise == 0) {
        // Check only: the three entry points must be there; the loaded decoder stays as it was.
        const bool complete = GetProcAddress(module, RVXPI_INIT_NAME) != nullptr &&
                              GetProcAddress(module, RVXPI_DECODE_FRAME_NAME) != nullptr &&
                              GetProcAddress(module, RVXPI_CLEANUP_NAME) != nullptr;
        FreeLibrary(module);
        return complete ? OK : ERR_DECODER_ENTRY_POINTS;
    }

    p.module = module;
    p.init = Resolve<RvxpiInitFn>(module, RVXPI_INIT_NAME);
    if (p.init != nullptr) p.decodeFrame = Resolve<RvxpiDecodeFrameFn>(module, RVXPI_DECODE_FRAME_NAME);
    if (p.init != nullptr && p.decodeFrame != nullptr)
        p.cleanup = Resolve<RvxpiCleanupFn>(module, RVXPI_CLEANUP_NAME);
    if (p.init == nullptr || p.decodeFrame == nullptr || p.cleanup == nullptr) {
        // None of the library's entry points is called on this path.
        p.loadedDepth = 0;
        p.init = nullptr;
        p.decodeFrame = nullptr;
        p.cleanup = nullptr;
        FreeLibrary(p.module);
        p.module = nullptr;
        p.loaded = 0;
        return ERR_DECODER_ENTRY_POINTS;
    }
    p.decodeFrameSized = Resolve<RvxpiDecodeFrameSizedFn>(module, RVXPI_DECODE_FRAME_SIZED_NAME);

    p.loadedDepth = depth;
    p.loaded = p.init(depth, height, width, header);
    if (p.loaded != 0) {
        p.loadedWidth = width;
        p.loadedHeight = height;
        return OK;
    }

    // A decoder whose initialisation failed counts as not loaded and is never cleaned up; it is
    // freed at once, so that no library stays mapped without a record that could free it later.
    p.loadedDepth = 0;
    p.init = nullptr;
    p.decodeFrame = nullptr;
    p.decodeFrameSized = nullptr;
    p.cleanup = nullptr;
    FreeLibrary(p.module);
    p.module = nullptr;
    return ERR_DECODER_INIT;
}

}  // namespace

ResultCode LoadDecoder(const MovieHeader* header, int32_t depth, int32_t initialise) {
    std::lock_guard<std::mutex> hold(g_loaderMutex);
    return LoadLocked(header, depth, initialise);
}

ResultCode AcquireDecoder(const MovieHeader* header, int32_t depth) {
    if (header == nullptr) return ERR_NULL_ARGUMENT;
    std::lock_guard<std::mutex> hold(g_loaderMutex);
    DecoderPlugin& p = g_decoderPlugin;
    if (p.loaded != 0) {
        if (FitsLocked(header->width, header->height, depth)) {
            ++p.users;
            return ERR_DECODER_ALREADY_LOADED;
        }
        // Another geometry: the library's one set-up cannot serve both players.
        if (p.users > 0) return ERR_DECODER_IN_USE;
        // Kept from an earlier load that nobody uses any more (the same depth would otherwise
        // be kept as it is): loaded afresh for this movie.
        ReleaseLoadedDecoder();
    }
    g_sharedHeader = *header;
    const ResultCode r = LoadLocked(&g_sharedHeader, depth, 1);
    if (r == OK) p.users = 1;
    return r;
}

ResultCode ReleaseDecoder() {
    std::lock_guard<std::mutex> hold(g_loaderMutex);
    DecoderPlugin& p = g_decoderPlugin;
    if (p.users <= 0) return ERR_DECODER_NOT_LOADED;
    if (--p.users == 0 && p.loaded != 0) ReleaseLoadedDecoder();
    return OK;
}

int32_t DecoderUsers() {
    std::lock_guard<std::mutex> hold(g_loaderMutex);
    return g_decoderPlugin.users;
}

ResultCode UnloadDecoder() {
    std::lock_guard<std::mutex> hold(g_loaderMutex);
    if (g_decoderPlugin.loaded == 0) return ERR_DECODER_NOT_LOADED;
    if (g_decoderPlugin.users > 0) return ERR_DECODER_IN_USE;
    ReleaseLoadedDecoder();
    return OK;
}

int32_t DecoderFitsFrame(int32_t width, int32_t height) {
    std::lock_guard<std::mutex> hold(g_loaderMutex);
    const DecoderPlugin& p = g_decoderPlugin;
    return p.loaded != 0 && p.loadedWidth == width && p.loadedHeight == height ? 1 : 0;
}

void DecodeVideoFrame(const uint8_t* payload, int32_t length, void* previous, void* current) {
    const DecoderPlugin& p = g_decoderPlugin;
    if (p.loaded == 0) return;
    if (p.decodeFrameSized != nullptr) {
        p.decodeFrameSized(payload, length, previous, current);
    } else if (p.decodeFrame != nullptr) {
        p.decodeFrame(payload, previous, current);
    }
}

void DecoderSetSearchDirectory(const char* dir) {
    std::lock_guard<std::mutex> hold(g_loaderMutex);
    g_useSearchDirectory = dir != nullptr;
    g_searchDirectory = dir != nullptr ? dir : "";
}
