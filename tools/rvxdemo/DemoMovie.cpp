// Encodes the demo content and writes it as an RVX6 movie, frame by frame, with the streaming
// movie writer.
#include "tools/rvxdemo/DemoMovie.h"

#include "authoring/AqdEncoder.h"
#include "authoring/MovieStreamWriter.h"
#include "authoring/VideoEncoder.h"
#include "stream/MovieHeader.h"
#include "tools/common/MovieOutputSink.h"
#include "tools/common/OutputFile.h"
#include "tools/rvxdemo/DemoContent.h"
#include "tools/rvxenc/Progress.h"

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
    if (!FrameWidthAllowed(o.width)) {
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

// Pictures made and encoded in runs of kKeyframeInterval frames on a few threads, a batch of runs
// at a time: each run starts with a keyframe and refers only to its own pictures, so the runs
// are independent of each other (a third of the time of one encoder on three cores), and only
// one batch of payloads is held before it is written.
class DemoPictures {
public:
    static constexpr int32_t kKeyframeInterval = 30;

    DemoPictures(const DemoMovieOptions& o, const DemoContent& content)
        : o_(o),
          content_(content),
          workers_(std::clamp<int32_t>(static_cast<int32_t>(std::thread::hardware_concurrency()), 1, 3)) {}

    int32_t BatchFrames() const { return workers_ * kKeyframeInterval; }

    // Encodes frames first .. first + count - 1 into payloads (one per frame).
    bool Encode(int32_t first, int32_t count, std::vector<std::vector<uint8_t>>& payloads,
                std::string& error) {
        const int32_t runs = (count + kKeyframeInterval - 1) / kKeyframeInterval;
        payloads.assign(static_cast<size_t>(count), {});
        std::vector<std::string> runErrors(static_cast<size_t>(runs));
        std::atomic<int32_t> nextRun{0};
        auto work = [&] {
            VideoEncoder encoder;
            std::vector<uint8_t> rgb;
            for (int32_t run = nextRun++; run < runs; run = nextRun++) {
                if (!encoder.Open(o_.width, o_.height, kKeyframeInterval)) {
                    runErrors[run] = "cannot set up the video encoder: " + encoder.Error();
                    continue;
                }
                const int32_t end = std::min(count, (run + 1) * kKeyframeInterval);
                for (int32_t n = run * kKeyframeInterval; n < end; ++n) {
                    content_.RenderFrame(first + n, rgb);
                    if (!encoder.Encode(rgb.data(), payloads[static_cast<size_t>(n)])) {
                        runErrors[run] =
                            "cannot encode frame " + std::to_string(first + n) + ": " + encoder.Error();
                        break;
                    }
                }
            }
        };
        std::vector<std::thread> threads;
        for (int32_t w = 1; w < workers_; ++w) threads.emplace_back(work);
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

private:
    const DemoMovieOptions& o_;
    const DemoContent& content_;
    int32_t workers_;
};

}  // namespace

bool WriteDemoMovie(const DemoMovieOptions& o, std::string& error) {
    int32_t frames = 0;
    if (!CheckDemoOptions(o, frames, error)) return false;
    int8_t flags = 0;
    if (o.sound && !SoundFlags(o.sampleRate, true, flags)) {
        error = "the sample rate must be 22050, 44100 or 66150 Hz";
        return false;
    }

    MovieStreamOptions streamOptions;
    streamOptions.width = o.width;
    streamOptions.height = o.height;
    streamOptions.framesPerSecond = o.framesPerSecond;
    streamOptions.sound = o.sound;
    streamOptions.channels = 2;
    streamOptions.sampleRate = o.sampleRate;
    streamOptions.soundOptions = AqdEncodeOptions{1};
    // Written under a temporary name beside the movie's and renamed when complete: a demo that
    // fails or is interrupted leaves what the name held as it was. The writer is made after the
    // file, so it stops writing into it before the file is given up.
    OutputFile out;
    if (!out.Open(o.outPath, OutputKind::File)) {
        error = out.Error();
        return false;
    }
    MovieOutputSink sink(out);
    MovieStreamWriter writer;
    if (!writer.Open(sink, o.outPath, streamOptions)) {
        error = writer.Error();
        return false;
    }

    const DemoContent content(o.width, o.height, o.framesPerSecond, o.sampleRate);
    // The sound lasts exactly as long as the pictures, so it ends with the last one.
    const std::vector<int16_t> pcm =
        o.sound ? content.RenderSound(frames / static_cast<double>(o.framesPerSecond))
                : std::vector<int16_t>{};
    const size_t samplesPerFrame = static_cast<size_t>(o.sampleRate / o.framesPerSecond) * 2;
    DemoPictures pictures(o, content);
    Progress progress(stderr, o.showProgress, frames / static_cast<double>(o.framesPerSecond));
    std::vector<std::vector<uint8_t>> payloads;
    for (int32_t first = 0; first < frames; first += pictures.BatchFrames()) {
        const int32_t count = std::min(pictures.BatchFrames(), frames - first);
        if (!pictures.Encode(first, count, payloads, error)) return false;
        for (int32_t i = 0; i < count; ++i) {
            const size_t from = std::min(pcm.size(), static_cast<size_t>(first + i) * samplesPerFrame);
            const size_t to =
                (first + i + 1 == frames) ? pcm.size() : std::min(pcm.size(), from + samplesPerFrame);
            if (!writer.AddSound(std::span<const int16_t>(pcm).subspan(from, to - from)) ||
                !writer.AddPicture(payloads[static_cast<size_t>(i)])) {
                error = writer.Error();
                return false;
            }
            progress.Update((first + i + 1) / static_cast<double>(o.framesPerSecond), first + i + 1);
        }
    }
    if (!writer.Finish()) {
        error = writer.Error();
        return false;
    }
    if (!out.Commit()) {
        error = out.Error();
        return false;
    }
    progress.End(frames / static_cast<double>(o.framesPerSecond), frames);
    return true;
}
