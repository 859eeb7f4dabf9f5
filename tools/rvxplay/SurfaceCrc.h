// The CRC-32 (zlib's) of a frame surface's pixels as the surface holds them: the rows of a
// rectangle at its top-left, each row width x bytes per pixel, without the pitch's padding.
#pragma once

#include "platform/ddraw.h"

#include <cstdint>
#include <optional>

// Locks the surface, sums the rows of (0, 0, rect.right, rect.bottom) and unlocks it. Empty
// when the surface is null, cannot be locked, or is smaller than the rectangle.
std::optional<uint32_t> SurfaceCrc(IDirectDrawSurface* surface, const RECT& rect);

// The same sum over pixels in memory (rows of rowBytes, pitch apart).
uint32_t PixelRowsCrc(const uint8_t* pixels, int32_t rowBytes, int32_t rows, int32_t pitchBytes);
