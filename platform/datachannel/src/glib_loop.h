// A GLib main context running on a thread of its own: the home of one connection's ICE agent,
// DTLS state machine and SCTP bookkeeping.
//
// Ownership: owned by the connection core; the destructor stops the loop and joins the thread,
// dropping tasks that were posted but not yet run.
// Threads: post() and call() from any thread; timers only from the loop thread.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace lumanor::datachannel {

class GlibLoop {
 public:
  GlibLoop();
  ~GlibLoop();
  GlibLoop(const GlibLoop&) = delete;
  GlibLoop& operator=(const GlibLoop&) = delete;

  GMainContext* context() const { return context_; }
  bool on_loop_thread() const;

  // Runs the task on the loop thread later; never runs it inline.
  void post(std::function<void()> task);

  // Runs the task on the loop thread and waits for its result (inline when already there).
  // Exceptions travel back to the caller.
  template <class F>
  auto call(F task) -> std::invoke_result_t<F> {
    if (on_loop_thread()) return task();
    auto packaged = std::make_shared<std::packaged_task<std::invoke_result_t<F>()>>(std::move(task));
    auto result = packaged->get_future();
    post([packaged] { (*packaged)(); });
    return result.get();
  }

  // Calls `tick` after `milliseconds` on the loop thread, again for as long as it returns true.
  // Returns an id for cancel_timer(); 0 is never an id.
  unsigned add_timer(unsigned milliseconds, std::function<bool()> tick);
  void cancel_timer(unsigned id);

 private:
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
};

}  // namespace lumanor::datachannel
