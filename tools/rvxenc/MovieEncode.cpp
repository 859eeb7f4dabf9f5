// The encoding pipeline.
#include "tools/rvxenc/MovieEncode.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <vector>

#include "authoring/MovieStreamWriter.h"
#include "authoring/SoundChunker.h"
#include "plugins/Video1Format.h"
#include "stream/MovieHeader.h"
#include "tools/common/MovieOutputSink.h"
#include "tools/common/OutputFile.h"
#include "tools/rvxenc/PictureEncoder.h"
#include "tools/rvxenc/Progress.h"

namespace {

int32_t Fail(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "rvxenc: %s: %s\n", what.c_str(), why.c_str());
    return 1;
}

// A message that names its file itself (the writer's) or the option at fault.
int32_t Fail(const std::string& message) {
    std::fprintf(stderr, "rvxenc: %s\n", message.c_str());
    return 1;
}

bool RateAllowed(int32_t fps, bool sound, int32_t sampleRate, int32_t channels) {
    return !sound || SoundChunker::BytesPerMovieFrame(sampleRate, channels, fps).has_value();
}

// The allowed rates next to `fps`, for an error line.
std::string NearbyRates(int32_t fps, int32_t sampleRate, int32_t channels) {
    std::string below;
    std::string above;
    for (int32_t f = fps - 1; f >= 1 && below.empty(); --f) {
        if (RateAllowed(f, true, sampleRate, channels)) below = std::to_string(f);
    }
    for (int32_t f = fps + 1; f <= 120 && above.empty(); ++f) {
        if (RateAllowed(f, true, sampleRate, channels)) above = std::to_string(f);
    }
    if (below.empty()) return above;
    if (above.empty()) return below;
    return below + " or " + above;
}

std::string SoundText(int32_t sampleRate, int32_t channels) {
    return std::to_string(sampleRate) + " Hz " + (channels == 2 ? "stereo" : "mono");
}

}  // namespace

int32_t MovieWidthFor(double displayWidth) {
    for (const int32_t width : kFrameWidthsVersion6) {
        if (width >= displayWidth - 0.5) return width;
    }
    return kFrameWidthsVersion6[std::size(kFrameWidthsVersion6) - 1];
}

int32_t MovieRateFor(double sourceRate, bool sound, int32_t sampleRate, int32_t channels) {
    const double wanted = sourceRate > 0 ? sourceRate : 25.0;
    int32_t best = 0;
    for (int32_t f = 1; f <= 120; ++f) {
        if (!RateAllowed(f, sound, sampleRate, channels)) continue;
        if (best == 0 || std::abs(f - wanted) < std::abs(best - wanted) - 1e-3) best = f;
    }
    return best == 0 ? 15 : best;
}

bool PlanMovie(const EncodeOptions& options, const SourceInfo& source, MoviePlan& plan, std::string& error) {
    plan = MoviePlan{};
    if (options.width > 0) {
        const std::string size =
            "--size " + std::to_string(options.width) + "x" + std::to_string(options.height);
        if (!FrameWidthAllowed(options.width)) {
            error = size + ": the width must be 512, 640, 800 or 1024";
            return false;
        }
        if (options.height % video1::kBlockSide != 0 || options.height > video1::kMaxHeight) {
            error = size + ": the height must be a multiple of 4 up to " + std::to_string(video1::kMaxHeight);
            return false;
        }
        plan.width = options.width;
        plan.height = options.height;
    } else {
        plan.width = MovieWidthFor(source.displayWidth);
        const double height = plan.width * source.height / source.displayWidth;
        plan.height = std::clamp(static_cast<int32_t>(std::lround(height / 4)) * 4, 4, video1::kMaxHeight);
    }
    plan.sound = options.sound && source.hasSound;
    plan.sampleRate = options.sampleRate;
    plan.channels = options.channels > 0 ? options.channels : (source.channels >= 2 ? 2 : 1);
    if (options.framesPerSecond > 0) {
        if (!RateAllowed(options.framesPerSecond, plan.sound, plan.sampleRate, plan.channels)) {
            error = "--fps " + std::to_string(options.framesPerSecond) + ": " +
                    SoundText(plan.sampleRate, plan.channels) + " sound allows " +
                    NearbyRates(options.framesPerSecond, plan.sampleRate, plan.channels) +
                    " frames per second near it";
            return false;
        }
        plan.framesPerSecond = options.framesPerSecond;
    } else {
        plan.framesPerSecond =
            MovieRateFor(source.framesPerSecond, plan.sound, plan.sampleRate, plan.channels);
    }
    return true;
}

