/*
 * Measures a callable's wall time, process CPU time and page faults. A Series collects these per
 * round and reports medians, with page faults as a mean. Steps keeps one Series per step name, in
 * the order the names were first timed, and formats them as a sum.
 */
#include "round_timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <sys/resource.h>

namespace lumanor::bench {
namespace {

double cpu_now_ms() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  // Counts the CPU time of every thread in the process, not only the caller's.
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double page_faults_now() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Minor and major faults are counted together.
  return double(usage.ru_minflt + usage.ru_majflt);
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  // Takes the values by copy, so nth_element leaves the series untouched. With an even count it
  // picks the upper middle value: for 4 values it picks index 2, the third smallest.
  std::ranges::nth_element(values, values.begin() + values.size() / 2);
  return values[values.size() / 2];
}

}  // namespace

Timing timed(const std::function<void()>& body) {
  const double faults_start = page_faults_now();
  const double cpu_start = cpu_now_ms();
  const auto start = std::chrono::steady_clock::now();
  // The three readings are taken in nested order, so the wall-clock interval is the innermost one.
  body();
  const auto wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return {wall, cpu_now_ms() - cpu_start, page_faults_now() - faults_start};
}

void Series::add(Timing timing) {
  wall_.push_back(timing.wall_ms);
  cpu_.push_back(timing.cpu_ms);
  page_faults_.push_back(timing.page_faults);
}

double Series::wall_ms() const { return median(wall_); }

double Series::cpu_ms() const { return median(cpu_); }

double Series::page_faults() const {
  double total = 0;
  for (const double faults : page_faults_) total += faults;
  return page_faults_.empty() ? 0 : total / double(page_faults_.size());
}

void Steps::time(const std::string& name, const std::function<void()>& body) {
  auto found = std::ranges::find(steps_, name, &std::pair<std::string, Series>::first);
  // A new name is appended, so the steps keep the order in which they were first timed.
  if (found == steps_.end()) found = steps_.insert(steps_.end(), {name, Series{}});
  found->second.add(timed(body));
}

double Steps::sum_ms() const {
  double sum = 0;
  // This is the sum of each step's median, not the median of the per-round sums.
  for (const auto& [name, series] : steps_) sum += series.wall_ms();
  return sum;
}

std::string Steps::text() const {
  std::string text;
  char figure[32];
  for (const auto& [name, series] : steps_) {
    std::snprintf(figure, sizeof figure, " %.3f", series.wall_ms());
    // Builds text such as "parse 0.100 + open 0.200 = 0.300".
    text += (text.empty() ? "" : " + ") + name + figure;
  }
  std::snprintf(figure, sizeof figure, " = %.3f", sum_ms());
  return text + figure;
}

}  // namespace lumanor::bench
