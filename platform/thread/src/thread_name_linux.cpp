#include "lumanor/platform/thread_name.h"

#include <pthread.h>

#include <string>

namespace lumanor::platform {

void name_current_thread(std::string_view name) {
  constexpr std::size_t KEPT_BYTES = 15;  // TASK_COMM_LEN less its NUL; longer names are refused
  const std::string kept(name.substr(0, KEPT_BYTES));
  ::pthread_setname_np(::pthread_self(), kept.c_str());
}

}  // namespace lumanor::platform
