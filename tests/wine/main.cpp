// vv-wine-measure: the figures of the end-to-end play under Wine.
//   frames: reads the frame counter from each screenshot, compares the shot with the decoder's
//           picture of that frame and fits the frames shown against the time of the shots;
//   sound:  correlates a recording of what Wine played with the decoder's sound;
//   record: takes sound from standard input at a fixed byte rate into a file, for an ALSA file
//           device whose output is piped to it: ALSA's null device takes any amount of sound at
//           once, and Wine's sound mixing then runs ahead of real time (about 3 times on this
//           machine, each part of the sound ring mixed again and again), so the pipe is what
//           paces the device as a sound card would.
// Prints one line per shot and a summary of key=value pairs that tests/wine/endtoend.sh judges.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/wine/FrameCounterReader.h"
#include "tests/wine/Picture.h"
#include "tests/wine/SoundCorrelation.h"
#include "tests/wine/SoundTrack.h"
#include "tools/rvxdemo/DemoContent.h"

namespace {

struct Shot {
    double seconds = 0;
    std::string path;
    Picture screen;
    int32_t frame = -1;
    int32_t x = 0;
    int32_t y = 0;
    double meanAbsDiff = 0;
    double psnr = 0;
    double neighbourDiff = 0;  // against the next frame's picture (the previous one for the last)
};

struct Options {
    std::map<std::string, std::string> values;
    const char* Get(const char* name) const {
        const auto it = values.find(name);
        return it == values.end() ? nullptr : it->second.c_str();
    }
};

bool ParseOptions(int argc, char** argv, int first, Options& options) {
    for (int i = first; i < argc; i += 2) {
        if (std::strncmp(argv[i], "--", 2) != 0 || i + 1 >= argc) {
            std::fprintf(stderr, "vv-wine-measure: bad argument %s\n", argv[i]);
            return false;
        }
        options.values[argv[i] + 2] = argv[i + 1];
    }
    return true;
}

// The reader must read rvxdemo's own pictures, alone and placed on a larger screen, before any
// figure of a screenshot is believed.
bool ReaderReadsDemoPictures(int32_t width, int32_t height) {
    DemoContent content(width, height, 15.0, 22050);
    const FrameCounterReader reader(height);
    for (const int32_t n : {0, 7, 10, 59, 123, 299, 1234}) {
        Picture picture;
        picture.width = width;
        picture.height = height;
        content.RenderFrame(n, picture.rgb);
        Picture screen;
        screen.width = width + 37;
        screen.height = height + 11;
        screen.rgb.assign(static_cast<size_t>(screen.width) * screen.height * 3, 0);
        for (int32_t y = 0; y < height; ++y) {
            std::memcpy(&screen.rgb[(static_cast<size_t>(y + 5) * screen.width + 20) * 3], picture.At(0, y),
                        static_cast<size_t>(width) * 3);
        }
        if (reader.Read(picture, 0, 0) != n || reader.Read(screen, 20, 5) != n) {
            std::fprintf(stderr, "vv-wine-measure: the counter reader does not read frame %d of rvxdemo\n",
                         n);
            return false;
        }
    }
    return true;
}

void Compare(const Picture& screen, const Picture& decoded, int32_t x, int32_t y, double& meanAbsDiff,
             double& psnr) {
    int64_t absSum = 0;
    int64_t squareSum = 0;
    for (int32_t row = 0; row < decoded.height; ++row) {
        const uint8_t* s = screen.At(x, y + row);
        const uint8_t* d = decoded.At(0, row);
        for (int32_t i = 0; i < decoded.width * 3; ++i) {
            const int32_t e = static_cast<int32_t>(s[i]) - d[i];
            absSum += e < 0 ? -e : e;
            squareSum += e * e;
        }
    }
    const double count = static_cast<double>(decoded.width) * decoded.height * 3;
    meanAbsDiff = static_cast<double>(absSum) / count;
    const double mse = static_cast<double>(squareSum) / count;
    psnr = mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int Frames(const Options& options) {
    const char* list = options.Get("list");
    const char* raw = options.Get("raw");
    const int32_t width = options.Get("width") ? std::atoi(options.Get("width")) : 0;
    const int32_t height = options.Get("height") ? std::atoi(options.Get("height")) : 0;
    const int32_t depth = options.Get("depth") ? std::atoi(options.Get("depth")) : 0;
    const double maxDifference =
        options.Get("max-difference") ? std::atof(options.Get("max-difference")) : 2.0;
    if (list == nullptr || raw == nullptr || width <= 0 || height <= 0 ||
        (depth != 15 && depth != 16 && depth != 24)) {
        std::fputs(
            "usage: vv-wine-measure frames --list SHOTS --raw VIDEO|- --width W --height H --depth D "
            "[--max-difference M]\n",
            stderr);
        return 2;
    }
    if (!ReaderReadsDemoPictures(width, height)) return 1;

    // Each line of the list: the shot's time in seconds, then its file.
    std::vector<Shot> shots;
    {
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(list, "r"), &std::fclose);
        if (!file) {
            std::fprintf(stderr, "vv-wine-measure: cannot open %s\n", list);
            return 1;
        }
        char line[4096];
        while (std::fgets(line, sizeof(line), file.get()) != nullptr) {
            char path[4000];
            Shot shot;
            if (std::sscanf(line, "%lf %3999s", &shot.seconds, path) != 2) continue;
            shot.path = path;
            shots.push_back(std::move(shot));
        }
    }
    const FrameCounterReader reader(height);
    std::map<int32_t, Picture> wanted;
    for (Shot& shot : shots) {
        std::string error;
        if (!shot.screen.LoadPpm(shot.path, error)) {
            std::fprintf(stderr, "vv-wine-measure: %s\n", error.c_str());
            return 1;
        }
        if (shot.screen.width < width || shot.screen.height < height) continue;
        // Centred, as a refused mode change leaves it, or where the counter reads near there.
        const int32_t cx = (shot.screen.width - width) / 2;
        const int32_t cy = (shot.screen.height - height) / 2;
        for (int32_t r = 0; r <= 24 && shot.frame < 0; ++r) {
            for (int32_t dy = -r; dy <= r && shot.frame < 0; ++dy) {
                for (int32_t dx = -r; dx <= r && shot.frame < 0; ++dx) {
                    if (std::max(std::abs(dx), std::abs(dy)) != r) continue;
                    const int32_t x = cx + dx;
                    const int32_t y = cy + dy;
                    if (x < 0 || y < 0 || x + width > shot.screen.width || y + height > shot.screen.height)
                        continue;
                    shot.frame = reader.Read(shot.screen, x, y);
                    shot.x = x;
                    shot.y = y;
                }
            }
        }
        if (shot.frame >= 0) {
            wanted[shot.frame] = Picture{};
            wanted[shot.frame + 1] = Picture{};
            if (shot.frame > 0) wanted[shot.frame - 1] = Picture{};
        }
    }

    // The decoder's pictures, one after another; only those the shots show are kept.
    {
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::strcmp(raw, "-") == 0 ? stdin : std::fopen(raw, "rb"),
                                                   [](FILE* f) { return f == stdin ? 0 : std::fclose(f); });
        if (!file) {
            std::fprintf(stderr, "vv-wine-measure: cannot open %s\n", raw);
            return 1;
        }
        std::vector<uint8_t> pixels(Picture::DecodedBytes(width, height, depth));
        for (int32_t index = 0; std::fread(pixels.data(), 1, pixels.size(), file.get()) == pixels.size();
             ++index) {
            const auto it = wanted.find(index);
            if (it != wanted.end()) it->second.FromDecoded(pixels.data(), width, height, depth);
        }
    }

