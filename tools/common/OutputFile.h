// One output file of a tool, written so that it never destroys what a user has: the bytes go to a
// temporary name beside the output, made exclusively, and only a complete file is renamed over
// the name; on any failure, or when the object goes without Commit, the temporary is removed and a
// file already under the name is as it was. Every write, the flush and the close are checked, and
// a failure is one sentence naming the file and the cause in words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What an output is for, which decides how a name that is not a new or regular file is taken.
enum class OutputKind : int32_t {
    // A file that is whole only when complete (a movie, an export, a WAV whose header is written
    // at the end): a regular file, through a temporary name renamed over it. Anything else under
    // the name (a folder, a device, a FIFO) is refused.
    File,
    // A record written in order from its start (rvxdec's --wav, --frame-crc, --video-raw): a regular
    // file as File, while an existing character device (/dev/null) or FIFO is written straight to
    // and never renamed over, so that scripts can send a record nowhere or into a pipe. "-" is
    // standard output.
    Record,
    // A record that a reader follows while it grows (rvxplay's --frames-crc and --timing, whose
    // lines are read during the playback): written under its own name from the start, devices and
    // FIFOs straight, as Record.
    LiveRecord,
};

// Not thread-safe: one thread at a time (a thread that hands it over, as a sound stream's mixing
// thread hands it back when the stream ends, must do so through a lock).
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // Discard()
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the file to write into: the temporary beside `path` (`path` + ".part", or ".part2" and
    // so on when that name is taken; created exclusively with the mode the umask leaves), or, for
    // a record, the device, FIFO, live file or standard output itself. False with Error() set
    // ("PATH: cannot create (no such folder)"). The name's checks against the run's other files
    // are OutputNames'.
    bool Open(const std::string& path, OutputKind kind);

    // Appends, through a buffer of its own. False once anything failed (Error() says what).
    bool Write(const void* bytes, size_t size);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    // Writes at `offset` (a header completed at the end) and keeps the position. Regular files only.
    bool WriteAt(int64_t offset, const void* bytes, size_t size);
    // Later writes go to `offset`. Regular files only.
    bool Seek(int64_t offset);
    // The position of the next write, and the bytes the file holds.
    int64_t Position() const { return position_; }
    int64_t Size() const { return size_; }
    // Writes what is buffered (a record's lines, for a reader that follows it).
    bool Flush();

    // Flushes and closes, then renames the temporary over the output's name (or over `otherName`,
    // a name in the same folder that the run also checked, for a partial export kept aside). False
    // with Error() set, the temporary removed and the name as it was.
    bool Commit();
    bool CommitAs(const std::string& otherName);
    // Closes and removes the temporary; the name is as it was. Safe at any time, also after Commit.
    void Discard();

    bool IsOpen() const { return fd_ >= 0; }
    bool Failed() const { return !error_.empty(); }
    // "PATH: cannot write (no space left on the device)", empty while nothing failed.
    const std::string& Error() const { return error_; }
    // The same without the name: "cannot write (no space left on the device)".
    const std::string& Reason() const { return reason_; }
    const std::string& Path() const { return path_; }
    // The name written under until Commit; empty when written straight to the output.
    const std::string& TemporaryPath() const { return temporary_; }

    // The words for an errno value, for an error line: "no space left on the device",
    // "permission denied", ...
    static std::string Cause(int error);

    // From now on SIGINT, SIGTERM and SIGHUP remove the temporaries of the outputs still open, then
    // end the process as the signal would have (for a tool that has no stop of its own to carry
    // out: a Ctrl-C leaves nothing behind). Nothing on Windows.
    static void RemoveTemporariesOnSignals();

private:
    bool Fail(const std::string& what, int error);
    bool FailCreate(int error);
    bool WriteOut(const uint8_t* bytes, size_t size, int64_t offset);
    bool Close();
    bool Finish(const std::string& name);

    std::string path_;
    std::string target_;     // the name renamed over (links resolved)
    std::string temporary_;  // empty: written straight to the output
    OutputKind kind_ = OutputKind::File;
    int fd_ = -1;
    bool ownsFd_ = false;  // false for standard output, which stays open
    bool seekable_ = false;
    int32_t slot_ = -1;     // the temporary's place in the list the signal handler removes
    int64_t position_ = 0;  // where the next byte goes (the buffer's end)
    int64_t size_ = 0;      // the largest end written
    std::vector<uint8_t> buffer_;
    std::string error_;
    std::string reason_;
};
