#include "lumanor/client_core/plane/path_segment.h"

#include <gtest/gtest.h>

namespace lumanor::client_core {
namespace {

TEST(PathSegment, KeepsUnreservedBytesAndEncodesEveryOtherOne) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"8d3c6a4e-1f2b-4c5d-9e8f-0a1b2c3d4e5f", "8d3c6a4e-1f2b-4c5d-9e8f-0a1b2c3d4e5f"},
      {"a_b~C9", "a_b~C9"},
      {"a/b", "a%2Fb"},
      {"..", "%2E%2E"},
      {"x y?#%", "x%20y%3F%23%25"},
      {"\xC3\xA9\n", "%C3%A9%0A"},
      {"", ""},
  };
  for (const auto& [id, segment] : cases) EXPECT_EQ(encode_path_segment(id), segment) << id;
}

}  // namespace
}  // namespace lumanor::client_core
