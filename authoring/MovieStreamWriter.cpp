// Streaming movie writing: frames laid out by the movie writer and written out one by one, sound
// encoded as it comes and cut into chunks by the sound chunker's sizes, pictures held back only
// until their frame's sound chunk is complete.
#include "authoring/MovieStreamWriter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

#include "authoring/SoundChunker.h"
#include "authoring/VideoEncoder.h"
#include "plugins/Video1Format.h"
#include "stream/ChunkHeader.h"

namespace {

// Bytes a chunk of `payload` bytes takes in the file: its header and its payload raised to a
// multiple of 4.
int64_t StoredChunkBytes(size_t payload) {
    return CHUNK_HEADER_BYTES + ((static_cast<int64_t>(payload) + 3) & ~int64_t{3});
}

// A movie opened by its path: its temporary file, through stdio.
class FileSink final : public MovieStreamWriter::Sink {
public:
    FileSink(std::FILE* file, std::string temporaryPath)
        : file_(file), temporaryPath_(std::move(temporaryPath)) {}
    ~FileSink() override { Remove(); }

    bool Append(std::span<const uint8_t> bytes) override {
        return Failed(std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size());
    }
    bool WriteAt(int64_t offset, std::span<const uint8_t> bytes) override {
        return Failed(std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 ||
                      std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size());
    }
    std::string Failure() const override { return failure_; }

    // Closes the file and renames it to `path`; false with Failure() set and nothing left.
    bool Complete(const std::string& path) {
        std::FILE* file = file_;
        file_ = nullptr;
        if (std::fclose(file) != 0) {
            failure_ = std::string("cannot write (") + std::strerror(errno) + ")";
            std::remove(temporaryPath_.c_str());
            return false;
        }
        if (std::rename(temporaryPath_.c_str(), path.c_str()) != 0) {
            failure_ = std::string("cannot rename the finished movie to it (") + std::strerror(errno) + ")";
            std::remove(temporaryPath_.c_str());
            return false;
        }
        return true;
    }
    // Closes and removes the file, if it is still there.
    void Remove() {
        if (file_ == nullptr) return;
        std::fclose(file_);
        file_ = nullptr;
        std::remove(temporaryPath_.c_str());
    }

private:
    bool Failed(bool failed) {
        if (failed && failure_.empty()) failure_ = std::string("cannot write (") + std::strerror(errno) + ")";
        return !failed;
    }

    std::FILE* file_;
    std::string temporaryPath_;
    std::string failure_;
};

}  // namespace

MovieStreamWriter::~MovieStreamWriter() {
    Discard();
}

std::string MovieStreamWriter::TemporaryPathFor(const std::string& path) {
    return path + ".part";
}

int8_t MovieStreamWriter::AudioFlagsFor(int32_t channels, int32_t sampleRate) {
    const uint32_t code = static_cast<uint32_t>(std::clamp(sampleRate / 22050, 0, 3));
    return static_cast<int8_t>(static_cast<uint8_t>((channels == 2 ? 0x80u : 0u) | code << 5));
}

bool MovieStreamWriter::Fail(const std::string& message) {
    if (error_.empty()) error_ = path_ + ": " + message;
    Discard();
    return false;
}

bool MovieStreamWriter::SinkFailed() {
    return Fail(sink_ != nullptr ? sink_->Failure() : "cannot write");
}

void MovieStreamWriter::Discard() {
    sink_ = nullptr;
    ownFile_.reset();  // removes the temporary file of a movie opened by its path
    held_.clear();
}

bool MovieStreamWriter::Open(const std::string& path, const MovieStreamOptions& options) {
    Discard();
    error_.clear();
    path_ = path;
    temporaryPath_ = TemporaryPathFor(path);
    if (!Begin(options)) return false;
    std::FILE* file = std::fopen(temporaryPath_.c_str(), "wb");
    if (file == nullptr) {
        error_ = path_ + ": cannot write (" + std::strerror(errno) + ")";
        return false;
    }
    ownFile_ = std::make_unique<FileSink>(file, temporaryPath_);
    sink_ = ownFile_.get();
    // The header's place; its totals are written at the end.
    const std::vector<uint8_t> placeholder = MovieWriter(layout_).Finish();
    return sink_->Append(placeholder) || SinkFailed();
}

bool MovieStreamWriter::Open(Sink& sink, const std::string& name, const MovieStreamOptions& options) {
    Discard();
    error_.clear();
    path_ = name;
    temporaryPath_.clear();
    if (!Begin(options)) return false;
    sink_ = &sink;
    const std::vector<uint8_t> placeholder = MovieWriter(layout_).Finish();
    return sink_->Append(placeholder) || SinkFailed();
}

