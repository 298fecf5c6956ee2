#pragma once
// Vectorised bulk coding of whole base64url groups; the scalar coder in base64url.cpp does
// the rest (tails, error reports) and is the reference these must agree with.

#include <cstddef>
#include <cstdint>

namespace lumanor::protocol {

// Encodes a prefix of `in` made of whole 3-byte groups; returns how many bytes it consumed
// (0 where no vector unit is available).
std::size_t base64url_encode_blocks(const std::uint8_t* in, std::size_t size, char* out);

// Decodes a prefix of `in` made of whole 4-character groups and stops before the first block
// holding a character outside the alphabet; returns how many characters it consumed.
std::size_t base64url_decode_blocks(const char* in, std::size_t size, std::uint8_t* out);

}  // namespace lumanor::protocol
