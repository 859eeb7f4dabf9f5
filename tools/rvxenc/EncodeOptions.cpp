// rvxenc's command line.
#include "tools/rvxenc/EncodeOptions.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace {

// Turns the argument list into an EncodeOptions and holds the help text. ParseEncodeOptions walks
// argv once from left to right: an option with a value takes the next argument through a local
// helper that moves the loop index on, and what is not an option fills the input, then the output.
// It ends at the first mistake with a sentence in error, leaving options partly filled. Only form
// and fixed ranges are judged here; PlanMovie later decides whether the size and rate suit a
// movie.
bool ParseInt(std::string_view text, int32_t& value) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text: "30fps" stops at the 'f' and is refused, as are "+30"
    // and " 30", which from_chars does not accept. A value too large for int32_t sets ec and is
    // refused too.
    return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

// The limits and defaults quoted here are plain text, repeated from EncodeOptions,
// ParseEncodeOptions and PlanMovie; a change to one of those has to be made here as well.
const char* EncodeUsage() {
    return "usage: rvxenc [options] INPUT OUTPUT.rvx\n"
           "\n"
           "Makes an RVX6 movie of INPUT (any file FFmpeg reads: MP4, MKV, WebM, AVI, MOV, image\n"
           "sequences): its first video stream becomes the pictures, encoded with the bundled codec,\n"
           "and its first sound stream the AQD sound. The movie lasts as long as its source.\n"
           "\n"
           "Pictures:\n"
           "  --size WxH        width 512, 640, 800 or 1024, height a multiple of 4 up to 1024\n"
           "                    (default: the smallest width that holds the source's, 1024 for wider\n"
           "                    sources, and the height that keeps its aspect ratio)\n"
           "  --fit pad|crop    keep the aspect ratio with black bars (pad, default) or by cutting\n"
           "                    off what overhangs (crop)\n"
           "  --fps N           movie frames per second (default: the source's rate when the sound\n"
           "                    allows it, otherwise the nearest rate it allows); pictures are\n"
           "                    dropped or repeated by their time stamps\n"
           "  --keyframes N     a keyframe every N pictures (default 30); fewer keyframes make a\n"
           "                    smaller movie\n"
           "Sound:\n"
           "  --rate R          22050 (default), 44100 or 66150 Hz\n"
           "  --channels 1|2    default: 2 for a stereo source, 1 for a mono one\n"
           "  --sound-search N  sound encoder's search width, 1 (fastest) to 256 (best); default 32\n"
           "  --no-sound        a movie without sound (played at the rate the player is given)\n"
           "Other:\n"
           "  --quiet           no progress line and no summary\n"
           "  --version         the version\n"
           "  --help            this text\n"
           "\n"
           "A progress line is shown on standard error when it is a terminal; a one-line summary\n"
           "follows on standard output. The movie is written as OUTPUT.rvx.part beside OUTPUT.rvx and\n"
           "renamed over it only when it is complete: a failure, a full disk or Ctrl-C leaves OUTPUT.rvx\n"
           "as it was. OUTPUT must not be INPUT, a folder, a device or a FIFO.\n"
           "Exit status: 0 success, 1 failure (one line on standard error names the file and the\n"
           "cause), 2 a command-line mistake (an OUTPUT refused among them).\n";
}

bool ParseEncodeOptions(int argc, char** argv, EncodeOptions& options, std::string& error) {
    // Starts from the defaults, so nothing from an earlier use of the same struct survives and a
    // zero still means "choose from the source".
    options = EncodeOptions{};
    int32_t positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Takes the argument after the option and steps i past it, so the loop does not read it
        // again as an option or a file name. An empty argument counts as missing. One that starts
        // with '-' is accepted as a value: "--fps -5" gets as far as the range check and fails
        // there.
        auto value = [&](std::string_view& into) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                error = std::string(a) + " needs a value";
                return false;
            }
            into = argv[++i];
            return true;
        };
        // Both bounds are inclusive. ParseInt writes into before the range is checked, so a
        // refused number can remain in options; the callers return false at once.
        auto number = [&](int32_t& into, int32_t low, int32_t high) {
            std::string_view text;
            if (!value(text)) return false;
            if (!ParseInt(text, into) || into < low || into > high) {
                error = std::string(a) + " must be a whole number from " + std::to_string(low) + " to " +
                        std::to_string(high) + ", not '" + std::string(text) + "'";
                return false;
            }
            return true;
        };
        std::string_view text;
        // Help and version end the parsing with success, before later arguments are looked at and
        // before the count of file names is checked. The caller therefore has to test these flags
        // before it uses input or output.
        if (a == "--help" || a == "-h") {
            options.help = true;
            return true;
        } else if (a == "--version") {
            options.version = true;
            return true;
        } else if (a == "--size") {
            if (!value(text)) return false;
            // Splits at the first 'x': "640x480" gives 640 and 480, while "640x480x2" leaves
            // "480x2" for the height, which ParseInt refuses. Zero is refused as well, because a
            // width of 0 stands for a size chosen from the source.
            const size_t x = text.find('x');
            if (x == std::string_view::npos || !ParseInt(text.substr(0, x), options.width) ||
                !ParseInt(text.substr(x + 1), options.height) || options.width < 1 || options.height < 1) {
                error = "--size must be WIDTHxHEIGHT, such as 640x480, not '" + std::string(text) + "'";
                return false;
            }
        } else if (a == "--fit") {
            if (!value(text)) return false;
            if (text == "pad") {
                options.fit = PictureFit::Pad;
            } else if (text == "crop") {
                options.fit = PictureFit::Crop;
            } else {
                error = "--fit must be pad or crop, not '" + std::string(text) + "'";
                return false;
            }
        } else if (a == "--fps") {
            if (!number(options.framesPerSecond, 1, 120)) return false;
        } else if (a == "--keyframes") {
            if (!number(options.keyframeInterval, 1, 100000)) return false;
        } else if (a == "--rate") {
            if (!value(text)) return false;
            // A list of three rates rather than a range, so the number helper does not fit.
            if (!ParseInt(text, options.sampleRate) ||
                (options.sampleRate != 22050 && options.sampleRate != 44100 && options.sampleRate != 66150)) {
                error = "--rate must be 22050, 44100 or 66150, not '" + std::string(text) + "'";
                return false;
            }
        } else if (a == "--channels") {
            if (!number(options.channels, 1, 2)) return false;
        } else if (a == "--sound-search") {
            if (!number(options.soundSearch, 1, 256)) return false;
        } else if (a == "--no-sound") {
            options.sound = false;
        } else if (a == "--quiet" || a == "-q") {
            options.quiet = true;
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + std::string(a);
            return false;
        } else if (positional == 0) {
            // File names may stand before, between or after the options; only their order among
            // themselves decides which is the input.
            options.input = a;
            ++positional;
        } else if (positional == 1) {
            options.output = a;
            ++positional;
        } else {
            error = "more than one input and one output given: " + std::string(a);
            return false;
        }
    }
    if (positional < 2) {
        error = positional == 0 ? "no INPUT and OUTPUT given" : "no OUTPUT given";
        return false;
    }
    return true;
}
