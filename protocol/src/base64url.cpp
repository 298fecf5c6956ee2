#include "lumanor/protocol/base64url.h"

#include <algorithm>
#include <array>
#include <string>

#include "base64url_blocks.h"

namespace lumanor::protocol {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<std::int8_t, 256> make_reverse() {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}
constexpr auto kReverse = make_reverse();

}  // namespace

std::string Base64DecodeError::text() const {
  switch (kind) {
    case Kind::InvalidSymbol:
      return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
    case Kind::InvalidLength:
      return "Invalid input length: " + std::to_string(offset);
    case Kind::InvalidLastSymbol:
      return "Invalid last symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
    case Kind::InvalidPadding:
      return "Invalid padding";
  }
  return {};
}

void base64url_encode_to(std::span<const std::uint8_t> bytes, char* out) {
  std::size_t i = base64url_encode_blocks(bytes.data(), bytes.size(), out);
  out += i / 3 * 4;
  for (; i + 3 <= bytes.size(); i += 3, out += 4) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[0] = kAlphabet[(n >> 18) & 63];
    out[1] = kAlphabet[(n >> 12) & 63];
    out[2] = kAlphabet[(n >> 6) & 63];
    out[3] = kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return;
  const std::uint32_t n = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
  out[0] = kAlphabet[(n >> 18) & 63];
  out[1] = kAlphabet[(n >> 12) & 63];
  if (rest == 2) out[2] = kAlphabet[(n >> 6) & 63];
}

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // The size is taken from here, not from the callback's argument: libstdc++ 12 passes the
  // capacity there.
  const std::size_t size = base64url_encoded_size(bytes.size());
  out.resize_and_overwrite(size, [&](char* data, std::size_t) {
    base64url_encode_to(bytes, data);
    return size;
  });
  return out;
}

std::expected<void, Base64DecodeError> base64url_decode_piece(std::string_view text, std::size_t begin, std::size_t end,
                                                              std::uint8_t* out) {
  using Kind = Base64DecodeError::Kind;
  const auto invalid_symbol = [&](std::size_t offset) {
    return std::unexpected(Base64DecodeError{Kind::InvalidSymbol, static_cast<std::uint8_t>(text[offset]), offset});
  };
  // Trailing "=" is reported as padding; any other "=" is an ordinary invalid symbol. Both
  // this and a bad length are reported only after every earlier character proved valid, so
  // the whole text is looked at, whichever piece was asked for.
  std::size_t unpadded = text.size();
  while (unpadded > 0 && text[unpadded - 1] == '=') --unpadded;
  if (unpadded != text.size() || text.size() % 4 == 1) {
    for (std::size_t i = 0; i < unpadded; ++i) {
      if (kReverse[static_cast<unsigned char>(text[i])] < 0) return invalid_symbol(i);
    }
    if (unpadded != text.size()) return std::unexpected(Base64DecodeError{Kind::InvalidPadding});
    return std::unexpected(Base64DecodeError{Kind::InvalidLength, 0, text.size()});
  }

  const std::size_t whole = std::max(begin, std::min(end, text.size() / 4 * 4));
  std::size_t i = begin + base64url_decode_blocks(text.data() + begin, whole - begin, out);
  out += (i - begin) / 4 * 3;
  std::uint32_t n = 0;
  std::size_t held = 0;  // characters gathered in n
  for (; i < end; ++i) {
    const std::int8_t value = kReverse[static_cast<unsigned char>(text[i])];
    if (value < 0) return invalid_symbol(i);
    n = (n << 6) | static_cast<std::uint32_t>(value);
    if (++held == 4) {
      out[0] = static_cast<std::uint8_t>(n >> 16);
      out[1] = static_cast<std::uint8_t>(n >> 8);
      out[2] = static_cast<std::uint8_t>(n);
      out += 3;
      n = 0;
      held = 0;
    }
  }
  // A last group of 2 or 3 characters carries 1 or 2 bytes; its spare low bits must be zero.
  if (held > 0) {
    const std::size_t spare = held == 2 ? 4 : 2;
    if ((n & ((1u << spare) - 1)) != 0) {
      const std::size_t last = text.size() - 1;
      return std::unexpected(Base64DecodeError{Kind::InvalidLastSymbol, static_cast<std::uint8_t>(text[last]), last});
    }
    n >>= spare;
    if (held == 3) *out++ = static_cast<std::uint8_t>(n >> 8);
    *out = static_cast<std::uint8_t>(n);
  }
  return {};
}

std::expected<void, Base64DecodeError> base64url_decode_to(std::string_view text, std::uint8_t* out) {
  return base64url_decode_piece(text, 0, text.size(), out);
}

std::expected<std::vector<std::uint8_t>, Base64DecodeError> base64url_decode(std::string_view text) {
  std::vector<std::uint8_t> out(base64url_decoded_size(text.size()));
  if (auto decoded = base64url_decode_to(text, out.data()); !decoded) return std::unexpected(decoded.error());
  return out;
}

}  // namespace lumanor::protocol
