// rvxdec's walk through a movie, its sound decoding (the engine's first and later sound blocks)
// and its picture decoding through the loaded decoder library.
#include "tools/rvxdec/MovieDecode.h"

#include <zlib.h>

#include <cinttypes>
#include <cstring>

#include "decoder/DecoderPlugin.h"
#include "platform/dsound/WavFile.h"
#include "sound/SoundBlock.h"

namespace {

std::FILE* OpenOutput(const std::string& path) {
    return path == "-" ? stdout : std::fopen(path.c_str(), "wb");
}

bool CloseOutput(std::FILE*& f) {
    if (f == nullptr) return true;
    const bool ok = f == stdout ? std::fflush(f) == 0 : std::fclose(f) == 0;
    f = nullptr;
    return ok;
}

}  // namespace

MovieDecode::~MovieDecode() {
    CloseOutputs();
    // Nothing is left to report to at the end of the run; no other player uses rvxdec's decoder.
    if (decoderLoaded_) (void)UnloadDecoder();
    movie_.Close();
}

bool MovieDecode::Fail(const std::string& message) {
    std::fprintf(stderr, "rvxdec: %s: %s\n", options_.movie.c_str(), message.c_str());
    return false;
}

bool MovieDecode::FailCode(const char* what, ResultCode code) {
    return Fail(std::string(what) + ": " + ResultCodeName(code) + " (" + std::to_string(code) + ")");
}

int32_t MovieDecode::Run(const DecodeOptions& options) {
    options_ = options;
    wantSound_ = !options_.wavPath.empty();
    wantVideo_ = !options_.frameCrcPath.empty() || !options_.videoRawPath.empty();

    ResultCode r = movie_.Open(options_.movie.c_str(), nullptr);
    if (r != OK) return FailCode("cannot open", r), 1;
    if (wantSound_ && movie_.audioFlags == 0) return Fail("the movie has no sound"), 1;

    if (wantVideo_) {
        r = LoadDecoder(&movie_.header, options_.depth);
        if (r != OK && r != ERR_DECODER_ALREADY_LOADED) return FailCode("no decoder for this movie", r), 1;
        decoderLoaded_ = true;
        if (movie_.header.height <= 0) return Fail("the movie's frame height is not positive"), 1;
        const int32_t bytesPerPixel = options_.depth == 24 ? 4 : 2;
        const size_t bytes = static_cast<size_t>(movie_.header.width) * movie_.header.height * bytesPerPixel;
        surfaces_[0].assign(bytes, 0);
        surfaces_[1].assign(bytes, 0);
    }
    if (wantSound_ && Adpcm_Init(ADPCM_LIBRARY_VERSION) != 0) return Fail("wrong ADPCM library version"), 1;
    if (!OpenOutputs()) return 1;

    const bool walked = Walk();
    bool written = true;
    if (wav_ != nullptr &&
        !VvWriteWav(wav_, VvPcmWaveFormat(movie_.channels, movie_.sampleRate), pcm_.data(), pcm_.size()))
        written = Fail("cannot write " + options_.wavPath);
    if (!CloseOutputs()) written = Fail("cannot finish writing the output");
    return walked && written ? 0 : 1;
}

bool MovieDecode::OpenOutputs() {
    struct Output {
        const std::string& path;
        std::FILE*& file;
    } outputs[] = {{options_.wavPath, wav_}, {options_.frameCrcPath, crc_}, {options_.videoRawPath, raw_}};
    for (Output& o : outputs) {
        if (o.path.empty()) continue;
        o.file = OpenOutput(o.path);
        if (o.file == nullptr) return Fail("cannot create " + o.path + ": " + std::strerror(errno));
    }
    return true;
}

bool MovieDecode::CloseOutputs() {
    bool ok = CloseOutput(wav_);
    ok = CloseOutput(crc_) && ok;
    ok = CloseOutput(raw_) && ok;
    return ok;
}

