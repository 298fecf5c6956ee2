#pragma once
// The error of the JSON reader: a message in the usual strict-deserializer wording ("missing field
// `x`", "invalid type: null, expected a string", "trailing characters", ...) and, when the value
// was read from text, the place in that text. A plain value, safe to copy between threads.

#include <cstddef>
#include <string>

namespace lumanor::protocol {

// A place in a JSON text: the 1-based line, and the column counted in bytes from the start of that
// line up to and including the character meant (so 0 stands before the line's first character).
// Line 0 means "no place": the value was not read from text.
struct JsonPosition {
  std::size_t line = 0;
  std::size_t column = 0;

  bool known() const { return line != 0; }
  friend bool operator==(const JsonPosition&, const JsonPosition&) = default;
};

class JsonError {
 public:
  explicit JsonError(std::string message, JsonPosition position = {})
      : message_(std::move(message)), position_(position) {}

  // The message alone, without the place.
  const std::string& message() const { return message_; }
  JsonPosition position() const { return position_; }
  // The message followed by " at line L column C" when the place is known: what callers show.
  std::string text() const;

  friend bool operator==(const JsonError&, const JsonError&) = default;

 private:
  std::string message_;
  JsonPosition position_;
};

}  // namespace lumanor::protocol
