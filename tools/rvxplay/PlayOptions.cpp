// Parses rvxplay's options; every problem becomes one sentence for the user.
#include "tools/rvxplay/PlayOptions.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

// Reads the whole text as a rate with strtod and leaves `out` alone unless it is accepted. The end
// pointer must stand at the terminating zero, so "25" passes while "25fps" stops at 'f' and is
// refused. An empty text is turned away first, because strtod would consume nothing and still
// leave the pointer at that zero.
bool ParseFps(const std::string& text, float& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == nullptr || *end != '\0') return false;
    // The pacing divides by the rate; refuse rates that give no usable frame period.
    if (!std::isfinite(value) || value < 0.1 || value > 1000.0) return false;
    // The range was checked on the double, so the narrowing cannot overflow; it only rounds, as
    // with 29.97.
    out = static_cast<float>(value);
    return true;
}

// Only three depths may get through, because later code tells them apart by exclusion:
// SelectDevices treats whatever is neither 15 nor 24 as 5-6-5, and MakeFlipChain turns 24 into a
// 32-bit mode and passes other values on as they are.
bool ParseDepth(const std::string& text, int& out) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use and still reports success, so the end
    // is compared too: "16bit" reads 16 but ends at 'b' and is refused. A number too large for an
    // int comes back as an error in `ec`.
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    if (value != 15 && value != 16 && value != 24) return false;
    out = value;
    return true;
}

// Digits with at most one decimal point among them, and at least one digit: the only form a
// time is written in. strtod alone would also take a sign, leading spaces, an exponent and
// hexadecimal ("-0", " 30", "1e3", "0x10").
bool IsPlainNumber(const std::string& text, bool pointAllowed) {
    // Tracked apart from the point so that "." and an empty text fail, while "5." and ".5" pass.
    bool digit = false;
    bool point = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && pointAllowed && !point) {
            // A second point no longer meets this condition and falls to the refusal below, so
            // "1.2.3" is not a number.
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

// Checks the form first, which is why strtod needs no end pointer here: digits with one point at
// most are consumed whole. `out` is written only on success.
bool ParseSeconds(const std::string& text, double& out) {
    if (!IsPlainNumber(text, true)) return false;
    const double value = std::strtod(text.c_str(), nullptr);
    // Form alone does not bound the size: a few hundred digits pass IsPlainNumber, yet strtod
    // returns infinity for them.
    if (!std::isfinite(value)) return false;
    out = value;
    return true;
}

}  // namespace

// Splits at the first colon, if there is one. "1:30" gives head "1" and rest 30, so 1 * 60 + 30 =
// 90 s; "12.5" has no colon and is taken as seconds. In "1:2:3" the rest is "2:3", which
// IsPlainNumber refuses, so there is no form with hours. Use `seconds` only when the result is
// true: without a colon it is already written when the upper limit is tested.
bool ParseStartTime(const std::string& text, double& seconds) {
    const size_t colon = text.find(':');
    // The form without a colon may exceed 60, so "90" and "1:30" mean the same. PlayOnce later
    // multiplies the time by the frame rate and caps the product at 2.0e9 before converting it to
    // a frame number.
    if (colon == std::string::npos) return ParseSeconds(text, seconds) && seconds < 1e7;
    // The minutes are digits alone: from_chars would read "-0" as 0, so "-0:30" as 30 s.
    const std::string head = text.substr(0, colon);
    int minutes = 0;
    const auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), minutes);
    // The limit of 100000 minutes keeps the total just above 6,000,000 s at most, which is also
    // under the 1e7 s limit of the form without a colon. An empty head, as in ":30", has no digit
    // and fails here.
    if (!IsPlainNumber(head, false) || ec != std::errc() || end != head.data() + head.size() ||
        minutes > 100000)
        return false;
    double rest = 0.0;
    // Seconds of 60 or more after a colon are refused rather than carried into the minutes: "1:75"
    // is an error, not 135 s.
    if (!ParseSeconds(text.substr(colon + 1), rest) || rest >= 60.0) return false;
    seconds = minutes * 60.0 + rest;
    return true;
}

