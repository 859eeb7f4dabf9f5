// rvxdec's work: walks a movie as the engine's stream scheduler does, decodes every sound chunk
// to the PCM block the engine plays for it and every video chunk with the decoder library the
// engine would load, and writes what was asked for (WAV, per-picture CRC-32, raw pictures).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sound/Adpcm.h"
#include "stream/MovieStream.h"
#include "tools/common/OutputFile.h"
#include "tools/rvxdec/DecodeOptions.h"

class MovieExport;
class WalkTrace;

class MovieDecode {
public:
    MovieDecode();
    ~MovieDecode();
    MovieDecode(const MovieDecode&) = delete;
    MovieDecode& operator=(const MovieDecode&) = delete;

    // Decodes the movie named in options. Returns the exit status: 0, or 1 after a message on
    // standard error. Whatever was decoded before a failure in the middle of the movie is
    // still written to the records (--wav, --frame-crc, --video-raw); the export is given up
    // (with --keep-partial, it is kept under its partial name). An output that cannot be written
    // leaves its name as it was.
    int32_t Run(const DecodeOptions& options);

    // How the walk's data ended, once Run has walked it: the stream reader's classification
    // (OK complete, ERR_FILE_TRUNCATED, ERR_DATA_ENDS_EARLY) or ERR_BAD_CHUNK_TAG for a walk
    // that broke off at a malformed chunk; empty when the walk stopped before the data ended
    // (a sound chunk that cannot be decoded, an output that cannot be written, no walk at all).
    const std::optional<ResultCode>& Ending() const { return ending_; }
    // The file offset the walk's data ended at (MovieStream::DataEndOffset), once it has.
    int32_t EndOffset() const { return movie_.DataEndOffset(); }

private:
    bool Fail(const std::string& message);
    bool FailOutput(const std::string& message);
    bool FailCode(const char* what, ResultCode code);
    bool OpenOutputs();
    bool OpenExport();
    bool CommitOutputs();
    bool Walk();
    // The data has ended: notes how, and fails with one line naming the frame when it did not
    // end whole or the movie holds no picture.
    bool DataEnded(const WalkTrace& trace);
    bool FailEarlyEnd(ResultCode why);
    bool HandleVideo(const uint8_t* data, int32_t length);
    bool HandleSound(const uint8_t* data, int32_t length);
    bool SendFirstSoundBlock(const uint8_t* data, int32_t length);
    bool SendNextSoundBlock(const uint8_t* data, int32_t length);
    bool AppendSoundBlock(const uint8_t* adpcm, int32_t adpcmBytes);

    DecodeOptions options_;
    MovieStream movie_;
    bool decoderLoaded_ = false;
    bool wantVideo_ = false;
    bool wantSound_ = false;
    bool decodePictures_ = false;  // the decoder library is run on every video chunk
    int32_t decodeDepth_ = 15;
    bool bundledCodec_ = false;
    int64_t rateNum_ = 15;  // the export's frame rate, rateNum_ / rateDen_ pictures a second
    int64_t rateDen_ = 1;
    std::unique_ptr<MovieExport> export_;  // --export, in builds with FFmpeg

    // Pictures: two surfaces, the current one and the previous one, as the engine keeps them.
    std::vector<uint8_t> surfaces_[2];
    int32_t videoChunks_ = 0;

    // Sound.
    bool firstBlockSent_ = false;
    StreamDatas adpcm_ = {};
    std::vector<uint8_t> pcm_;

    std::optional<ResultCode> ending_;

    OutputFile wav_;
    OutputFile crc_;
    OutputFile raw_;
};
