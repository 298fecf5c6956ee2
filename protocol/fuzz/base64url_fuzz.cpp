// Any text: decoding never misbehaves, an accepted text is the one the encoder writes for its
// bytes (each byte string has exactly one accepted text), and decoding it in pieces gives what
// decoding it whole gives, bytes or error. Any bytes: they come back.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "lumanor/protocol/base64url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumanor::protocol;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = base64url_decode(text);
  if (decoded && base64url_encode(*decoded) != text) std::abort();
  // Pieces of 4 to 64 characters, the size taken from the text's first byte.
  const std::size_t piece = size == 0 ? 4 : (data[0] % 16 + 1) * 4;
  std::vector<std::uint8_t> pieces(base64url_decoded_size(size));
  std::expected<void, Base64DecodeError> in_pieces;
  for (std::size_t begin = 0; begin < size && in_pieces; begin += piece)
    in_pieces = base64url_decode_piece(text, begin, std::min(begin + piece, size), pieces.data() + begin / 4 * 3);
  if (in_pieces.has_value() != decoded.has_value()) std::abort();
  if (decoded ? pieces != *decoded : in_pieces.error() != decoded.error()) std::abort();
  const auto bytes = std::span(data, size);
  const auto again = base64url_decode(base64url_encode(bytes));
  if (!again || !std::equal(again->begin(), again->end(), bytes.begin(), bytes.end())) std::abort();
  return 0;
}
