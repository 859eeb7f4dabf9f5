// rvxdec's command line.
#include "tools/rvxdec/DecodeOptions.h"

#include <cctype>
#include <cstring>

namespace {

// Compares the last four characters in lower case, so "OUT.AVI" passes and "clip.avi.bak" does
// not. The cast to unsigned char matters because std::tolower is undefined for negative values,
// which a plain char can hold in a non-ASCII name.
bool EndsInAviOrMkv(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".avi" || ext == ".mkv";
}

}  // namespace

// Fixed when the program is compiled. ParseDecodeOptions does not ask it, so --export parses the
// same way in either build.
bool DecodeCanExport() {
#ifdef VV_RVXDEC_EXPORT
    return true;
#else
    return false;
#endif
}

// The synopsis is repeated at the top of DecodeUsage, so a change to an option has to be made in
// both texts.
const char* DecodeUsageLine() {
    return "usage: rvxdec MOVIE [--export OUT.avi|OUT.mkv [--keep-partial]] [--wav OUT.wav] [--frame-crc "
           "OUT]\n"
           "              [--video-raw OUT] [--depth 15|16|24] [--verbose]   (rvxdec --help for more)\n";
}

std::string PartialExportPath(const std::string& exportPath) {
    const size_t dot = exportPath.find_last_of('.');
    const size_t slash = exportPath.find_last_of("/\\");
    // A dot before the last separator belongs to a folder, not to an extension: in "out.d/clip"
    // the dot is at 3 and the slash at 5, so the result is "out.d/clip.partial" and the folder
    // name stays intact.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return exportPath + ".partial";
    // For "x.avi" the dot is at 1: "x", then ".partial", then ".avi". Keeping the extension last
    // leaves the partial file with the ending of its container.
    return exportPath.substr(0, dot) + ".partial" + exportPath.substr(dot);
}

OutputCheck CheckDecodeOutputs(const DecodeOptions& options, std::string& error) {
    // One object collects the names for the whole check, since each output is compared with those
    // added before it. The movie goes in first so that every output is held against it.
    OutputNames names;
    names.AddInput(options.movie, "the movie");
    const OutputCheck checked = names.AddOutputs(
        {
            {options.exportPath, OutputKind::File, "the --export output"},
            {options.wavPath, OutputKind::Record, "the --wav output"},
            {options.frameCrcPath, OutputKind::Record, "the --frame-crc output"},
            {options.videoRawPath, OutputKind::Record, "the --video-raw output"},
        },
        error);
    // The error already names the output that was turned down, so it is passed on untouched.
    if (checked != OutputCheck::Allowed) return checked;
    // Relies on ParseDecodeOptions having refused --keep-partial without --export; an empty export
    // path would turn into the name ".partial" here. Added last, the partial name is also compared
    // with the other outputs, so --wav x.partial.avi clashes with --export x.avi.
    if (options.keepPartial) {
        return names.AddOutput(PartialExportPath(options.exportPath), OutputKind::File,
                               "the --keep-partial file", error);
    }
    return OutputCheck::Allowed;
}

// One string built from adjacent literals. The conditional lines in the middle continue the
// --keep-partial paragraph, so they must stay between whole literals.
const char* DecodeUsage() {
    return "usage: rvxdec MOVIE [--export OUT.avi|OUT.mkv [--keep-partial]] [--wav OUT.wav] [--frame-crc "
           "OUT]\n"
           "              [--video-raw OUT] [--depth 15|16|24] [--verbose]\n"
           "\n"
           "Decodes an RVX6 movie as the player does, without showing or playing it.\n"
           "\n"
           "  --export OUT     a file that other players open, written through FFmpeg's libraries:\n"
           "                   AVI for a name ending in .avi, Matroska for .mkv. Pictures of the\n"
           "                   bundled codec are copied as MS Video-1 pictures, bit for bit, without\n"
           "                   re-encoding; pictures of another codec are decoded by its decoder\n"
           "                   library (at depth 24) and stored losslessly as FFV1. The sound is\n"
           "                   16-bit PCM, the same samples as --wav. The frame rate is the one the\n"
           "                   player paces the movie by. The file appears under its name only when\n"
           "                   it is complete: it is written as OUT.part beside OUT and renamed over\n"
           "                   it at the end, and a movie that cannot be decoded to its end, a full\n"
           "                   disk or Ctrl-C leaves OUT as it was.\n"
           "  --keep-partial   with --export: a movie that cannot be decoded to its end is exported as\n"
           "                   far as it was decoded, as OUT.partial.avi (or .mkv) beside OUT\n"
#ifndef VV_RVXDEC_EXPORT
           "                   This rvxdec was built without FFmpeg (as the Windows build is), so it\n"
           "                   cannot export.\n"
#endif
           "\n"
           "  --wav OUT.wav    the sound, every sound chunk decoded to the PCM block the player\n"
           "                   plays for it (silence past the end of the sound stream), as a WAV\n"
           "                   file with the movie's channels and sample rate\n"
           "  --frame-crc OUT  one line per video chunk in file order: its index from 0 and the\n"
           "                   CRC-32 of the decoded picture (8 lowercase hex digits)\n"
           "  --video-raw OUT  the decoded pictures one after another, top-down rows, little-endian\n"
           "                   pixels: depth 15 rgb555le, 16 rgb565le, 24 bgr0 (4 bytes a pixel)\n"
           "  --depth D        display depth to decode for (15, 16 or 24; default 15)\n"
           "  --verbose        also a line on stderr for every frame and chunk walked and for the\n"
           "                   end of the data\n"
           "  --help           this text\n"
           "  --version        the version of rvxdec\n"
           "\n"
           "Every OUT but --export's may be '-' for standard output (for one of the outputs at most),\n"
           "a FIFO or a device such as /dev/null, written straight to; a file is written under a\n"
           "temporary name and renamed over OUT when it is complete. After a movie that cannot be\n"
           "decoded to its end they hold what was decoded before. No OUT may be MOVIE, another OUT\n"
           "or a folder.\n"
           "Pictures are decoded by the decoder library for the movie's width, found next to rvxdec.\n"
           "Exit status: 0 success, 1 failure, 2 bad usage (an OUT refused among them). A movie\n"
           "whose data does not end whole (the file is cut, the data ends before the frames its\n"
           "header declares, a chunk is corrupt) or that has no pictures is a failure, as it is for\n"
           "the player: one line names the frame it ends at and why.\n";
}

