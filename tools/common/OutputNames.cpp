// What a name refers to (stat, or std::filesystem on Windows, where files have no inode the C
// runtime shows) and the sentences of a refused output.
#include "tools/common/OutputNames.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// Looks up what each name refers to and checks a run's outputs against its inputs and one another.
// AddInput and AddOutput share entries_, and an output is compared only with entries added before
// it, so inputs must go in first for an output over one of them to be refused. The checks create
// nothing, and each answer holds for the moment of the look.
enum class What { Missing, Regular, Folder, CharacterDevice, Fifo, Other };

struct Found {
    // These defaults stand when the lookup fails, so device and inode mean something only for a
    // name that was found.
    What what = What::Missing;
    uint64_t device = 0;
    uint64_t inode = 0;
};

// What the name is, links followed; "-" is standard output.
Found Look(const std::string& path) {
    Found found;
#ifdef _WIN32
    std::error_code ec;
    const fs::file_type type = fs::status(fs::path(path), ec).type();
    switch (type) {
        case fs::file_type::not_found:
        case fs::file_type::none:
            found.what = What::Missing;
            break;
        case fs::file_type::regular:
            found.what = What::Regular;
            break;
        case fs::file_type::directory:
            found.what = What::Folder;
            break;
        case fs::file_type::character:
            found.what = What::CharacterDevice;
            break;
        default:
            found.what = What::Other;
            break;
    }
    // Overrides the lookup above, which asked about a file named "-".
    if (path == "-") found.what = What::CharacterDevice;
#else
    struct stat st = {};
    // Standard output is looked up by its descriptor, so when it is redirected into a regular file
    // it has that file's inode and is caught if the file is also an input.
    const int r = path == "-" ? fstat(STDOUT_FILENO, &st) : stat(path.c_str(), &st);
    if (r != 0) return found;
    found.device = static_cast<uint64_t>(st.st_dev);
    found.inode = static_cast<uint64_t>(st.st_ino);
    found.what = S_ISREG(st.st_mode)    ? What::Regular
                 : S_ISDIR(st.st_mode)  ? What::Folder
                 : S_ISCHR(st.st_mode)  ? What::CharacterDevice
                 : S_ISFIFO(st.st_mode) ? What::Fifo
                                        : What::Other;
#endif
    return found;
}

// The folder and name with the links resolved: two spellings of one new file compare equal.
std::string Resolved(const std::string& path) {
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(fs::path(path), ec), ec);
    // The fallback only tidies the text: "a/../b" becomes "b" under the current folder, with no
    // link followed.
    return ec ? fs::absolute(fs::path(path), ec).lexically_normal().string() : resolved.string();
}

// 0, or the errno value that says why the folder (or a file written in place) cannot be written.
int WritableOrWhy(const std::string& path) {
#ifdef _WIN32
    return _access(path.c_str(), 2) == 0 ? 0 : errno;
#else
    std::error_code ec;
    // Making or renaming a file in a folder needs search permission as well as write; a file
    // written in place needs write alone.
    return access(path.c_str(), fs::is_directory(fs::path(path), ec) ? W_OK | X_OK : W_OK) == 0 ? 0 : errno;
#endif
}

}  // namespace

void OutputNames::AddInput(const std::string& path, const std::string& role) {
    const Found found = Look(path);
    // A missing input has no inode to compare, so it is not recorded.
    if (found.what == What::Missing) return;
    Entry e;
    e.path = path;
    e.role = role;
    e.exists = true;
    e.device = found.device;
    e.inode = found.inode;
    e.name = Resolved(path);
    entries_.push_back(e);
}

OutputCheck OutputNames::AddOutput(const std::string& path, OutputKind kind, const std::string& role,
                                   std::string& error) {
    const Found found = Look(path);
    Entry e;
    e.path = path;
    e.role = role;
    e.exists = found.what != What::Missing;
    e.sink = found.what == What::CharacterDevice;
    e.device = found.device;
    e.inode = found.inode;
    // Kept as it is, since resolving it would give a file called "-" in the current folder.
    e.name = path == "-" ? "-" : Resolved(path);

    const bool record = kind != OutputKind::File;
    switch (found.what) {
        case What::Folder:
            error = path + ": is a folder, not a file";
            return OutputCheck::Refused;
        case What::CharacterDevice:
        case What::Fifo:
            if (!record) {
                error = path + ": is " + (found.what == What::Fifo ? "a FIFO" : "a device") +
                        ", not a regular file (" + role + " is a file that is complete only at its end)";
                return OutputCheck::Refused;
            }
            break;
        case What::Other:
            error = path + ": is not a regular file";
            return OutputCheck::Refused;
        default:
            break;
    }
    for (const Entry& other : entries_) {
        bool same;
        if (e.exists && other.exists) {
#ifdef _WIN32
            std::error_code ec;
            same =
                path != "-" && other.path != "-" && fs::equivalent(fs::path(path), fs::path(other.path), ec);
#else
            // Device and inode together also match hard links and symbolic links; an inode number
            // alone can recur on another file system.
            same = e.device == other.device && e.inode == other.inode;
#endif
            // Any number of records may go to /dev/null.
            if (same && e.sink && other.sink) same = false;
        } else {
            // Names decide only when neither file existed at its look; one that exists and one
            // that does not cannot be the same.
            same = !e.exists && !other.exists && e.name == other.name;
        }
        if (same) {
            error = path + ": is the same file as " + other.role + " (" + other.path + ")";
            return OutputCheck::Refused;
        }
    }
    // Devices and FIFOs skip this: /dev/null can be written by users who may not create files in
    // /dev.
    if (path != "-" && (found.what == What::Regular || found.what == What::Missing)) {
        // A new file, and the temporary a whole file is written under, are made in the folder; a
        // live record that exists is written where it is.
        const bool inPlace = kind == OutputKind::LiveRecord && found.what == What::Regular;
        // The resolved name is used, so for a link it is the target's folder that must be
        // writable. With e.name "/tmp/out/a.wav", place is "/tmp/out".
        const std::string place = inPlace ? e.name : fs::path(e.name).parent_path().string();
        std::error_code ec;
        if (!inPlace && !fs::is_directory(fs::path(place), ec)) {
            error = path + ": cannot create (no such folder)";
            return OutputCheck::CannotWrite;
        }
        if (const int why = WritableOrWhy(place); why != 0) {
            error = path + ": cannot " + (inPlace ? "write" : "create") + " (" + OutputFile::Cause(why) + ")";
            return OutputCheck::CannotWrite;
        }
    }
    // Recorded only once every check has passed, so a refused output does not clash with later
    // ones.
    entries_.push_back(e);
    return OutputCheck::Allowed;
}

// Stops at the first output not allowed, with error set for it; those before it stay recorded. Of
// two outputs naming one file, the later is refused.
OutputCheck OutputNames::AddOutputs(std::initializer_list<OutputName> outputs, std::string& error) {
    for (const OutputName& o : outputs) {
        if (o.path.empty()) continue;
        const OutputCheck checked = AddOutput(o.path, o.kind, o.role, error);
        if (checked != OutputCheck::Allowed) return checked;
    }
    return OutputCheck::Allowed;
}
