// Encodes the demo content and writes it as an RVX6 movie.
#include "tools/rvxdemo/DemoMovie.h"

#include "authoring/AqdEncoder.h"
#include "authoring/MovieWriter.h"
#include "authoring/SoundChunker.h"
#include "authoring/VideoEncoder.h"
#include "stream/ChunkHeader.h"
#include "tools/rvxdemo/DemoContent.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// The header's sound byte: bit 7 stereo, bits 6-5 the rate in units of 11025 Hz (the reader
// takes (flags >> 4) & 6, so 22050 Hz is bit 5).
bool SoundFlags(int32_t sampleRate, bool stereo, int8_t& flags) {
    int32_t code = 0;
    switch (sampleRate) {
        case 22050:
            code = 0x20;
            break;
        case 44100:
            code = 0x40;
            break;
        case 66150:
            code = 0x60;
            break;
        default:
            return false;  // 11025 Hz has no code (rate code 0 means no rate)
    }
    flags = static_cast<int8_t>(code | (stereo ? 0x80 : 0));
    return true;
}

// The sizes, lengths and rates a demo movie can have; the number of frames it then holds.
bool CheckDemoOptions(const DemoMovieOptions& o, int32_t& frames, std::string& error) {
    if (o.width != 512 && o.width != 640 && o.width != 800 && o.width != 1024) {
        error = "the width must be 512, 640, 800 or 1024 (the decoder widths)";
        return false;
    }
    if (o.height <= 0 || o.height % 4 != 0 || o.height > 1024) {
        error = "the height must be a positive multiple of 4, at most 1024";
        return false;
    }
    if (!(o.seconds > 0 && o.seconds <= 600)) {
        error = "the length must be between 0 and 600 seconds";
        return false;
    }
    frames = static_cast<int32_t>(std::lround(o.seconds * o.framesPerSecond));
    if (frames < 1) {
        error = "the movie would hold no frame";
        return false;
    }
    return true;
}

// The demo's stereo sound, AQD-encoded and cut into one chunk per frame (the first with 32
// frames of sound), and the header's sound byte that names it.
bool EncodeDemoSound(const DemoMovieOptions& o, DemoContent& content, int32_t frames, MovieHeader& header,
                     std::vector<std::vector<uint8_t>>& soundChunks, std::string& error) {
    int8_t flags = 0;
    if (!SoundFlags(o.sampleRate, true, flags)) {
        error = "the sample rate must be 22050, 44100 or 66150 Hz";
        return false;
    }
    header.audioFlags = flags;
    const std::vector<int16_t> pcm = content.RenderSound(frames / static_cast<double>(o.framesPerSecond));
    std::string why;
    const auto stream = AqdEncoder::Encode(pcm, 2, o.sampleRate, AqdEncodeOptions{1}, &why);
    if (!stream) {
        error = "cannot encode the sound: " + why;
        return false;
    }
    auto chunks = SoundChunker::CutIntoMovieChunks(*stream, o.framesPerSecond, 0, &why);
    if (!chunks) {
        error = "cannot cut the sound into chunks: " + why;
        return false;
    }
    soundChunks = std::move(*chunks);
    return true;
}

// Every frame's picture made and encoded with the bundled codec.
bool EncodeDemoPictures(const DemoMovieOptions& o, DemoContent& content, int32_t frames,
                        std::vector<std::vector<uint8_t>>& payloads, std::string& error) {
    // Pictures are made and encoded in runs of kKeyframeInterval frames on a few threads: each
    // run starts with a keyframe and refers only to its own pictures, so the runs are
    // independent of each other (a third of the time of one encoder on three cores).
    constexpr int32_t kKeyframeInterval = 30;
    const int32_t runs = (frames + kKeyframeInterval - 1) / kKeyframeInterval;
    const int32_t workers =
        std::clamp<int32_t>(static_cast<int32_t>(std::thread::hardware_concurrency()), 1, 3);
    payloads.assign(static_cast<size_t>(frames), {});
    std::vector<std::string> runErrors(static_cast<size_t>(runs));
    std::atomic<int32_t> nextRun{0};
    auto work = [&] {
        VideoEncoder encoder;
        std::vector<uint8_t> rgb;
        for (int32_t run = nextRun++; run < runs; run = nextRun++) {
            if (!encoder.Open(o.width, o.height, kKeyframeInterval)) {
                runErrors[run] = "cannot set up the video encoder: " + encoder.Error();
                continue;
            }
            const int32_t end = std::min(frames, (run + 1) * kKeyframeInterval);
            for (int32_t n = run * kKeyframeInterval; n < end; ++n) {
                content.RenderFrame(n, rgb);
                if (!encoder.Encode(rgb.data(), payloads[n])) {
                    runErrors[run] = "cannot encode frame " + std::to_string(n) + ": " + encoder.Error();
                    break;
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int32_t w = 1; w < workers; ++w) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
    for (const std::string& e : runErrors) {
        if (!e.empty()) {
            error = e;
            return false;
        }
    }
    return true;
}

}  // namespace

bool WriteDemoMovie(const DemoMovieOptions& o, std::string& error) {
    int32_t frames = 0;
    if (!CheckDemoOptions(o, frames, error)) return false;

    MovieWriter writer;
    MovieHeader& header = writer.Header();
    header.width = static_cast<int16_t>(o.width);
    header.height = static_cast<int16_t>(o.height);
    header.depth = 16;
    MarkHeaderForBundledCodec(header);

    DemoContent content(o.width, o.height, o.framesPerSecond, o.sampleRate);
    std::vector<std::vector<uint8_t>> soundChunks;
    if (o.sound && !EncodeDemoSound(o, content, frames, header, soundChunks, error)) return false;
    std::vector<std::vector<uint8_t>> payloads;
    if (!EncodeDemoPictures(o, content, frames, payloads, error)) return false;

    for (int32_t n = 0; n < frames; ++n) {
        writer.BeginFrame();
        // The first sound chunk carries 32 frames of sound, so the sound runs out 31 frames
        // before the pictures; the last frames carry pictures only.
        if (static_cast<size_t>(n) < soundChunks.size()) writer.AddChunk(CHUNK_TAG_AA, soundChunks[n]);
        writer.AddChunk(CHUNK_TAG_IV, payloads[n]);
        writer.EndFrame();
    }
    return writer.FinishToFile(o.outPath, &error);
}
