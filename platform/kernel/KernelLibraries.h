// Where LoadLibraryA looks for a library given by a bare name, in order: beside the running
// executable, then the installed decoder folder as seen from the executable's folder, then the
// installed decoder folder of the prefix this build was configured for. The current directory is
// never one of them; after these folders only the system's library path is tried.
//
// A process whose environment has VV_LIBRARY_SEARCH=local looks only in the first two: the
// configured prefix's folder and the system's library path, where what is installed on the
// machine lives, are left out. The test programs set it for themselves and the programs they
// start, so that a library installed there never stands in for one the build has or lacks.
#pragma once

#include <string>
#include <vector>

// The folders above for this process, absolute, without repeats; folders that cannot be known
// (no executable path) are left out. Reads VV_LIBRARY_SEARCH at each call.
std::vector<std::string> VvLibrarySearchFolders();

// True when VV_LIBRARY_SEARCH=local: the installed folders are not searched.
bool VvLibrarySearchIsLocal();
