// How the SDL screen's windows are drawn. Where OpenGL runs on a graphics card, SDL's own choice
// stands. Where OpenGL is itself drawn by the processor (Mesa's llvmpipe, softpipe or swrast: no
// GPU, or a virtual X server), SDL's software renderer writing straight into the window's shared
// image is used instead: a software OpenGL converts, uploads and rasterizes every picture once
// more. Under Xvfb with llvmpipe, a 640x480 movie at 15 frames a second cost rvxplay 0.091 s of
// processor per second in a window and 0.139 full screen through OpenGL, 0.031 and 0.040 this
// way. SDL_RENDER_DRIVER, when set, is obeyed as given.
#pragma once

#include <string>

// Why the windows are drawn the way they are, as chosen at the first call.
struct SdlRendererChoice {
    bool software = false;   // the software renderer and the window's shared image
    bool asked = false;      // SDL_RENDER_DRIVER was set: SDL's choice from it, nothing changed
    bool probed = false;     // OpenGL was asked (a graphics device node is there)
    std::string glRenderer;  // OpenGL's renderer string; empty when not asked or it could not start
};

// True when OpenGL's renderer string names one that runs on the processor.
bool VvSdlGlIsSoftware(const std::string& glRenderer);

// Chooses once per process, on the screen's thread with SDL's video started, and sets SDL's
// hints so that the windows' renderers made afterwards follow the choice; later calls return the
// first answer. Where a graphics device node is present, OpenGL is asked from a hidden 1x1
// window for a moment; without one, no OpenGL could run on a graphics card.
const SdlRendererChoice& VvChooseSdlRenderer();
