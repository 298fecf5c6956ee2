#pragma once
// The test's own X client: a window over the whole screen that holds the keyboard focus and
// writes down every pointer and key event it receives. Like any responsive application it
// handles each event as soon as it arrives, on a thread of its own. It reads a key's meaning
// from the server's keyboard map at that moment, or, as an ordinary Xlib client does, from its
// own copy of the map, which Xlib brings up to date as soon as it reads a map change.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumanor/test_support/wait_until.h"

typedef struct _XDisplay Display;

namespace lumanor::agent::testing {

class InputRecorder {
 public:
  enum class KeyMeaning { asked_of_the_server, own_copy };
  explicit InputRecorder(const std::string& display_name, KeyMeaning meaning = KeyMeaning::asked_of_the_server);
  InputRecorder(const InputRecorder&) = delete;
  InputRecorder& operator=(const InputRecorder&) = delete;
  ~InputRecorder();

  // The next `count` events, in the order they arrived, each as one of
  //   "move X,Y"            the pointer's position on the screen
  //   "button N down|up"
  //   "key NAME down|up"    a key by its keysym's name (Prior, Return, space, ...)
  //   "char C down|up"      a key that types the character C (UTF-8)
  // Waits up to `limit` for them and returns what came by then.
  std::vector<std::string> next(std::size_t count, std::chrono::milliseconds limit = test_support::HANG_LIMIT);

  // The keyboard map as the server has it now. Call while no event is expected.
  std::vector<unsigned long> keyboard_map();

 private:
  void read_events();

  Display* display_;
  KeyMeaning meaning_;
  unsigned long window_;
  int stop_pipe_[2];
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> seen_;
  std::thread reader_;
};

// The character as UTF-8.
std::string utf8(char32_t c);

// The characters of the "char C down" lines (and of "key space down"), in order.
std::string typed_text(const std::vector<std::string>& events);

}  // namespace lumanor::agent::testing
