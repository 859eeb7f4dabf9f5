// The SDL screen's renderer chosen by what draws OpenGL on this machine (see the header for the
// figures behind it).
#include "platform/screens/SdlRendererChoice.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

// OpenGL's renderer string, from a hidden window's context; empty without OpenGL.
std::string ProbeGlRenderer() {
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return {};
    std::string name;
    if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
        using GetString = const GLubyte*(APIENTRY*)(GLenum);
        const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const GLubyte* text = getString ? getString(GL_RENDERER) : nullptr;
        if (text) name = reinterpret_cast<const char*>(text);
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(window);
    return name;
}

// A device node through which a graphics card could draw OpenGL (the kernel's DRM devices, or
// NVIDIA's own driver). Without one OpenGL can only run on the processor, and the probe, some
// 60 ms at the start, is not needed.
bool GraphicsDevicePresent() {
    std::error_code error;
    for (const char* node : {"/dev/dri", "/dev/nvidiactl", "/dev/nvidia0"}) {
        if (std::filesystem::exists(node, error)) return true;
    }
    return false;
}

SdlRendererChoice Choose() {
    SdlRendererChoice choice;
    const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (asked && *asked) {
        choice.asked = true;
        return choice;
    }
    choice.probed = GraphicsDevicePresent();
    if (choice.probed) choice.glRenderer = ProbeGlRenderer();
    choice.software = VvSdlGlIsSoftware(choice.glRenderer);
    if (choice.software) {
        // Normal priority: the environment's SDL_FRAMEBUFFER_ACCELERATION still wins. Without
        // it SDL would back the software renderer's window image with an OpenGL texture, the
        // very cost that is avoided here.
        SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_NORMAL);
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_NORMAL);
    }
    return choice;
}

}  // namespace

bool VvSdlGlIsSoftware(const std::string& glRenderer) {
    if (glRenderer.empty()) return true;  // no OpenGL: nothing draws on a graphics card
    std::string lower = glRenderer;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* word : {"llvmpipe", "softpipe", "swrast", "software rasterizer"}) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return false;
}

const SdlRendererChoice& VvChooseSdlRenderer() {
    static std::once_flag once;
    static SdlRendererChoice choice;
    std::call_once(once, [] { choice = Choose(); });
    return choice;
}
