// Test support: counts what a process holds, for tests that look for leaks of threads
// (/proc/self/task) or descriptors (/proc/self/fd).
#pragma once

#include <dirent.h>

#include <cstddef>

namespace lumanor::datachannel::test_support {

inline std::size_t count_entries(const char* directory) {
    std::size_t count = 0;
    if (DIR* dir = opendir(directory)) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

}  // namespace lumanor::datachannel::test_support
