// What the planted decoder's initialisation returns, for the planting check to recognise it.
#pragma once

#include <cstdint>

inline constexpr int32_t kPlantedMark = 0x504C4E54;
