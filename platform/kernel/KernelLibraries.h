// Where LoadLibraryA looks for a library given by a bare name, in order: beside the running
// executable, then the installed decoder folder as seen from the executable's folder, then the
// installed decoder folder of the prefix this build was configured for. The current directory is
// never one of them; after these folders only the system's library path is tried.
#pragma once

#include <string>
#include <vector>

// The folders above for this process, absolute, without repeats; folders that cannot be known
// (no executable path) are left out.
std::vector<std::string> VvLibrarySearchFolders();
