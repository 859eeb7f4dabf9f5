// rvxdec's walk through a movie, its sound decoding (the engine's first and later sound blocks)
// and its picture decoding through the loaded decoder library.
#include "tools/rvxdec/MovieDecode.h"

#include <zlib.h>

#include <cinttypes>
#include <cstring>

#include "decoder/DecoderPlugin.h"
#include "platform/dsound/WavFile.h"
#include "plugins/Video1Format.h"
#include "sound/SoundBlock.h"
#include "tools/common/EndingWords.h"
#include "tools/common/OpenFailure.h"
#include "tools/common/WalkTrace.h"
#include "tools/rvxprobe/MovieProbe.h"
#ifdef VV_RVXDEC_EXPORT
#include "tools/rvxdec/MovieExport.h"
#else
// Without FFmpeg there is no exporter; Run refuses --export before it would need one.
class MovieExport {};
#endif

MovieDecode::MovieDecode() = default;

MovieDecode::~MovieDecode() {
    export_.reset();  // an export not finished is removed, as are the records' temporaries
    // Nothing is left to report to at the end of the run; no other player uses rvxdec's decoder.
    if (decoderLoaded_) (void)UnloadDecoder();
    movie_.Close();
}

bool MovieDecode::Fail(const std::string& message) {
    std::fprintf(stderr, "rvxdec: %s: %s\n", options_.movie.c_str(), message.c_str());
    return false;
}

// An output's own line names its file and the cause.
bool MovieDecode::FailOutput(const std::string& message) {
    std::fprintf(stderr, "rvxdec: %s\n", message.c_str());
    return false;
}

bool MovieDecode::FailCode(const char* what, ResultCode code) {
    return Fail(std::string(what) + ": " + ResultCodeName(code) + " (" + std::to_string(code) + ")");
}

int32_t MovieDecode::Run(const DecodeOptions& options) {
    options_ = options;
    const bool exporting = !options_.exportPath.empty();
    wantSound_ = !options_.wavPath.empty();
    wantVideo_ = !options_.frameCrcPath.empty() || !options_.videoRawPath.empty();

    ResultCode r = movie_.Open(options_.movie.c_str(), nullptr);
    if (r != OK)
        return Fail(std::string("cannot open: ") + ResultCodeName(r) + " (" + std::to_string(r) +
                    "): " + OpenFailureWords(options_.movie, r)),
               1;
    if (wantSound_ && movie_.audioFlags == 0) return Fail("the movie has no sound"), 1;

    bundledCodec_ = std::memcmp(reinterpret_cast<const uint8_t*>(&movie_.header) + video1::kHeaderTagOffset,
                                video1::kHeaderTag, video1::kHeaderTagBytes) == 0;
    decodePictures_ = wantVideo_;
    decodeDepth_ = options_.depth;
    if (exporting) {
        // The export's frame rate is the one the player paces the movie by, which the probe
        // works out from the first sound chunk wherever it lies. The probe loads and unloads a
        // decoder to see whether one takes the movie: before this run loads its own.
        MovieProbe probe;
        const ResultCode probed = ProbeMovie(options_.movie.c_str(), probe);
        if (probed != OK) return FailCode("cannot probe", probed), 1;
        rateNum_ = probe.rateNum;
        rateDen_ = probe.rateDen;
        // The bundled codec's payloads are copied; another codec's pictures are decoded at the
        // depth that keeps every colour bit and stored losslessly.
        if (!bundledCodec_) {
            if (wantVideo_ && options_.depthGiven && options_.depth != 24)
                return Fail(
                           "a movie in another codec is exported from pictures decoded at depth 24; "
                           "give --depth 24 or export on its own"),
                       1;
            decodePictures_ = true;
            decodeDepth_ = 24;
        }
        if (movie_.audioFlags != 0) wantSound_ = true;
    }

    if (decodePictures_) {
        r = LoadDecoder(&movie_.header, decodeDepth_);
        if (r != OK && r != ERR_DECODER_ALREADY_LOADED) return FailCode("no decoder for this movie", r), 1;
        decoderLoaded_ = true;
        if (movie_.header.height <= 0) return Fail("the movie's frame height is not positive"), 1;
        const int32_t bytesPerPixel = decodeDepth_ == 24 ? 4 : 2;
        const size_t bytes = static_cast<size_t>(movie_.header.width) * movie_.header.height * bytesPerPixel;
        surfaces_[0].assign(bytes, 0);
        surfaces_[1].assign(bytes, 0);
    }
    if (wantSound_ && Adpcm_Init(ADPCM_LIBRARY_VERSION) != 0) return Fail("wrong ADPCM library version"), 1;
    if (!OpenOutputs()) return 1;
    if (exporting && !OpenExport()) return 1;

    // A read error ends the walk's data as the file's end would, and is classified with the
    // other ends (ERR_READ): what was read before it is still written.
    bool walked = Walk();
    bool written = true;
#ifdef VV_RVXDEC_EXPORT
    // The export is a file that is whole or not there: one cut short is given up, and OUT stays
    // as it was, unless --keep-partial asked for what was decoded under a name of its own.
    if (export_ && walked && !export_->Finish()) written = FailOutput(export_->Error());
    if (export_ && !walked && options_.keepPartial && !export_->Failed() &&
        !export_->Finish(PartialExportPath(options_.exportPath)))
        written = FailOutput(export_->Error());
    if (export_) export_->Discard();
#endif
    if (wav_.IsOpen()) {
        if (pcm_.size() > kVvWavMaxDataBytes) {
            written = FailOutput(options_.wavPath + ": the sound is longer than a WAV file holds");
            wav_.Discard();
        } else {
            uint8_t header[kVvWavHeaderBytes];
            VvWavHeader(VvPcmWaveFormat(movie_.channels, movie_.sampleRate),
                        static_cast<uint32_t>(pcm_.size()), header);
            if (!wav_.Write(header, sizeof header) || !wav_.Write(pcm_.data(), pcm_.size()))
                written = FailOutput(wav_.Error());
        }
    }
    if (!CommitOutputs()) written = false;
    return walked && written ? 0 : 1;
}

