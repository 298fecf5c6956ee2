#pragma once
// Timing for the frame pipeline benchmark: the whole frame and each of its steps are timed in
// the same rounds, so a busy moment of the machine lands on both alike, and the median of the
// rounds stands for each of them.

#include <functional>
#include <string>
#include <vector>

namespace lumanor::bench {

// The wall-clock and process CPU time of one call, in milliseconds. The CPU time is the whole
// process's (every thread of ours), never the X server's.
struct Timing {
  double wall_ms = 0;
  double cpu_ms = 0;
};

Timing timed(const std::function<void()>& body);

// One timed thing over the rounds.
class Series {
 public:
  void add(Timing timing);
  double wall_ms() const;  // the medians
  double cpu_ms() const;

 private:
  std::vector<double> wall_;
  std::vector<double> cpu_;
};

// The steps of one frame, timed in the order the frame takes them.
class Steps {
 public:
  // Times `body` as the step `name`; the first call of a name places it in the list.
  void time(const std::string& name, const std::function<void()>& body);
  // The sum of the steps' median wall times.
  double sum_ms() const;
  // "name 0.12 + name 0.30 + … = 0.42", wall medians.
  std::string text() const;

 private:
  std::vector<std::pair<std::string, Series>> steps_;
};

}  // namespace lumanor::bench
