// Writes an RVX6 movie to a file as its pictures and sound come, in memory that does not grow with
// the movie's length: each frame goes to the file as soon as its sound is ready, and the header's
// totals and the sound stream's frame count are filled in at the end. The file is written under
// a temporary name next to the movie's and renamed to it only when it is complete, so a failed or
// interrupted writing never leaves a file that looks like a whole movie; or it goes to a sink the
// caller gives, which then decides what becomes of the file (rvxenc's checked output file).
//
// The layout is the one the engine reads: every frame holds one video chunk, in front of it the
// frame's sound chunk while the sound lasts. The first sound chunk (in frame 0) carries the AQD
// stream header and the sound of the first 32 movie frames, each later one the sound of one
// movie frame, and the last one ends with the stream's last sample: the movie's sound is exactly
// the sound given, and it ends with the last picture when the pictures last as long as it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "authoring/AqdStreamEncoder.h"
#include "authoring/MovieWriter.h"

struct MovieStreamOptions {
    int32_t width = 640;           // 512, 640, 800 or 1024
    int32_t height = 480;          // a multiple of 4, at most the decoder's largest height
    int32_t framesPerSecond = 15;  // with sound: one the sound's rate and channels allow
    bool sound = true;
    int32_t channels = 2;        // 1 or 2
    int32_t sampleRate = 22050;  // 22050, 44100 or 66150
    AqdEncodeOptions soundOptions;
};

// Not thread-safe; one writer per movie. Every failure is a false result with Error() set (a
// sentence that starts with the movie's name); after one, the writer only discards.
class MovieStreamWriter {
public:
    MovieStreamWriter() = default;
    ~MovieStreamWriter();  // discards an unfinished movie
    MovieStreamWriter(const MovieStreamWriter&) = delete;
    MovieStreamWriter& operator=(const MovieStreamWriter&) = delete;

    // Where the movie's bytes go: in order from the start, and the header's and the sound
    // stream's totals again at their places at the end. Each call false when the bytes could not
    // be written, with Failure() saying why ("cannot write (no space left on the device)").
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual bool Append(std::span<const uint8_t> bytes) = 0;
        virtual bool WriteAt(int64_t offset, std::span<const uint8_t> bytes) = 0;
        virtual std::string Failure() const = 0;
    };

    // Checks the options and starts writing `path` under its temporary name. False when the
    // options make no playable movie or the temporary file cannot be made.
    bool Open(const std::string& path, const MovieStreamOptions& options);
    // The same into `sink` (which must outlive the writing), the movie called `name` in errors.
    // Finish then leaves the file to the sink's owner to complete or give up, and Discard only
    // stops writing into it.
    bool Open(Sink& sink, const std::string& name, const MovieStreamOptions& options);

    // Interleaved 16-bit samples of the movie's sound (its channels, its rate), in order.
    bool AddSound(std::span<const int16_t> samples);
    // The next picture as a payload of the bundled video codec.
    bool AddPicture(std::span<const uint8_t> payload);

    // Writes what is held back, fills in the totals, and renames the file to its own name. A
    // movie whose sound outlasts its pictures gets the last picture again until the sound ends.
    // False (and nothing left under either name) when the file cannot be completed.
    bool Finish();
    // Removes the temporary file; nothing is left. Safe to call at any time.
    void Discard();

    const std::string& Error() const { return error_; }
    // The temporary name the movie is written under until Finish.
    const std::string& TemporaryPath() const { return temporaryPath_; }
    // Frames written to the file so far, and pictures given but held back for their sound.
    int32_t FramesWritten() const { return layout_.FramesWritten(); }
    int32_t PicturesHeld() const { return static_cast<int32_t>(held_.size()); }
    // Sample frames of sound given so far (per channel).
    int64_t SoundFrames() const { return sound_ ? sound_->Frames() : 0; }
    // Bytes of the file so far (what Finish would make it, less what is held back).
    int64_t Bytes() const { return layout_.Offset(); }

    // Name a movie is written under until it is complete: `path` with ".part" added.
    static std::string TemporaryPathFor(const std::string& path);
    // The header's sound byte for a channel count and a rate (22050, 44100 or 66150 Hz).
    static int8_t AudioFlagsFor(int32_t channels, int32_t sampleRate);

private:
    bool Begin(const MovieStreamOptions& options);
    bool Fail(const std::string& message);
    bool SinkFailed();
    // Writes the held pictures whose sound chunks are complete (all of them once the sound ends).
    bool WriteReadyFrames(bool soundEnded);
    bool WriteFrame(std::span<const uint8_t> sound, std::span<const uint8_t> picture);
    bool WriteAt(long offset, std::span<const uint8_t> bytes);

    MovieStreamOptions options_;
    std::string path_;
    std::string temporaryPath_;
    Sink* sink_ = nullptr;           // null: not open
    std::unique_ptr<Sink> ownFile_;  // the temporary file of a movie opened by its path
    MovieWriter layout_;             // lays out each frame's bytes, and the header at the end
    std::optional<AqdStreamEncoder> sound_;
    size_t chunkBytes_ = 0;      // ADPCM bytes of one movie frame
    int32_t soundChunks_ = 0;    // sound chunks written
    bool soundDone_ = false;     // the last sound chunk is written
    int32_t firstSoundAt_ = -1;  // file offset of the first sound chunk's payload
    std::deque<std::vector<uint8_t>> held_;
    std::vector<uint8_t> lastPicture_;
    std::vector<uint8_t> chunk_;
    std::string error_;
};
