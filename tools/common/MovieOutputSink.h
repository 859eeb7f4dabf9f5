// The streaming movie writer's bytes into a tool's checked output file, so that a movie a tool
// makes appears under its name only when it is complete and never replaces what the name held
// before a failure.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "authoring/MovieStreamWriter.h"
#include "tools/common/OutputFile.h"

class MovieOutputSink final : public MovieStreamWriter::Sink {
public:
    // `file` must be open and outlive the sink; its owner commits or discards it after the
    // writer's Finish.
    explicit MovieOutputSink(OutputFile& file) : file_(file) {}

    bool Append(std::span<const uint8_t> bytes) override;
    bool WriteAt(int64_t offset, std::span<const uint8_t> bytes) override;
    std::string Failure() const override;

private:
    OutputFile& file_;
};
