#pragma once
// Holds an X display still, as a display that stops answering does: while a DisplayStall lives,
// the server serves only its own connection. A program drawing there waits in its first request
// that needs an answer (or a socket that fills), so its window thread stops drawing while its
// other threads go on.

#include <string>

struct _XDisplay;

namespace lumanor::controller::testing {

class DisplayStall {
 public:
  explicit DisplayStall(const std::string& display_name);  // throws when the display cannot be opened
  DisplayStall(const DisplayStall&) = delete;
  DisplayStall& operator=(const DisplayStall&) = delete;
  ~DisplayStall();

 private:
  _XDisplay* display_;
};

}  // namespace lumanor::controller::testing
