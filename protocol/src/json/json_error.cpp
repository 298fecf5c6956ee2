#include "lumanor/protocol/json/json_error.h"

namespace lumanor::protocol {

std::string JsonError::text() const {
  if (!position_.known()) return message_;
  return message_ + " at line " + std::to_string(position_.line) + " column " + std::to_string(position_.column);
}

}  // namespace lumanor::protocol