// Walks the arguments once from left to right and returns at the first problem, with `error` set
// and the options filled only as far as it got. Repeated options are not errors: the last one
// wins, so "-f --windowed" ends up windowed. Combinations are judged only after the loop, so the
// order in which options are given does not matter to those checks.
PlayOptionsResult ParsePlayOptions(const std::vector<std::string>& args) {
    PlayOptionsResult result;
    PlayOptions& o = result.options;
    bool onlyFiles = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the value and moves the loop's index past it, so that it is
        // not read again as an option or a movie. It is taken as it stands, even with a leading
        // dash: "--fps --loop" tries "--loop" as the rate. `a` still refers to the option itself
        // afterwards.
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= args.size()) {
                result.error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        // A lone "-" counts as a movie name, and after "--" everything does, which is how a file
        // whose name begins with a dash can be given.
        if (onlyFiles || a.empty() || a[0] != '-' || a == "-") {
            if (!o.movie.empty()) {
                result.error =
                    "only one movie can be played at a time (got '" + o.movie + "' and '" + a + "')";
                return result;
            }
            o.movie = a;
            continue;
        }
        std::string text;
        if (a == "--") {
            onlyFiles = true;
        } else if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--check-display") {
            o.checkDisplay = true;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "-f" || a == "--fullscreen") {
            o.fullscreen = true;
        } else if (a == "--windowed") {
            o.fullscreen = false;
        } else if (a == "--no-sound") {
            o.sound = false;
        } else if (a == "--skip-late") {
            // Already the default; it matters after an earlier --no-skip-late, which it undoes.
            o.skipLate = true;
        } else if (a == "--no-skip-late") {
            o.skipLate = false;
        } else if (a == "--sync") {
            o.sync = true;
        } else if (a == "--frames-crc") {
            if (!value(o.framesCrcPath)) return result;
        } else if (a == "--audio-out") {
            if (!value(o.audioOutPath)) return result;
        } else if (a == "--timing") {
            if (!value(o.timingPath)) return result;
        } else if (a == "--fps") {
            if (!value(text)) return result;
            float fps = 0;
            if (!ParseFps(text, fps)) {
                result.error = "--fps needs a frame rate between 0.1 and 1000 (got '" + text + "')";
                return result;
            }
            // `fps` stays unset unless the option is given, and ChoosePace depends on that: unset,
            // it keeps the movie's own rate and prints no notice that --fps is ignored.
            o.fps = fps;
        } else if (a == "--osd") {
            if (!value(text)) return result;
            if (text == "auto") {
                o.osd = OsdMode::Auto;
            } else if (text == "always") {
                // A headless playback overrides this choice, since BeginSession then sets
                // OsdMode::Never.
                o.osd = OsdMode::Always;
            } else if (text == "never") {
                o.osd = OsdMode::Never;
            } else {
                result.error = "--osd must be auto, always or never (got '" + text + "')";
                return result;
            }
        } else if (a == "--loop") {
            o.loop = true;
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--start") {
            if (!value(text)) return result;
            if (!ParseStartTime(text, o.startSeconds)) {
                result.error = "--start needs a time in seconds or mm:ss (got '" + text + "')";
                return result;
            }
        } else if (a == "--depth") {
            if (!value(text)) return result;
            if (!ParseDepth(text, o.depth)) {
                result.error = "--depth must be 15, 16 or 24 (got '" + text + "')";
                return result;
            }
        } else {
            // Options are compared whole, so joined forms such as "--fps=25" end up here as well.
            result.error = "unknown option '" + a + "' (see rvxplay --help)";
            return result;
        }
    }
    // These three need no movie, so they return before it is asked for and before the combinations
    // are checked. A mistake among the arguments has already returned by now, even one that
    // follows --help.
    if (o.help || o.version || o.checkDisplay) return result;
    if (o.movie.empty()) {
        result.error = "no movie given (usage: rvxplay [options] MOVIE)";
        return result;
    }
    if (o.sync && (!o.framesCrcPath.empty() || !o.timingPath.empty())) {
        // In synchronous mode the engine shows frames itself and tells the host nothing per frame.
        result.error =
            "--frames-crc and --timing record what the host is notified of; they cannot be used with --sync";
        return result;
    }
    // PlayOnce hands the session its seek control only in notification mode, and in synchronous
    // mode it calls Play without a start frame. "--start 0" is let through, as it asks for nothing
    // but the beginning.
    if (o.sync && (o.loop || o.startSeconds > 0.0)) {
        result.error = "--start and --loop need the notification mode; they cannot be used with --sync";
        return result;
    }
    // SelectDevices picks the null sound device only for a headless playback. This test comes
    // before the one for --no-sound, so a command line that breaks both rules is told about
    // --headless.
    if (!o.audioOutPath.empty() && !o.headless) {
        result.error = "--audio-out records the null sound device; use it with --headless";
        return result;
    }
    if (!o.audioOutPath.empty() && !o.sound) {
        result.error = "--audio-out and --no-sound contradict each other";
        return result;
    }
    return result;
}

