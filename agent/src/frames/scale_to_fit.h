#pragma once
// Nearest-neighbour downscaling of a captured picture into a bounding box; never enlarges.
// Pure; any thread.

#include <cstdint>

#include "lumanor/platform/pixel_grid.h"
#include "lumanor/platform/rgba_image.h"

namespace lumanor::agent {

using platform::RgbaImage;

// The image itself when it fits within max_width × max_height, otherwise a new image at the
// largest size of the same aspect that fits (each side rounded down, at least 1); the source
// buffer is released. Throws Error "screen capture returned an invalid RGBA frame" when an
// image to scale holds other than width × height × 4 bytes.
RgbaImage scale_to_fit(RgbaImage image, std::uint32_t max_width, std::uint32_t max_height);

// The source pixels that scale_to_fit keeps of a width × height picture: pixel (c, r) of the
// result is source pixel (columns[c], rows[r]); every pixel when the picture fits already. A
// capture sampled at this grid is the capture scaled, without converting what is dropped.
platform::PixelGrid fitting_grid(std::uint32_t width, std::uint32_t height, std::uint32_t max_width,
                                 std::uint32_t max_height);

}  // namespace lumanor::agent
