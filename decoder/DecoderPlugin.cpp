// The video decoder loader: the process-wide DecoderPlugin record and the operations that load,
// initialise, use and unload the decoder library chosen by the frame width.
#include "decoder/DecoderPlugin.h"

#include <cstdio>
#include <string>

#include "stream/MovieHeader.h"

DecoderPlugin g_decoderPlugin = {};

namespace {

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

HMODULE LoadNamed(const char* format, int32_t width) {
    char name[64];
    std::snprintf(name, sizeof name, format, static_cast<int>(width));
    if (!g_useSearchDirectory) return LoadLibraryA(name);
    std::string path = g_searchDirectory + "/" + name;
    return LoadLibraryA(path.c_str());
}

// Entry points are looked up untyped and called through the type the interface gives them;
// the detour through void (*)() is the portable way to say the cast is meant.
template <typename Fn>
Fn Resolve(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

ResultCode LoadDecoder(const MovieHeader* header, int32_t depth, int32_t initialise) {
    DecoderPlugin& p = g_decoderPlugin;
    if (header == nullptr) return ERR_NULL_ARGUMENT;

    if (p.loaded != 0) {
        if (p.loadedDepth == depth) return ERR_DECODER_ALREADY_LOADED;
        if (initialise != 0) ReleaseLoadedDecoder();
    }

    const int32_t width = header->width;
    const int32_t height = header->height;
    if (width != 512 && width != 640 && width != 800 && width != 1024) return ERR_BAD_WIDTH;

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

ResultCode UnloadDecoder() {
    if (g_decoderPlugin.loaded == 0) return ERR_DECODER_NOT_LOADED;
    ReleaseLoadedDecoder();
    return OK;
}

int32_t DecoderFitsFrame(int32_t width, int32_t height) {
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
    g_useSearchDirectory = dir != nullptr;
    g_searchDirectory = dir != nullptr ? dir : "";
}
