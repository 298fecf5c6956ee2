#include "lumanor/client_core/plane/path_segment.h"

namespace lumanor::client_core {

std::string encode_path_segment(std::string_view id) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string segment;
  segment.reserve(id.size());
  for (const char c : id) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '~';
    if (unreserved) {
      segment += c;
    } else {
      segment += '%';
      segment += HEX[byte >> 4];
      segment += HEX[byte & 0x0F];
    }
  }
  return segment;
}

}  // namespace lumanor::client_core
