#pragma once
// How many times the window's textures have been given pixels: a frame whose draw lists are
// those of the last one shown still shows something new when this moved.
//
// Thread: the window's.

#include <cstdint>

namespace lumanor::platform {

std::uint64_t texture_uploads();

}  // namespace lumanor::platform