// The stream scheduler's walk: frame size, chunk headers, each payload read whole (its stored
// size) and handled at once. The data ends at a zero size, at dataEnd or at the file's end; an
// unknown chunk tag aborts the walk, as it aborts the engine's stream.
bool MovieDecode::Walk() {
    std::vector<uint8_t> payload;
    ResultCode r = movie_.NextFrame();
    if (r != OK) return true;  // no frames: nothing to decode
    for (;;) {
        r = movie_.NextChunk();
        if (r == ERR_END_OF_DATA) return true;
        if (r != OK) return FailCode("stream aborted", r);

        const int32_t stored = movie_.ChunkStoredSize();
        payload.resize(static_cast<size_t>(stored) + 4);
        const ResultCode read = movie_.ReadPayload(payload.data(), stored);
        if (read != OK && read != ERR_END_OF_DATA) return FailCode("cannot read a chunk", read);
        const int32_t length = movie_.ChunkDataSize();
        movie_.AdvancePosition(stored);
        movie_.ConsumeFrameBytes(stored);
        const bool last = read == ERR_END_OF_DATA || movie_.AtDataEnd() != 0;

        // A chunk that is the last data of the movie is handled too, sound as well as video:
        // the engine decodes and shows or plays it, so its output is part of the movie.
        if (IsVideoTag(movie_.chunk.tag) ? !HandleVideo(payload.data(), length)
                                         : !HandleSound(payload.data(), length))
            return false;
        if (last) return true;
        if (movie_.FrameExhausted() != 0 && movie_.NextFrame() != OK) return true;
    }
}

bool MovieDecode::HandleVideo(const uint8_t* data, int32_t length) {
    const int32_t index = videoChunks_++;
    if (!wantVideo_) return true;
    std::vector<uint8_t>& cur = surfaces_[index % 2];
    std::vector<uint8_t>& prev = surfaces_[(index + 1) % 2];
    DecodeVideoFrame(data, length, prev.data(), cur.data());
    if (crc_ != nullptr) {
        const uLong crc = crc32_z(crc32_z(0L, Z_NULL, 0), cur.data(), cur.size());
        if (std::fprintf(crc_, "%d %08lx\n", index, static_cast<unsigned long>(crc)) < 0)
            return Fail("cannot write " + options_.frameCrcPath);
    }
    if (raw_ != nullptr && std::fwrite(cur.data(), 1, cur.size(), raw_) != cur.size())
        return Fail("cannot write " + options_.videoRawPath);
    return true;
}

bool MovieDecode::HandleSound(const uint8_t* data, int32_t length) {
    if (!wantSound_) return true;
    if (!firstBlockSent_) {
        firstBlockSent_ = true;
        return SendFirstSoundBlock(data, length);
    }
    return SendNextSoundBlock(data, length);
}

// The first sound chunk: its stream header is opened as the engine opens it (the same checks,
// the layout against the movie header's channel count among them), then its ADPCM data behind
// the header becomes the first block.
bool MovieDecode::SendFirstSoundBlock(const uint8_t* data, int32_t length) {
    int32_t adpcmStatus = 0;
    const int32_t opened = OpenSoundBlockStream(data, length, movie_.channels, &adpcm_, &adpcmStatus);
    switch (opened) {
        case SOUND_BLOCK_OK:
            break;
        case SOUND_BLOCK_SHORT_HEADER:
            return Fail("the first sound chunk holds " + std::to_string(length) + " bytes, less than its " +
                        std::to_string(AQD_HEADER_BYTES) + "-byte stream header");
        case SOUND_BLOCK_BAD_HEADER:
            return Fail("bad sound stream header (ADPCM status " + std::to_string(adpcmStatus) + ")");
        case SOUND_BLOCK_LAYOUT_MISMATCH:
            return Fail(std::string("the sound stream is ") + (adpcm_.stereo != 0 ? "stereo" : "mono") +
                        " but the movie header says " + (movie_.channels == 2 ? "stereo" : "mono"));
        default:
            return Fail(SoundBlockStatusText(opened));
    }
    return AppendSoundBlock(data + AQD_HEADER_BYTES, length - AQD_HEADER_BYTES);
}

// Every later sound chunk: its whole payload is ADPCM data.
bool MovieDecode::SendNextSoundBlock(const uint8_t* data, int32_t length) {
    return AppendSoundBlock(data, length);
}

// One chunk's PCM block, decoded and completed with silence by the engine's own fill, added to
// the WAV's samples.
bool MovieDecode::AppendSoundBlock(const uint8_t* adpcm, int32_t adpcmBytes) {
    int32_t frames = 0;
    int32_t bytes = 0;
    if (!ComputeNextSoundBlockSize(adpcmBytes, movie_.channels, &frames, &bytes))
        return Fail("a sound chunk is too large to decode");
    const size_t at = pcm_.size();
    pcm_.resize(at + static_cast<size_t>(bytes));
    int32_t blockBytes = 0;
    const int32_t filled =
        FillSoundBlock(&adpcm_, adpcm, adpcmBytes, movie_.channels, pcm_.data() + at, bytes, &blockBytes);
    if (filled != SOUND_BLOCK_OK) return Fail(SoundBlockStatusText(filled));
    return true;
}
