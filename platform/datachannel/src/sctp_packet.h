// What the SCTP timers need to know of an incoming packet, read from its chunk headers (RFC 9260
// section 3) before usrsctp takes it.
#pragma once

#include <cstddef>
#include <string_view>

namespace lumanor::datachannel {

// Whether the packet holds chunks that usrsctp may acknowledge after a delay: DATA, I-DATA and
// the forward-TSNs of partial reliability. A packet whose chunks cannot be walked to its end
// counts as holding them: a needless wake-up is cheap, a late acknowledgement is not.
inline bool may_owe_acknowledgement(std::string_view packet) {
  constexpr std::size_t common_header = 12;
  std::size_t offset = common_header;
  while (offset + 4 <= packet.size()) {
    const auto type = static_cast<unsigned char>(packet[offset]);
    if (type == 0 || type == 64 || type == 192 || type == 194) return true;
    const std::size_t length =
        (static_cast<unsigned char>(packet[offset + 2]) << 8) | static_cast<unsigned char>(packet[offset + 3]);
    if (length < 4) return true;
    offset += (length + 3) & ~std::size_t{3};
  }
  return offset != packet.size();
}

}  // namespace lumanor::datachannel