    std::vector<double> diffs;
    std::vector<double> psnrs;
    std::vector<const Shot*> read;
    std::vector<double> neighbours;
    int32_t over = 0;
    for (Shot& shot : shots) {
        if (shot.frame < 0) {
            std::printf("shot at %.2f s: no frame counter reads\n", shot.seconds);
            continue;
        }
        const Picture& decoded = wanted[shot.frame];
        if (decoded.rgb.empty()) {
            std::printf("shot at %.2f s: frame %d is not among the decoder's pictures\n", shot.seconds,
                        shot.frame);
            continue;
        }
        // The counter fixes the place to within a font pixel; the picture itself to the pixel.
        double bestDiff = 1e9;
        const int32_t x0 = shot.x;
        const int32_t y0 = shot.y;
        for (int32_t dy = -4; dy <= 4; ++dy) {
            for (int32_t dx = -4; dx <= 4; ++dx) {
                const int32_t x = x0 + dx;
                const int32_t y = y0 + dy;
                if (x < 0 || y < 0 || x + width > shot.screen.width || y + height > shot.screen.height)
                    continue;
                double diff = 0;
                double psnr = 0;
                Compare(shot.screen, decoded, x, y, diff, psnr);
                if (diff < bestDiff) {
                    bestDiff = diff;
                    shot.x = x;
                    shot.y = y;
                    shot.meanAbsDiff = diff;
                    shot.psnr = psnr;
                }
            }
        }
        // How far the shot is from a frame it does not show: what a wrong frame would score.
        const auto next = wanted.find(shot.frame + 1);
        const auto previous = wanted.find(shot.frame - 1);
        const Picture* neighbour = next != wanted.end() && !next->second.rgb.empty() ? &next->second
                                   : previous != wanted.end() && !previous->second.rgb.empty()
                                       ? &previous->second
                                       : nullptr;
        double unused = 0;
        if (neighbour != nullptr)
            Compare(shot.screen, *neighbour, shot.x, shot.y, shot.neighbourDiff, unused);
        std::printf(
            "shot at %.2f s: frame %d at (%d, %d) of %dx%d: mean absolute difference %.2f, PSNR %.1f dB "
            "(%.2f from the neighbouring frame)\n",
            shot.seconds, shot.frame, shot.x, shot.y, shot.screen.width, shot.screen.height, shot.meanAbsDiff,
            shot.psnr, shot.neighbourDiff);
        if (neighbour != nullptr) neighbours.push_back(shot.neighbourDiff);
        if (shot.meanAbsDiff > maxDifference) ++over;
        diffs.push_back(shot.meanAbsDiff);
        psnrs.push_back(shot.psnr);
        read.push_back(&shot);
    }