bool MovieStreamWriter::Begin(const MovieStreamOptions& options) {
    options_ = options;
    layout_ = MovieWriter{};
    sound_.reset();
    soundChunks_ = 0;
    soundDone_ = !options.sound;
    firstSoundAt_ = -1;
    lastPicture_.clear();

    if (!FrameWidthAllowed(options.width)) {
        return Fail("width " + std::to_string(options.width) + " is not one of 512, 640, 800, 1024");
    }
    if (options.height < video1::kBlockSide || options.height > video1::kMaxHeight ||
        options.height % video1::kBlockSide != 0) {
        return Fail("height " + std::to_string(options.height) + " is not a multiple of 4 from 4 to " +
                    std::to_string(video1::kMaxHeight));
    }
    if (options.framesPerSecond < 1) return Fail("the frame rate must be at least 1");
    MovieHeader& header = layout_.Header();
    header.width = static_cast<int16_t>(options.width);
    header.height = static_cast<int16_t>(options.height);
    header.depth = 16;
    MarkHeaderForBundledCodec(header);
    if (options.sound) {
        if (options.channels != 1 && options.channels != 2) return Fail("sound has 1 or 2 channels");
        if (options.sampleRate != 22050 && options.sampleRate != 44100 && options.sampleRate != 66150) {
            return Fail("the sound rate must be 22050, 44100 or 66150 Hz");
        }
        const auto perFrame =
            SoundChunker::BytesPerMovieFrame(options.sampleRate, options.channels, options.framesPerSecond);
        if (!perFrame) {
            return Fail(std::to_string(options.sampleRate) + " Hz " +
                        (options.channels == 2 ? "stereo" : "mono") + " sound allows no movie of " +
                        std::to_string(options.framesPerSecond) + " frames per second");
        }
        chunkBytes_ = static_cast<size_t>(*perFrame);
        header.audioFlags = AudioFlagsFor(options.channels, options.sampleRate);
        sound_.emplace(options.channels, options.sampleRate, options.soundOptions);
    }
    return true;
}

bool MovieStreamWriter::AddSound(std::span<const int16_t> samples) {
    if (sink_ == nullptr) return error_.empty() ? Fail("the movie is not open") : false;
    if (!sound_) return true;
    sound_->Push(samples);
    return WriteReadyFrames(false);
}

bool MovieStreamWriter::AddPicture(std::span<const uint8_t> payload) {
    if (sink_ == nullptr) return error_.empty() ? Fail("the movie is not open") : false;
    held_.emplace_back(payload.begin(), payload.end());
    return WriteReadyFrames(false);
}

bool MovieStreamWriter::WriteReadyFrames(bool soundEnded) {
    while (!held_.empty()) {
        chunk_.clear();
        if (sound_ && !soundDone_) {
            const std::span<const uint8_t> pending = sound_->Pending();
            const bool first = soundChunks_ == 0;
            const size_t wanted = first ? chunkBytes_ * SoundChunker::kFirstChunkFrames : chunkBytes_;
            if (pending.size() < wanted && !soundEnded) break;  // this frame's sound is not complete yet
            const size_t take = std::min(wanted, pending.size());
            if (first) {
                // The stream header (its frame count filled in at the end), then the first 32
                // frames of sound; a shorter sound is padded with zero bytes, as the engine takes
                // the frame rate from this chunk's size.
                const auto header = sound_->Header();
                chunk_.assign(header.begin(), header.end());
                chunk_.insert(chunk_.end(), pending.begin(), pending.begin() + static_cast<ptrdiff_t>(take));
                chunk_.resize(header.size() + wanted, 0);
            } else {
                chunk_.assign(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(take));
            }
            sound_->Consume(take);
            if (soundEnded && sound_->Pending().empty()) soundDone_ = true;
            if (chunk_.empty()) soundDone_ = true;  // the sound ended on the last chunk's boundary
        }
        if (!WriteFrame(chunk_, held_.front())) return false;
        lastPicture_ = std::move(held_.front());
        held_.pop_front();
    }
    return true;
}

bool MovieStreamWriter::WriteFrame(std::span<const uint8_t> sound, std::span<const uint8_t> picture) {
    const int64_t frameBytes = FRAME_SIZE_BYTES + (sound.empty() ? 0 : StoredChunkBytes(sound.size())) +
                               StoredChunkBytes(picture.size());
    if (layout_.Offset() + frameBytes > INT32_MAX) return Fail("the movie would be larger than 2 GiB");
    layout_.BeginFrame();
    if (!sound.empty()) {
        if (soundChunks_ == 0) firstSoundAt_ = layout_.Offset() + CHUNK_HEADER_BYTES;
        layout_.AddChunk(CHUNK_TAG_AA, sound);
        ++soundChunks_;
    }
    layout_.AddChunk(CHUNK_TAG_IV, picture);
    layout_.EndFrame();
    const std::vector<uint8_t> bytes = layout_.TakeBody();
    return sink_->Append(bytes) || SinkFailed();
}

bool MovieStreamWriter::WriteAt(long offset, std::span<const uint8_t> bytes) {
    return sink_->WriteAt(offset, bytes) || SinkFailed();
}

bool MovieStreamWriter::Finish() {
    if (sink_ == nullptr) return error_.empty() ? Fail("the movie is not open") : false;
    if (sound_) sound_->Finish();
    if (!WriteReadyFrames(true)) return false;
    // Sound that outlasts the pictures: the last picture again (every block of a Video-1
    // picture is coded or skipped against the same picture, so it shows the same) until the
    // last sound chunk is written.
    while (!soundDone_ && !lastPicture_.empty()) {
        held_.push_back(lastPicture_);
        if (!WriteReadyFrames(true)) return false;
    }
    if (layout_.FramesWritten() == 0) return Fail("the movie has no picture");
    const std::vector<uint8_t> header = layout_.Finish();
    if (!WriteAt(0, std::span<const uint8_t>(header).first(MOVIE_HEADER_BYTES))) return false;
    if (sound_ && firstSoundAt_ >= 0) {
        const auto stream = sound_->Header();
        if (!WriteAt(firstSoundAt_, stream)) return false;
    }
    sink_ = nullptr;
    if (!ownFile_) return true;  // the sink's owner completes the file
    std::unique_ptr<Sink> file = std::move(ownFile_);
    auto* own = static_cast<FileSink*>(file.get());
    if (!own->Complete(path_)) {
        error_ = path_ + ": " + own->Failure();
        return false;
    }
    return true;
}
