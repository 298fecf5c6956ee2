// The one exception type of the data-channel layer; its message is the layer's own text, fit to
// be wrapped as the cause of a higher-level error.
#pragma once

#include <stdexcept>

namespace lumanor::datachannel {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace lumanor::datachannel
