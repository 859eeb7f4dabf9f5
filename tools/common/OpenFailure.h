// Words for a movie that a tool could not open, for its one error line: what the file system
// says when the name is not a file ("no such file", "is a directory", "permission denied"),
// otherwise what the result code means.
#pragma once

#include <string>

#include "engine/ResultCode.h"

std::string OpenFailureWords(const std::string& path, ResultCode code);
