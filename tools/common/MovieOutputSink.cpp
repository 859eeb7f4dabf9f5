// The streaming movie writer's bytes into a tool's checked output file.
#include "tools/common/MovieOutputSink.h"

bool MovieOutputSink::Append(std::span<const uint8_t> bytes) {
    return file_.Write(bytes.data(), bytes.size());
}

bool MovieOutputSink::WriteAt(int64_t offset, std::span<const uint8_t> bytes) {
    return file_.WriteAt(offset, bytes.data(), bytes.size());
}

std::string MovieOutputSink::Failure() const {
    return file_.Reason();
}
