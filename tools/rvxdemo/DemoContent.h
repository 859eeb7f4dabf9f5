// The demo movie's generated content: a moving, colourful picture with a large frame counter,
// and music-like stereo sound (chords with envelopes, a bass line and a melody).
#pragma once

#include <cstdint>
#include <vector>

class DemoContent {
public:
    DemoContent(int32_t width, int32_t height, double framesPerSecond, int32_t sampleRate);

    // Frame n as 8-bit R, G, B triples, rows top-down (width x height x 3 bytes).
    void RenderFrame(int32_t n, std::vector<uint8_t>& rgb) const;

    // seconds of interleaved stereo 16-bit PCM (left, right) at the sample rate.
    std::vector<int16_t> RenderSound(double seconds) const;

    // Draws decimal digits with the built-in 5x7 font, each font pixel scale x scale, at (x, y).
    static void DrawNumber(std::vector<uint8_t>& rgb, int32_t width, int32_t height, int32_t x, int32_t y,
                           int32_t scale, int32_t value, const uint8_t colour[3]);

    // Width in pixels DrawNumber uses for value at scale.
    static int32_t NumberWidth(int32_t value, int32_t scale);

private:
    int32_t width_;
    int32_t height_;
    double framesPerSecond_;
    int32_t sampleRate_;
};