// Goes through the arguments once, left to right, and leaves the rules that involve several
// options until after the loop, because options and movie may come in any order. An option given
// twice keeps its last value. After a false return, options may be partly filled and should not be
// used.
bool ParseDecodeOptions(int argc, char** argv, DecodeOptions& options, std::string& error) {
    options = DecodeOptions{};
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Takes the following argument whatever it looks like, which is how "-" can be given as an
        // output. It advances the loop's own index through the reference capture, so the loop does
        // not see the value again as an option or a movie.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                error = std::string(a) + " needs a value";
                return false;
            }
            into = argv[++i];
            // An empty path means "not asked for" everywhere else, so an empty value would
            // silently drop the output.
            if (into.empty()) {
                error = std::string(a) + " needs a non-empty value";
                return false;
            }
            return true;
        };
        // Help and version return at once and skip the checks after the loop, so the caller must
        // test these two flags before it relies on a movie or an output being set. A mistake
        // earlier on the line is still reported first.
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            options.help = true;
            return true;
        } else if (std::strcmp(a, "--version") == 0) {
            options.version = true;
            return true;
        } else if (std::strcmp(a, "--export") == 0) {
            if (!value(options.exportPath)) return false;
            // This also turns away "-", which is shorter than an extension, so an export never
            // goes to standard output.
            if (!EndsInAviOrMkv(options.exportPath)) {
                error = "--export needs a file name ending in .avi or .mkv, not " + options.exportPath;
                return false;
            }
        } else if (std::strcmp(a, "--verbose") == 0) {
            options.verbose = true;
        } else if (std::strcmp(a, "--keep-partial") == 0) {
            options.keepPartial = true;
        } else if (std::strcmp(a, "--wav") == 0) {
            if (!value(options.wavPath)) return false;
        } else if (std::strcmp(a, "--frame-crc") == 0) {
            if (!value(options.frameCrcPath)) return false;
        } else if (std::strcmp(a, "--video-raw") == 0) {
            if (!value(options.videoRawPath)) return false;
        } else if (std::strcmp(a, "--depth") == 0) {
            std::string d;
            if (!value(d)) return false;
            // Compared as text before the conversion, so std::stoi sees just these three values
            // and cannot throw; "015" and "16x" are refused.
            if (d != "15" && d != "16" && d != "24") {
                error = "--depth must be 15, 16 or 24, not " + d;
                return false;
            }
            options.depth = std::stoi(d);
            // Tells an explicit --depth 15 from the default 15: MovieDecode::Run refuses a given
            // depth other than 24 when it must decode another codec for an export as well as for
            // --frame-crc or --video-raw, but overrides the default quietly.
            options.depthGiven = true;
        } else if (a[0] == '-' && a[1] != '\0') {
            // A lone "-" is not an option and falls through to the branches for the movie name.
            error = std::string("unknown option ") + a;
            return false;
        } else if (options.movie.empty()) {
            options.movie = a;
        } else {
            error = std::string("more than one movie given: ") + a;
            return false;
        }
    }
    if (options.movie.empty()) {
        error = "no movie given";
        return false;
    }
    // --verbose, --depth and --keep-partial produce no output of their own, so they do not count
    // as work.
    if (options.wavPath.empty() && options.frameCrcPath.empty() && options.videoRawPath.empty() &&
        options.exportPath.empty()) {
        error = "nothing to do: give --export, --wav, --frame-crc or --video-raw";
        return false;
    }
    // Reached when another output was asked for, as in --wav with --keep-partial; --keep-partial
    // alone has already failed the check above.
    if (options.keepPartial && options.exportPath.empty()) {
        error = "--keep-partial keeps a partial export: give --export too";
        return false;
    }
    // Each comparison adds 0 or 1: --wav - with --frame-crc - gives 2 and is refused, as the two
    // outputs would mix in one stream. The export path is left out because its required ending
    // rules "-" out.
    const int stdoutUses =
        (options.wavPath == "-") + (options.frameCrcPath == "-") + (options.videoRawPath == "-");
    if (stdoutUses > 1) {
        error = "only one output can go to standard output";
        return false;
    }
    return true;
}