// Returns a string literal, which the caller must not free. The text repeats facts kept elsewhere
// and has to change with them: the defaults in PlayOptions, the keys and seek distances in OnKey
// (left and right are 5000 ms there), and the exit status that RunPlaySession works out, such as
// 128 + 2 = 130 for Ctrl-C.
const char* PlayUsage() {
    return "usage: rvxplay [options] MOVIE\n"
           "\n"
           "Plays an RVX6 movie with the Velvane engine.\n"
           "\n"
           "Modes:\n"
           "  (default)            a window of the movie's size on the screen, sound through SDL\n"
           "  --headless           no window and no sound device: plays in real time on the null\n"
           "                       screen and null sound device and prints its progress on stderr\n"
           "  -f, --fullscreen     full screen (a desktop-sized window, picture letterboxed)\n"
           "  --windowed           a window of the movie's size (the default)\n"
           "  --sync               synchronous mode: the engine shows the frames itself\n"
           "\n"
           "Playback:\n"
           "  --no-sound           do not play the movie's sound\n"
           "  --skip-late          do not show frames that are already late (the default)\n"
           "  --no-skip-late       show every frame, late ones at once\n"
           "  --fps N              frame rate when no sound is played: a movie without sound\n"
           "                       (default 15), or a movie with sound played silent (--no-sound,\n"
           "                       no sound device; default the rate its sound implies)\n"
           "  --start TIME         begin at TIME: seconds (90, 12.5) or minutes and seconds (1:30)\n"
           "  --loop               play the movie again from its start each time it ends\n"
           "  --depth 15|16|24     the display's pixel format: 5-5-5, 5-6-5 or 32-bit X8R8G8B8\n"
           "                       (default 16)\n"
           "  --osd auto|always|never  the on-screen display's time line: for a few seconds\n"
           "                       after a key or a mouse movement, or toggled with o (auto,\n"
           "                       the default), all the time, or no on-screen display at all\n"
           "\n"
           "Records:\n"
           "  --frames-crc FILE    one line per shown frame: its index (from 0, over all video\n"
           "                       chunks), the play-clock time it was shown in ms since the first\n"
           "                       frame, and the CRC-32 of its pixels in 8 hex digits\n"
           "  --timing FILE        one line per frame: index, due time, shown time (ms since the\n"
           "                       first frame, '-' when not shown) and 'shown' or 'skipped'\n"
           "  --audio-out FILE.wav with --headless: every byte the sound device played, in the\n"
           "                       movie's format; written as FILE.wav.part and renamed when the\n"
           "                       playback has ended, so a file already there changes only then\n"
           "\n"
           "Other:\n"
           "  --verbose            also the engine's debug lines on stderr (the sound stream it\n"
           "                       refused, the display modes it tried, ...); without it only\n"
           "                       rvxplay's own lines are written there\n"
           "  --check-display      exit 0 when a window can be opened on a display, 1 when not\n"
           "  -h, --help           this text\n"
           "  --version            the version of rvxplay\n"
           "\n"
           "Keys (in a window): space pause/resume, f full screen on/off, m mute, up/down volume,\n"
           "o time line on/off, h or ? the list of keys, left/right seek 5 s, page up/down seek\n"
           "60 s, Home to the start, . one frame while paused, Escape or q stop; closing the\n"
           "window stops too. A double click switches full screen; a click on the progress bar\n"
           "jumps there. The window can be resized and maximised: the picture is scaled to fit.\n"
           "\n"
           "Exit status:\n"
           "  0  the movie played to its end, or you stopped it (q, Escape, closing the window):\n"
           "     a stop you ask for is not a failure\n"
           "  1  the movie cannot be played, or its playback ended early (a damaged or truncated\n"
           "     file, a read error, sound that cannot be decoded, no frame shown, the display\n"
           "     lost); one line on stderr names the file, the frame it stopped at and the reason\n"
           "  2  a command-line mistake, or a record that would be written over the movie, another\n"
           "     record or a folder (--audio-out also over a device or a FIFO)\n"
           "  128 + the signal: stopped by Ctrl-C (130), SIGTERM (143) or SIGHUP (129), after the\n"
           "     playback has stopped and the records are finished\n";
}
