#pragma once
// A process's memory as the kernel counts it: its resident set now and the most it has held.

#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace lumanor::test_support {

struct ProcessMemory {
  std::uint64_t resident_kb = 0;  // VmRSS
  std::uint64_t peak_kb = 0;      // VmHWM: the largest resident set since the process began
};

inline ProcessMemory process_memory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  if (!status) throw std::runtime_error("process " + std::to_string(pid) + " is gone");
  ProcessMemory memory;
  std::string line;
  while (std::getline(status, line)) {
    std::istringstream fields(line);
    std::string name;
    std::uint64_t kb = 0;
    fields >> name >> kb;
    if (name == "VmRSS:") memory.resident_kb = kb;
    if (name == "VmHWM:") memory.peak_kb = kb;
  }
  return memory;
}

}  // namespace lumanor::test_support
