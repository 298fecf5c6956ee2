#include "background_release.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace lumanor::datachannel {
namespace {

// libnice gives up on a silent server after about two seconds. The limit lies beyond that
// because a release still pending holds a reference to the agent, and an agent dropped before
// its release ends is never freed, keeping its sockets and its main context for good.
constexpr auto release_limit = std::chrono::seconds(5);

struct Retiring {
  std::unique_ptr<GlibLoop> loop;
  std::unique_ptr<IceTransport> ice;
  std::chrono::steady_clock::time_point deadline;
  bool released = false;  // guarded by the reaper's mutex
};

class Reaper {
 public:
  static Reaper& instance() {
    static Reaper reaper;
    return reaper;
  }

  void adopt(std::unique_ptr<GlibLoop> loop, std::unique_ptr<IceTransport> ice) {
    // Each entry lives until its loop thread has been joined, so the loop's tasks and the
    // release's completion may point at it.
    Retiring* entry = nullptr;
    {
      std::lock_guard lock(mutex_);
      entry = &entries_.emplace_back(
          Retiring{std::move(loop), std::move(ice), std::chrono::steady_clock::now() + release_limit});
      entry->loop->post([this, entry] { entry->ice->release([this, entry] { mark_released(*entry); }); });
    }
    wake_.notify_one();
  }

  ~Reaper() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

 private:
  Reaper() : thread_([this] { run(); }) {}

  void mark_released(Retiring& entry) {
    {
      std::lock_guard lock(mutex_);
      entry.released = true;
    }
    wake_.notify_one();
  }

  // Never holds the mutex while waiting for a loop: a release completing on that loop takes it.
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      const auto done = std::ranges::find_if(
          entries_, [now](const Retiring& entry) { return entry.released || entry.deadline <= now; });
      if (done != entries_.end()) {
        lock.unlock();
        done->loop->call([&] { done->ice.reset(); });
        done->loop.reset();
        lock.lock();
        entries_.erase(done);
        continue;
      }
      if (entries_.empty()) {
        if (stopping_) return;
        wake_.wait(lock);
      } else {
        const auto next = std::ranges::min_element(entries_, {}, &Retiring::deadline)->deadline;
        wake_.wait_until(lock, next);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::list<Retiring> entries_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

void release_in_background(std::unique_ptr<GlibLoop> loop, std::unique_ptr<IceTransport> ice) {
  Reaper::instance().adopt(std::move(loop), std::move(ice));
}

}  // namespace lumanor::datachannel
