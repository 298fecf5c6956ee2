#pragma once
// The fixed session the fuzz targets open messages for. The seed corpus holds messages really
// sealed under it, so mutations start from inputs that pass every check.

#include "lumanor/protocol/session_keys.h"

namespace lumanor::protocol::fuzzing {

inline Uuid fuzz_session_id() { return *parse_uuid("7d444840-9dc0-11d1-b245-5ffdce74fad2"); }

// Key bytes 1, 2, ..., 32.
inline ChannelKey fuzz_channel_key() {
  AeadKey key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i + 1);
  return ChannelKey(key, fuzz_session_id(), {0, 0, 0, 0});
}

inline SessionKeys fuzz_session_keys() { return {std::nullopt, fuzz_channel_key(), fuzz_channel_key()}; }

}  // namespace lumanor::protocol::fuzzing
