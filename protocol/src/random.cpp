#include "lumanor/protocol/random.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace lumanor::protocol {

void fatal(const char* message) {
  std::fprintf(stderr, "fatal: %s\n", message);
  std::abort();
}

void fill_random(std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const int chunk = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    if (RAND_bytes(data, chunk) != 1) {
      char reason[256];
      ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
      std::fprintf(stderr, "fatal: secure random source failed: %s\n", reason);
      std::abort();
    }
    data += chunk;
    size -= static_cast<std::size_t>(chunk);
  }
}

}  // namespace lumanor::protocol
