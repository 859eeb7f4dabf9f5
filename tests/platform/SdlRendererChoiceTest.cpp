// Which OpenGL renderer strings count as drawn by the processor, and (on a real X screen, Xvfb,
// whose OpenGL is always Mesa's software one) that the SDL screen then has SDL make software
// renderers drawing into the window's shared image. Without a display the second part is skipped.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/screens/Screen.h"
#include "platform/screens/SdlRendererChoice.h"

namespace {

struct GlCase {
    const char* renderer;
    bool software;
};

TEST(SdlRendererChoiceTest, OpenGlOnTheProcessorIsToldFromOpenGlOnAGraphicsCard) {
    const GlCase cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa DRI swrast", true},
        {"SWRAST", true},
        {"", true},  // no OpenGL at all
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
        {"virgl (Mesa Intel(R) Iris(R) Xe Graphics)", false},
    };
    for (const GlCase& c : cases) {
        SCOPED_TRACE(c.renderer);
        EXPECT_EQ(VvSdlGlIsSoftware(c.renderer), c.software);
    }
}

// On the display at hand: software renderers on the window's shared image exactly where OpenGL
// runs on the processor. The Xvfb run (VV_EXPECT_SOFTWARE_GL) also requires that case.
TEST(SdlRendererChoiceXvfbTest, WindowsAreDrawnInSoftwareExactlyWhereOpenGlIsSoftware) {
    if (std::getenv("SDL_RENDER_DRIVER")) GTEST_SKIP() << "SDL_RENDER_DRIVER is set: SDL's choice stands";
    if (!std::getenv("DISPLAY") || !VvSelectScreen(VvScreen::Sdl))
        GTEST_SKIP() << "no display for the SDL screen";
    const SdlRendererChoice& choice = VvChooseSdlRenderer();
    EXPECT_FALSE(choice.asked);
    EXPECT_EQ(choice.software, VvSdlGlIsSoftware(choice.glRenderer)) << choice.glRenderer;
    if (std::getenv("VV_EXPECT_SOFTWARE_GL")) {
        EXPECT_TRUE(choice.software) << "OpenGL: " << choice.glRenderer;
    }
    if (choice.software) {
        ASSERT_NE(SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION), nullptr);
        EXPECT_STREQ(SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION), "0");
    }
    // A window's renderer made as the screen makes it follows the choice.
    SDL_Window* window = SDL_CreateWindow("choice", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    SDL_RendererInfo info{};
    ASSERT_EQ(SDL_GetRendererInfo(renderer, &info), 0);
    EXPECT_EQ(std::string(info.name) == "software", choice.software) << info.name;
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    VvSelectScreen(VvScreen::Null);
}

}  // namespace
