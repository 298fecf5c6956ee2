#pragma once
// Base64url without padding: the one text form of every byte string on the wire.
// Decoding is strict, so every byte string has exactly one accepted text.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumanor::protocol {

struct Base64DecodeError {
  enum class Kind { InvalidSymbol, InvalidLength, InvalidLastSymbol, InvalidPadding };
  Kind kind;
  std::uint8_t byte = 0;   // the offending character (symbol kinds)
  std::size_t offset = 0;  // its offset, or the text length for InvalidLength

  // The decoder's text, e.g. "Invalid symbol 43, offset 2."
  std::string text() const;
  friend bool operator==(const Base64DecodeError&, const Base64DecodeError&) = default;
};

std::string base64url_encode(std::span<const std::uint8_t> bytes);
std::expected<std::vector<std::uint8_t>, Base64DecodeError> base64url_decode(std::string_view text);

// The forms below write into a buffer the caller provides, so that large payloads are coded
// without intermediate copies.

constexpr std::size_t base64url_encoded_size(std::size_t byte_count) { return (byte_count * 4 + 2) / 3; }

// Writes exactly base64url_encoded_size(bytes.size()) characters to `out`. Pieces whose sizes
// are multiples of 3 encode to texts that concatenate to the text of the whole.
void base64url_encode_to(std::span<const std::uint8_t> bytes, char* out);

// The byte count of an accepted text of this length.
constexpr std::size_t base64url_decoded_size(std::size_t text_size) { return text_size * 3 / 4; }

// Decodes into `out` (base64url_decoded_size(text.size()) bytes), by the rules and with the
// errors of base64url_decode. On error the contents of `out` are unspecified.
std::expected<void, Base64DecodeError> base64url_decode_to(std::string_view text, std::uint8_t* out);

// Decodes characters [begin, end) of `text` into `out`, so that a long text can be decoded and
// used piece by piece while the piece is still in the cache. `begin` and every `end` short of
// the text's own are multiples of 4; a piece of 4k characters gives 3k bytes, the last piece
// base64url_decoded_size(end - begin). Taken in order, the pieces give the errors of
// base64url_decode, with offsets in the whole text; an error of the text's length or padding
// comes from whichever piece is asked for first.
std::expected<void, Base64DecodeError> base64url_decode_piece(std::string_view text, std::size_t begin, std::size_t end,
                                                              std::uint8_t* out);

}  // namespace lumanor::protocol
