#pragma once
// A limit as the error texts name it: "10 s", or "250 ms" when it is no whole second.

#include <chrono>
#include <string>

namespace lumanor::client_core {

inline std::string duration_text(std::chrono::milliseconds length) {
  if (length.count() % 1000 == 0) return std::to_string(length.count() / 1000) + " s";
  return std::to_string(length.count()) + " ms";
}

}  // namespace lumanor::client_core
