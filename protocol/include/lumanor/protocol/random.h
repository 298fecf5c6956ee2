#pragma once
// The operating system's secure random source. A failure of the generator cannot come from
// input and leaves nothing sensible to do, so it ends the program.

#include <cstddef>
#include <cstdint>

namespace lumanor::protocol {

void fill_random(std::uint8_t* data, std::size_t size);

// Ends the program with a message on standard error; for failures of primitives that no
// input can cause.
[[noreturn]] void fatal(const char* message);

}  // namespace lumanor::protocol
