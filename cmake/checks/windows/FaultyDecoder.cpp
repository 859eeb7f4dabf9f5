// A decoder library built the ways the shipped ones must not be, for the check of what a Windows
// build ships to find: its initialisation is __stdcall (a decorated name on 32-bit Windows), it
// has no cleanup entry point, and it needs a DLL that is not the system's.
#include <cstdint>

extern "C" __declspec(dllimport) int VvCheckHelperValue();

extern "C" {

__declspec(dllexport) int32_t
    __stdcall RVXPI_Init(int32_t depth, int32_t height, int32_t width, const void* header) {
    return header != nullptr && depth + height + width > 0 ? VvCheckHelperValue() : 0;
}

__declspec(dllexport) void RVXPI_DecodeFrame(const void* /*payload*/, void* /*previous*/, void* /*current*/) {
}

}  // extern "C"