    // Frames shown against time: the least-squares slope is the rate the movie played at.
    double rate = 0;
    double span = 0;
    if (read.size() >= 2) {
        double st = 0, sf = 0, stt = 0, stf = 0;
        for (const Shot* s : read) {
            st += s->seconds;
            sf += s->frame;
            stt += s->seconds * s->seconds;
            stf += s->seconds * s->frame;
        }
        const double n = static_cast<double>(read.size());
        const double denominator = n * stt - st * st;
        if (denominator > 0) rate = (n * stf - st * sf) / denominator;
        span = read.back()->seconds - read.front()->seconds;
    }
    // Shots before the first picture (Wine starting) and after the last (the player closing) show
    // none; between them every shot should.
    int32_t gaps = 0;
    if (!read.empty()) {
        for (const Shot& shot : shots) {
            if (&shot > read.front() && &shot < read.back() && shot.frame < 0) ++gaps;
        }
    }
    std::printf(
        "shots=%zu read=%zu gaps=%d first=%d last=%d over=%d mad_median=%.2f mad_worst=%.2f psnr_median=%.1f "
        "psnr_worst=%.1f "
        "neighbour_min=%.2f rate=%.3f span=%.1f\n",
        shots.size(), read.size(), gaps, read.empty() ? -1 : read.front()->frame,
        read.empty() ? -1 : read.back()->frame, over, Median(diffs),
        diffs.empty() ? 0.0 : *std::max_element(diffs.begin(), diffs.end()), Median(psnrs),
        psnrs.empty() ? 0.0 : *std::min_element(psnrs.begin(), psnrs.end()),
        neighbours.empty() ? 0.0 : *std::min_element(neighbours.begin(), neighbours.end()), rate, span);
    return 0;
}

