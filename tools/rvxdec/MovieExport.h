// rvxdec --export: writes a movie's pictures and sound into an AVI or Matroska file through
// libavformat, so that any other player opens it. Pictures of the bundled codec are MS Video-1
// packets already and are copied as they are; pictures of any other codec arrive decoded (bgr0)
// and are encoded losslessly with FFV1. Sound is 16-bit PCM. The file is written through the
// tools' checked output file, under a temporary name beside OUT renamed over it only when it is
// complete, so a failed export leaves OUT as it was and no file that looks whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/common/OutputFile.h"

struct ExportLayout {
    int32_t width = 0;
    int32_t height = 0;
    // The movie's frame rate as a fraction (pictures per second = num / den).
    int64_t rateNum = 15;
    int64_t rateDen = 1;
    bool copyVideo1 = true;  // payloads are copied; otherwise bgr0 pictures are encoded
    int32_t channels = 0;    // 0: no sound stream
    int32_t sampleRate = 0;
};

class MovieExport {
public:
    MovieExport();
    ~MovieExport();
    MovieExport(const MovieExport&) = delete;
    MovieExport& operator=(const MovieExport&) = delete;

    // True when path ends in a name this exporter can write (.avi or .mkv, any letter case).
    static bool KnownExtension(const std::string& path);

    // Opens the output and writes its header. False with Error() set on failure.
    bool Open(const std::string& path, const ExportLayout& layout);

    // One picture, in display order: a Video-1 payload (copyVideo1) or a top-down bgr0 picture
    // of width x height x 4 bytes. False with Error() set on failure.
    bool AddVideo1Payload(const uint8_t* payload, int32_t length);
    bool AddPicture(const uint8_t* bgr0);

    // 16-bit interleaved PCM of the movie's channels, in order.
    bool AddSound(const uint8_t* pcm, size_t bytes);

    // Flushes, writes the trailer and renames the file to its name, or to `otherName` (a name in
    // the same folder: a partial export kept aside). False with Error() set, nothing left.
    bool Finish(const std::string& otherName = "");
    // Gives the export up: the temporary is removed, OUT is as it was.
    void Discard();

    const std::string& Error() const { return error_; }
    bool Failed() const { return !error_.empty(); }

private:
    struct Av;
    bool Fail(const std::string& what, int code);
    bool Write(int32_t stream, int64_t pts, int64_t duration, bool key, const uint8_t* data, size_t size);
    bool Drain();

    std::unique_ptr<Av> av_;
    ExportLayout layout_;
    std::string path_;
    OutputFile out_;
    int64_t pictures_ = 0;
    int64_t soundFrames_ = 0;
    std::string error_;
};