bool MovieDecode::OpenOutputs() {
    struct Output {
        const std::string& path;
        OutputFile& file;
    } outputs[] = {{options_.wavPath, wav_}, {options_.frameCrcPath, crc_}, {options_.videoRawPath, raw_}};
    for (Output& o : outputs) {
        if (o.path.empty()) continue;
        if (!o.file.Open(o.path, OutputKind::Record)) return FailOutput(o.file.Error());
    }
    return true;
}

bool MovieDecode::OpenExport() {
#ifdef VV_RVXDEC_EXPORT
    ExportLayout layout;
    layout.width = movie_.header.width;
    layout.height = movie_.header.height;
    layout.rateNum = rateNum_;
    layout.rateDen = rateDen_;
    layout.copyVideo1 = bundledCodec_;
    layout.channels = movie_.audioFlags != 0 ? movie_.channels : 0;
    layout.sampleRate = movie_.sampleRate;
    export_ = std::make_unique<MovieExport>();
    if (!export_->Open(options_.exportPath, layout)) return FailOutput(export_->Error());
    return true;
#else
    return Fail("--export is not in this build");
#endif
}

// Each record that was written whole goes under its name; one whose writing failed (its line
// was printed then) is given up, its name as it was.
bool MovieDecode::CommitOutputs() {
    bool ok = true;
    for (OutputFile* file : {&wav_, &crc_, &raw_}) {
        if (!file->IsOpen()) continue;
        if (file->Failed()) {
            file->Discard();
            ok = false;
        } else if (!file->Commit()) {
            ok = FailOutput(file->Error());
        }
    }
    return ok;
}

// The stream scheduler's walk: frame size, chunk headers, each payload read whole (its stored
// size) and handled at once. The data ends at a zero size, at dataEnd or at the file's end, and
// is classified there as the engine classifies it; an unknown chunk tag aborts the walk, as it
// aborts the engine's stream.
bool MovieDecode::Walk() {
    const WalkTrace trace("rvxdec", options_.movie, options_.verbose);
    std::vector<uint8_t> payload;
    ResultCode r = movie_.NextFrame();
    if (r != OK) return DataEnded(trace);
    trace.Frame(movie_);
    for (;;) {
        r = movie_.NextChunk();
        if (r == ERR_END_OF_DATA) return DataEnded(trace);
        if (r != OK) {
            ending_ = r;
            return FailEarlyEnd(r);
        }
        trace.Chunk(movie_);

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
        if (last) return DataEnded(trace);
        if (movie_.FrameExhausted() != 0) {
            if (movie_.NextFrame() != OK) return DataEnded(trace);
            trace.Frame(movie_);
        }
    }
}

bool MovieDecode::DataEnded(const WalkTrace& trace) {
    const ResultCode ending = movie_.DataEndResult();
    ending_ = ending;
    trace.End(movie_, ending);
    if (ending != OK) return FailEarlyEnd(ending);
    // The player shows nothing of a movie without pictures, and ends it with this code.
    if (videoChunks_ == 0) return FailEarlyEnd(ERR_NO_PICTURES);
    return true;
}

bool MovieDecode::FailEarlyEnd(ResultCode why) {
    // The words rvxplay ends such a playback with: the first frame not decoded, of how many the
    // header declares, and why.
    return Fail(EarlyEndWords(why, videoChunks_, movie_.frameCount));
}

bool MovieDecode::HandleVideo(const uint8_t* data, int32_t length) {
    const int32_t index = videoChunks_++;
#ifdef VV_RVXDEC_EXPORT
    if (export_ && bundledCodec_ && !export_->AddVideo1Payload(data, length))
        return FailOutput(export_->Error());
#endif
    if (!decodePictures_) return true;
    std::vector<uint8_t>& cur = surfaces_[index % 2];
    std::vector<uint8_t>& prev = surfaces_[(index + 1) % 2];
    DecodeVideoFrame(data, length, prev.data(), cur.data());
#ifdef VV_RVXDEC_EXPORT
    if (export_ && !bundledCodec_ && !export_->AddPicture(cur.data())) return FailOutput(export_->Error());
#endif
    if (crc_.IsOpen()) {
        const uLong crc = crc32_z(crc32_z(0L, Z_NULL, 0), cur.data(), cur.size());
        char line[32];
        const int n = std::snprintf(line, sizeof line, "%d %08lx\n", index, static_cast<unsigned long>(crc));
        if (!crc_.Write(line, static_cast<size_t>(n))) return FailOutput(crc_.Error());
    }
    if (raw_.IsOpen() && !raw_.Write(cur.data(), cur.size())) return FailOutput(raw_.Error());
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
#ifdef VV_RVXDEC_EXPORT
    if (export_ && !export_->AddSound(pcm_.data() + at, static_cast<size_t>(blockBytes)))
        return FailOutput(export_->Error());
#endif
    if (!wav_.IsOpen()) pcm_.resize(at);  // kept only for the WAV, written whole at the end
    return true;
}
