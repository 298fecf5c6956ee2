#pragma once
// Timing for the frame pipeline benchmark: the whole frame and each of its steps are timed in
// the same rounds, so a busy moment of the machine lands on both alike, and the median of the
// rounds stands for each of them.

#include <functional>
#include <string>
#include <vector>

namespace lumanor::bench {

// Rounds per figure: enough for a median that a busy machine does not move much.
inline constexpr int ROUNDS = 100;

// The wall-clock and process CPU time of one call, in milliseconds, and the page faults it took
// (each a fresh page of memory touched). The CPU time is the whole process's (every thread of
// ours), never the X server's.
struct Timing {
  double wall_ms = 0;
  double cpu_ms = 0;
  double page_faults = 0;
};

Timing timed(const std::function<void()>& body);

// One timed thing over the rounds.
class Series {
 public:
  void add(Timing timing);
  double wall_ms() const;  // the medians
  double cpu_ms() const;
  double page_faults() const;  // the mean: most rounds take none, some take many

 private:
  std::vector<double> wall_;
  std::vector<double> cpu_;
  std::vector<double> page_faults_;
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
