// CRC-32 of a picture's rows (see RowCrc.h).
#include "platform/screens/RowCrc.h"

#include <zlib.h>

#include <cstddef>

// Feeds pixel rows one by one into zlib's running CRC; the surface version locks the surface,
// checks that the rectangle fits, passes the memory to the row version and unlocks.
uint32_t VvPixelRowsCrc(const uint8_t* pixels, int32_t rowBytes, int32_t rows, int32_t pitchBytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    for (int32_t y = 0; y < rows && pixels != nullptr; ++y) {
        // Each call continues the sum of the rows before it, so bytes between rowBytes and the
        // pitch never enter it. Widening y first keeps the offset from overflowing 32 bits.
        crc = crc32(crc, pixels + static_cast<ptrdiff_t>(y) * pitchBytes, static_cast<uInt>(rowBytes));
    }
    return static_cast<uint32_t>(crc);
}

std::optional<uint32_t> VvSurfaceCrc(IDirectDrawSurface* surface, const RECT& rect) {
    if (surface == nullptr || rect.right <= 0 || rect.bottom <= 0) return std::nullopt;
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof(DDSURFACEDESC);
    if (surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return std::nullopt;
    std::optional<uint32_t> crc;
    // Rounds up to whole bytes: 15 bits give (15 + 7) / 8 = 2.
    const int32_t bytesPerPixel = static_cast<int32_t>((desc.ddpfPixelFormat.dwRGBBitCount + 7) / 8);
    const int32_t rowBytes = rect.right * bytesPerPixel;
    // A negative pitch fails here too; crc then stays empty, but the surface is still unlocked.
    if (desc.lpSurface != nullptr && bytesPerPixel > 0 && static_cast<LONG>(desc.dwWidth) >= rect.right &&
        static_cast<LONG>(desc.dwHeight) >= rect.bottom && desc.lPitch >= rowBytes) {
        crc = VvPixelRowsCrc(static_cast<const uint8_t*>(desc.lpSurface), rowBytes, rect.bottom, desc.lPitch);
    }
    // The sum is taken; a failed unlock leaves nothing for this read-only caller to undo.
    (void)surface->Unlock(desc.lpSurface);
    return crc;
}
