#include "desktop/network_thread.h"

#include <exception>
#include <optional>

#include <boost/asio/co_spawn.hpp>

#include "desktop/desktop_actions.h"
#include "desktop/desktop_session.h"
#include "lumanor/client_core/identity/identity_store.h"
#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/program.h"
#include "lumanor/platform/thread_name.h"
#include "lumanor/protocol/error.h"

namespace lumanor::controller {
namespace {

using boost::asio::awaitable;

// The error being handled, in the long form the window shows.
std::string current_error_text() {
  try {
    throw;
  } catch (const Error& error) {
    return one_line(error);
  } catch (const std::exception& error) {
    return error.what();
  }
}

// Runs `task` on `io` until it ends, and no further: work it left behind (a socket's pending
// close) waits for the next task instead of holding the thread. Rethrows the task's failure.
void run_to_end(boost::asio::io_context& io, awaitable<void> task) {
  std::exception_ptr failure;
  bool done = false;
  boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr error) {
    failure = error;
    done = true;
  });
  io.restart();
  while (!done && io.run_one() > 0) {
  }
  if (failure) std::rethrow_exception(failure);
}

// What the thread holds once started; every member belongs to the thread alone.
class Worker {
 public:
  Worker(std::filesystem::path identity_path, client_core::DeviceRecord record, client_core::ApiClient client,
         CommandReceiver& commands, EventSender& events, StopFlag stop_requested,
         DesktopSessionSettings session_settings, ProgramEnd program_end)
      : identity_path_(std::move(identity_path)),
        record_(std::move(record)),
        client_(std::move(client)),
        commands_(commands),
        events_(events),
        stop_requested_(std::move(stop_requested)),
        session_settings_(std::move(session_settings)),
        program_end_(std::move(program_end)) {}

  void serve(client_core::Runtime& runtime) {
    while (auto command = commands_.receive()) {
      if (closing()) return;
      // Events wait for a window that has not drawn for a while; it gets no more to hold.
      events_.wait_for_room(EVENTS_PER_COMMAND);
      auto work = work_for(std::move(command->message));
      if (!work) continue;
      try {
        run_to_end(runtime.main, std::move(*work));
      } catch (...) {
        (void)events_.send({DesktopEvent::Error{current_error_text()}});
      }
    }
  }

 private:
  using Work = std::optional<awaitable<void>>;

  Work work_for(decltype(DesktopCommand::message) command) {
    return std::visit([&](auto& message) { return work(message); }, command);
  }

  Work work(DesktopCommand::AcceptLegalTerms&) { return accept_legal_terms(client_, record_, identity_path_, events_); }
  Work work(DesktopCommand::RegisterDevice& c) {
    return register_device_task(client_, record_, std::move(c.name), identity_path_, events_);
  }
  Work work(DesktopCommand::Refresh&) { return refresh_task(client_, record_, events_); }
  Work work(DesktopCommand::ClaimPairing& c) {
    return claim_pairing_task(client_, record_, std::move(c.code), events_);
  }
  Work work(DesktopCommand::CreateGroup& c) {
    return create_group_task(client_, record_, std::move(c.name), std::move(c.parent_group_id), events_);
  }
  Work work(DesktopCommand::UpdatePlacement& c) {
    return update_placement_task(client_, record_, std::move(c.device_id), std::move(c.group_id), std::move(c.alias),
                                 events_);
  }
  Work work(DesktopCommand::StartSession& c) {
    // A "Stop session" pressed while no session ran must not stop this one.
    stop_requested_->clear();
    // Looked at after the clear: a program that ends from now on finds the stop raised.
    if (closing()) return std::nullopt;
    return attached(run_desktop_session(client_, record_, std::move(c.device_id), c.request_input, commands_, events_,
                                        stop_requested_, session_settings_));
  }
  // Input means nothing without a session to carry it.
  Work work(DesktopCommand::SendInput&) { return std::nullopt; }

  bool closing() const { return program_end_.closing && program_end_.closing->load(); }

  // The session, attached to the program's termination signals while it runs.
  awaitable<void> attached(awaitable<void> session) {
    if (program_end_.signals == nullptr) {
      co_await std::move(session);
      co_return;
    }
    const auto attachment = program_end_.signals->attach(*stop_requested_);
    co_await std::move(session);
  }

  std::filesystem::path identity_path_;
  client_core::DeviceRecord record_;
  client_core::ApiClient client_;
  CommandReceiver& commands_;
  EventSender& events_;
  StopFlag stop_requested_;
  DesktopSessionSettings session_settings_;
  ProgramEnd program_end_;
};

// Start-up, then the command loop. Each start-up failure is reported once and ends the thread.
void start_and_serve(const std::string& server, std::filesystem::path identity_path, CommandReceiver& commands,
                     EventSender& events, StopFlag stop_requested, DesktopSessionSettings session_settings,
                     ProgramEnd program_end) {
  const auto fail = [&](std::string_view what) {
    (void)events.send({DesktopEvent::Error{std::string(what) + current_error_text()}});
  };
  std::optional<client_core::Runtime> runtime;
  try {
    runtime.emplace();
  } catch (...) {
    return fail("Cannot start network runtime: ");
  }
  std::optional<client_core::DeviceRecord> record;
  try {
    record = client_core::load_or_create_identity(identity_path);
  } catch (...) {
    return fail("Cannot load protected identity: ");
  }
  std::optional<client_core::ApiClient> client;
  try {
    client.emplace(server);
  } catch (...) {
    return fail("Invalid server address: ");
  }
  (void)events.send(identity_loaded(*record));

  Worker worker(std::move(identity_path), std::move(*record), std::move(*client), commands, events,
                std::move(stop_requested), std::move(session_settings), std::move(program_end));
  worker.serve(*runtime);
}

}  // namespace

void network_worker(std::string server, std::filesystem::path identity_path, CommandReceiver commands,
                    EventSender events, StopFlag stop_requested, DesktopSessionSettings session_settings,
                    ProgramEnd program_end) {
  // Declared first so that it is released last: the window sees the event channel close only
  // when the runtime, the client, the identity and the command receiver are gone.
  EventSender own_events = std::move(events);
  CommandReceiver own_commands = std::move(commands);
  start_and_serve(server, std::move(identity_path), own_commands, own_events, std::move(stop_requested),
                  std::move(session_settings), std::move(program_end));
}

NetworkThread::NetworkThread(std::string server, std::filesystem::path identity_path, CommandReceiver commands,
                             EventSender events, StopFlag stop_requested, client_core::TerminationSignals& signals)
    : stop_requested_(stop_requested) {
  thread_ =
      std::thread([server = std::move(server), identity_path = std::move(identity_path), commands = std::move(commands),
                   events = std::move(events), stop_requested = std::move(stop_requested),
                   program_end = ProgramEnd{&signals, closing_}]() mutable {
        platform::name_current_thread(NETWORK_THREAD_NAME);
        network_worker(std::move(server), std::move(identity_path), std::move(commands), std::move(events),
                       std::move(stop_requested), {}, std::move(program_end));
      });
}

NetworkThread::~NetworkThread() {
  if (thread_.joinable()) thread_.detach();
}

bool NetworkThread::finish(EventReceiver& events, std::chrono::milliseconds limit) {
  closing_->store(true);
  stop_requested_->request();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto event = events.try_receive();
    if (event) continue;
    if (event.error() == ChannelEmpty::Closed) break;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  thread_.join();
  return true;
}

}  // namespace lumanor::controller
