// A decoder library that a movie's folder might hold under the names the loader tries: complete,
// so the loader would take it, and marked, so a load of it is seen (its initialisation returns
// kPlantedMark, which the loader keeps as the loaded decoder's value).
#include <cstdint>

#include "cmake/checks/windows/PlantedMark.h"

extern "C" {

__declspec(dllexport) int32_t
    RVXPI_Init(int32_t /*depth*/, int32_t /*height*/, int32_t /*width*/, const void* /*header*/) {
    return kPlantedMark;
}

__declspec(dllexport) void RVXPI_DecodeFrame(const void* /*payload*/, void* /*previous*/, void* /*current*/) {
}

__declspec(dllexport) void RVXPI_Cleanup() {}

}  // extern "C"