int32_t MovieEncode::Run(const EncodeOptions& options, const std::atomic<bool>& stop) {
    SourceReader reader;
    std::string error;
    if (!reader.Open(options.input, error)) return Fail(options.input, error);
    const SourceInfo& source = reader.Info();
    MoviePlan plan;
    if (!PlanMovie(options, source, plan, error)) return Fail(error);

    PictureEncoder video;
    if (!video.Start(plan.width, plan.height, options.keyframeInterval, 4, error))
        return Fail(options.output, error);
    MovieStreamOptions writerOptions;
    writerOptions.width = plan.width;
    writerOptions.height = plan.height;
    writerOptions.framesPerSecond = plan.framesPerSecond;
    writerOptions.sound = plan.sound;
    writerOptions.channels = plan.channels;
    writerOptions.sampleRate = plan.sampleRate;
    writerOptions.soundOptions.searchPaths = options.soundSearch;
    // The movie is written under a temporary name beside OUTPUT and renamed over it only when it
    // is complete; every way out before that removes it and leaves OUTPUT as it was.
    OutputFile out;
    if (!out.Open(options.output, OutputKind::File)) return Fail(out.Error());
    MovieOutputSink sink(out);
    MovieStreamWriter writer;
    if (!writer.Open(sink, options.output, writerOptions)) return Fail(writer.Error());

    Progress progress(stderr, !options.quiet && isatty(STDERR_FILENO) == 1, source.duration);
    const double fps = plan.framesPerSecond;
    int64_t made = 0;           // movie frames given a picture
    std::vector<uint8_t> held;  // the last source picture, until the next one says how long it shows
    std::deque<std::vector<uint8_t>> payloads;
    double pictureEnd = 0;
    bool failed = false;

    // The payloads the encoder's thread has finished, to the writer.
    auto writeFinished = [&] {
        video.TakeFinished(payloads);
        for (; !payloads.empty(); payloads.pop_front()) {
            if (!writer.AddPicture(payloads.front())) {
                error = writer.Error();
                failed = true;
                return false;
            }
        }
        return true;
    };
    auto emit = [&](const uint8_t* rgb) {
        if (!video.Push(rgb)) {
            error = options.output + ": " + video.Error();
            failed = true;
            return false;
        }
        if (!writeFinished()) return false;
        ++made;
        progress.Update(static_cast<double>(made) / fps, made);
        return !stop.load(std::memory_order_relaxed);
    };
    // Movie frame k is shown at k / fps and takes the source picture nearest that time. A
    // picture arriving at t settles every frame whose time lies before the midpoint between the
    // picture held (at heldSeconds) and t: those take the held picture, and a frame exactly at
    // the midpoint takes the later one. The first picture also covers the frames before it.
    // (The midpoint of the source's own pictures, not half a movie frame: with a source faster
    // than the movie, half a movie frame reaches past the nearer picture.)
    double heldSeconds = 0.0;
    auto onPicture = [&](const uint8_t* rgb, double seconds, double duration) {
        const size_t bytes = static_cast<size_t>(plan.width) * plan.height * 3;
        const double settledBefore = held.empty() ? seconds : (heldSeconds + seconds) / 2.0;
        while (static_cast<double>(made) / fps < settledBefore) {
            if (!emit(held.empty() ? rgb : held.data())) return false;
        }
        held.assign(rgb, rgb + bytes);
        heldSeconds = seconds;
        pictureEnd = seconds + duration;
        return !stop.load(std::memory_order_relaxed);
    };
    auto onSound = [&](std::span<const int16_t> samples) {
        if (!writer.AddSound(samples)) {
            error = writer.Error();
            failed = true;
            return false;
        }
        return !stop.load(std::memory_order_relaxed);
    };

    const bool read = reader.Run(plan.width, plan.height, options.fit, plan.sound, plan.sampleRate,
                                 plan.channels, onPicture, onSound, error);
    if (stop.load()) {
        writer.Discard();
        progress.End(static_cast<double>(made) / fps, made);
        return Fail(options.output, "interrupted; no movie written");
    }
    if (failed) return Fail(error);
    if (!read) return Fail(options.input, error);
    if (held.empty()) return Fail(options.input, "its video stream holds no picture");
    // The last picture shows until the pictures' end.
    const int64_t frames = std::max<int64_t>(1, std::llround(pictureEnd * fps));
    while (made < frames) {
        if (!emit(held.data())) {
            if (failed) return Fail(error);
            writer.Discard();
            return Fail(options.output, "interrupted; no movie written");
        }
    }
    if (!video.Finish()) return Fail(options.output, video.Error());
    if (!writeFinished()) return Fail(error);
    if (!writer.Finish()) return Fail(writer.Error());
    if (!out.Commit()) return Fail(out.Error());
    progress.End(static_cast<double>(writer.FramesWritten()) / fps, made);

    if (!options.quiet) {
        const int32_t written = writer.FramesWritten();
        std::printf("%s: %dx%d, %d frames at %d fps, %.2f s, %s, %lld bytes\n", options.output.c_str(),
                    plan.width, plan.height, written, plan.framesPerSecond, written / fps,
                    plan.sound ? SoundText(plan.sampleRate, plan.channels).c_str() : "no sound",
                    static_cast<long long>(writer.Bytes()));
    }
    return 0;
}