int Sound(const Options& options) {
    const char* recordedPath = options.Get("recorded");
    const char* referencePath = options.Get("reference");
    const int32_t rate = options.Get("rate") ? std::atoi(options.Get("rate")) : 0;
    const int32_t channels = options.Get("channels") ? std::atoi(options.Get("channels")) : 0;
    if (recordedPath == nullptr || referencePath == nullptr || rate <= 0 || channels <= 0) {
        std::fputs("usage: vv-wine-measure sound --recorded RAW --rate R --channels C --reference WAV\n",
                   stderr);
        return 2;
    }
    SoundTrack recorded;
    SoundTrack reference;
    std::string error;
    if (!recorded.LoadRaw(recordedPath, rate, channels, error) || !reference.LoadWav(referencePath, error)) {
        std::fprintf(stderr, "vv-wine-measure: %s\n", error.c_str());
        return 1;
    }
    const SoundTrack matched = reference.Resampled(recorded.rate);
    SoundCorrelation correlation;
    correlation.Find(recorded, matched, -0.5, std::max(1.0, recorded.Seconds() - matched.Seconds() + 1.0));
    std::printf("recorded=%.2f reference=%.2f peak=%.4f lag_ms=%.1f\n", recorded.Seconds(),
                reference.Seconds(), correlation.peak, correlation.lagSeconds * 1000.0);
    return 0;
}

int Record(const Options& options) {
    const char* out = options.Get("out");
    const int64_t bytesPerSecond =
        options.Get("bytes-per-second") ? std::atoll(options.Get("bytes-per-second")) : 0;
    if (out == nullptr || bytesPerSecond <= 0) {
        std::fputs(
            "usage: vv-wine-measure record --out FILE --bytes-per-second N  (sound on standard input)\n",
            stderr);
        return 2;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(out, "wb"), &std::fclose);
    if (!file) {
        std::fprintf(stderr, "vv-wine-measure: cannot create %s\n", out);
        return 1;
    }
    // The smallest pipe keeps what the writer is ahead of the pacing to a few milliseconds.
#ifdef F_SETPIPE_SZ
    (void)fcntl(0, F_SETPIPE_SZ, 4096);  // not a pipe, or refused: the pacing still holds
#endif
    // Reads of a 100th of a second, each taken once it is due; a sound card takes its samples
    // the same way, a period at a time.
    const int64_t blockBytes = std::max<int64_t>(4, bytesPerSecond / 100 / 4 * 4);
    std::vector<uint8_t> block(static_cast<size_t>(blockBytes));
    const auto start = std::chrono::steady_clock::now();
    int64_t taken = 0;
    for (;;) {
        const auto due = start + std::chrono::microseconds(taken * 1000000 / bytesPerSecond);
        std::this_thread::sleep_until(due);
        const ssize_t got = read(0, block.data(), block.size());
        if (got <= 0) break;
        if (std::fwrite(block.data(), 1, static_cast<size_t>(got), file.get()) != static_cast<size_t>(got)) {
            std::fprintf(stderr, "vv-wine-measure: cannot write %s\n", out);
            return 1;
        }
        taken += got;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (argc >= 2 && !ParseOptions(argc, argv, 2, options)) return 2;
    if (argc >= 2 && std::strcmp(argv[1], "frames") == 0) return Frames(options);
    if (argc >= 2 && std::strcmp(argv[1], "sound") == 0) return Sound(options);
    if (argc >= 2 && std::strcmp(argv[1], "record") == 0) return Record(options);
    std::fputs("usage: vv-wine-measure frames|sound|record [--option value]...\n", stderr);
    return 2;
}
