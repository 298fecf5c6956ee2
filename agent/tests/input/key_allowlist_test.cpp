#include "input/key_allowlist.h"

#include <gtest/gtest.h>

#include <map>

namespace lumanor::agent {
namespace {

TEST(KeyAllowlist, OnlyTheFifteenKeysHaveAKeysym) {
  const std::map<std::uint16_t, std::uint32_t> allowed{
      {0x08, 0xFF08}, {0x09, 0xFF09}, {0x0D, 0xFF0D}, {0x1B, 0xFF1B}, {0x20, 0x0020},
      {0x21, 0xFF55}, {0x22, 0xFF56}, {0x23, 0xFF57}, {0x24, 0xFF50}, {0x25, 0xFF51},
      {0x26, 0xFF52}, {0x27, 0xFF53}, {0x28, 0xFF54}, {0x2D, 0xFF63}, {0x2E, 0xFFFF},
  };
  for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
    const auto found = allowed.find(static_cast<std::uint16_t>(code));
    const auto keysym = allowlisted_keysym(static_cast<std::uint16_t>(code));
    if (found == allowed.end()) {
      EXPECT_FALSE(keysym) << std::hex << code;
    } else {
      EXPECT_EQ(keysym, found->second) << std::hex << code;
    }
  }
}

}  // namespace
}  // namespace lumanor::agent
