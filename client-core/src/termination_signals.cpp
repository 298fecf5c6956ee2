#include "lumanor/client_core/termination_signals.h"

#include <stdexcept>
#include <utility>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "lumanor/platform/process_signals.h"

namespace lumanor::client_core {

struct TerminationSignals::Listener {
  boost::asio::io_context io;
  boost::asio::signal_set set{io};
  std::thread thread;

  void listen(TerminationSignals& owner) {
    set.async_wait([this, &owner](const boost::system::error_code& error, int signal_number) {
      if (error) return;
      owner.take(signal_number);
      listen(owner);
    });
  }
};

TerminationSignals::TerminationSignals(std::initializer_list<int> signal_numbers)
    : listener_(std::make_unique<Listener>()) {
  for (const int signal_number : signal_numbers) {
    if (!platform::signal_ignored(signal_number)) listener_->set.add(signal_number);
  }
  listener_->listen(*this);
  listener_->thread = std::thread([listener = listener_.get()] { listener->io.run(); });
}

TerminationSignals::~TerminationSignals() {
  listener_->io.stop();
  listener_->thread.join();
}

TerminationSignals::Attachment TerminationSignals::attach(StopSignal& stop, std::function<void()> before_forced_end) {
  std::lock_guard lock(mutex_);
  if (attached_ != nullptr) throw std::logic_error("a session is attached to the termination signals already");
  attached_ = &stop;
  before_forced_end_ = std::move(before_forced_end);
  if (taken_) stop.request();
  return Attachment(*this);
}

void TerminationSignals::detach() {
  std::lock_guard lock(mutex_);
  attached_ = nullptr;
  before_forced_end_ = nullptr;
}

void TerminationSignals::take(int signal_number) {
  std::lock_guard lock(mutex_);
  if (taken_ && before_forced_end_) {
    // The lock keeps the session attached, and what the hook refers to alive, until the end.
    try {
      before_forced_end_();
    } catch (...) {
      // The process ends all the same.
    }
  }
  if (taken_ || attached_ == nullptr) platform::end_by_signal(signal_number);
  taken_ = signal_number;
  attached_->request();
}

std::optional<int> TerminationSignals::taken() const {
  std::lock_guard lock(mutex_);
  return taken_;
}

int TerminationSignals::exit_status(int status) const {
  std::lock_guard lock(mutex_);
  return taken_ ? 128 + *taken_ : status;
}

}  // namespace lumanor::client_core
