// The CRC-32 (zlib's) of a picture's rows: each row width x bytes per pixel, rows packed
// top-down, without the pitch's padding. The one sum behind the Null screen's recording, the
// frame records of the tools and the engine tests' checks, so that their figures compare.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/ddraw.h"

// The sum over pixels in memory: rows of rowBytes, pitchBytes apart, the first at pixels.
uint32_t VvPixelRowsCrc(const uint8_t* pixels, int32_t rowBytes, int32_t rows, int32_t pitchBytes);

// Locks the surface, sums the rows of (0, 0, rect.right, rect.bottom) and unlocks it. Empty
// when the surface is null, cannot be locked, or is smaller than the rectangle.
std::optional<uint32_t> VvSurfaceCrc(IDirectDrawSurface* surface, const RECT& rect);
