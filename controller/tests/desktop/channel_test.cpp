// The desktop's channels: order, bounds, what supersedes what, closing from either end, and
// what a send to a window that is gone turns into.

#include "desktop/channel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop_messages.h"
#include "lumanor/protocol/error.h"

namespace lumanor::controller {
namespace {

TEST(Channel, DeliversInOrderAndReportsTheCloseOnlyAfterTheLastMessage) {
  auto [sender, receiver] = make_channel<std::string>(8);
  EXPECT_EQ(receiver.try_receive().error(), ChannelEmpty::NothingYet);
  ASSERT_TRUE(sender.send("first"));
  ASSERT_TRUE(sender.send("second"));
  ASSERT_TRUE(sender.send("third"));
  { auto gone = std::move(sender); }

  EXPECT_EQ(receiver.receive(), "first");
  EXPECT_EQ(receiver.try_receive().value(), "second");
  EXPECT_EQ(receiver.receive(), "third");
  EXPECT_EQ(receiver.receive(), std::nullopt);
  EXPECT_EQ(receiver.try_receive().error(), ChannelEmpty::Closed);
}

TEST(Channel, BlockingReceiveWakesWhenTheSenderGoesOnAnotherThread) {
  auto [sender, receiver] = make_channel<int>(8);
  std::thread producer([sender = std::move(sender)]() mutable { ASSERT_TRUE(sender.send(7)); });
  EXPECT_EQ(receiver.receive(), 7);
  EXPECT_EQ(receiver.receive(), std::nullopt);
  producer.join();
}

TEST(Channel, AFullChannelRefusesAtOnceAndAPlaceKeptFreeIsLeftForOthers) {
  auto [sender, receiver] = make_channel<int>(3);
  ASSERT_TRUE(sender.send(1, 1));
  ASSERT_TRUE(sender.send(2, 1));
  const auto kept_free = sender.send(3, 1);
  ASSERT_FALSE(kept_free);
  EXPECT_EQ(kept_free.error().why, SendRefused::Full);
  EXPECT_EQ(kept_free.error().message, 3);
  ASSERT_TRUE(sender.send(4));
  EXPECT_EQ(sender.send(5).error().why, SendRefused::Full);

  EXPECT_EQ(receiver.receive(), 1);
  ASSERT_TRUE(sender.send(6));
  std::vector<int> rest;
  while (auto message = receiver.try_receive()) rest.push_back(*message);
  EXPECT_EQ(rest, (std::vector<int>{2, 4, 6}));
}

// Whether the thread sleeps in a wait, as the kernel tells (its state in /proc).
bool asleep(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto state = line.rfind(") ");  // after the name, which may hold anything
  return state != std::string::npos && state + 2 < line.size() && line[state + 2] == 'S';
}

// Returns once `thread` is asleep after `about_to_wait` was raised, or after a limit that only
// ends a hang: the wait it means to be in is then not waiting at all.
void until_asleep(pid_t thread, const std::atomic<bool>& about_to_wait) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(about_to_wait && asleep(thread)) && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(Channel, WaitingForRoomEndsWhenTheReceiverTakesOrGoes) {
  for (const bool receiver_goes : {false, true}) {
    auto [sender, receiver] = make_channel<int>(2);
    ASSERT_TRUE(sender.send(1));
    ASSERT_TRUE(sender.send(2));
    const pid_t sending_thread = ::gettid();
    std::atomic<bool> about_to_wait = false;
    // The receiver acts only while the sender waits for room, so that the wait must be woken.
    std::thread window([&receiver, &about_to_wait, receiver_goes, sending_thread] {
      until_asleep(sending_thread, about_to_wait);
      if (receiver_goes) {
        auto gone = std::move(receiver);
      } else {
        EXPECT_EQ(receiver.receive(), 1);
      }
    });
    about_to_wait = true;
    sender.wait_for_room(1);
    window.join();
    const auto after = sender.send(3);
    if (receiver_goes) {
      EXPECT_EQ(after.error().why, SendRefused::Closed);
    } else {
      EXPECT_TRUE(after);
    }
  }
}

DesktopEvent frame_of(std::uint8_t shade) { return {DesktopEvent::FrameReady{1, 1, 0, 1, {shade, shade, shade, 255}}}; }
DesktopEvent book_of(std::string generated_at) {
  client_core::AddressBook book;
  book.generated_at = std::move(generated_at);
  return {DesktopEvent::AddressBookLoaded{std::move(book)}};
}
DesktopEvent status_of(std::string text) { return {DesktopEvent::Status{std::move(text)}}; }

std::string describe(const DesktopEvent& event) {
  if (const auto* frame = std::get_if<DesktopEvent::FrameReady>(&event.message)) {
    return "frame " + std::to_string(frame->rgba.at(0));
  }
  if (const auto* book = std::get_if<DesktopEvent::AddressBookLoaded>(&event.message)) {
    return "book " + book->address_book.generated_at;
  }
  if (const auto* status = std::get_if<DesktopEvent::Status>(&event.message)) return status->text;
  return "other";
}

// Only the newest picture of the target's screen or of the address book is worth showing: a
// window that does not draw for a while holds one of each, not every one the network sent.
TEST(Channel, TheEventChannelKeepsOnlyTheNewestFrameAndAddressBookInTheOrderSent) {
  auto [sender, receiver] = make_event_channel();
  for (std::uint8_t shade = 1; shade <= 200; ++shade) {
    ASSERT_TRUE(sender.send(frame_of(shade)));
    if (shade == 100) {
      ASSERT_TRUE(sender.send(status_of("ACTIVE session s — relay")));
      ASSERT_TRUE(sender.send(book_of("first")));
    }
  }
  ASSERT_TRUE(sender.send({DesktopEvent::SessionEnded{}}));
  ASSERT_TRUE(sender.send(book_of("second")));

  std::vector<std::string> taken;
  while (auto event = receiver.try_receive()) taken.push_back(describe(*event));
  EXPECT_EQ(taken, (std::vector<std::string>{"ACTIVE session s — relay", "frame 200", "other", "book second"}));
}

// A window that sleeps until its display or the network has news is woken by each message
// that gets in, on the network's thread: not by one that is refused, nor once the window is gone.
TEST(Channel, EachQueuedMessageIsAnnouncedToTheReceiverUntilItIsGone) {
  auto [sender, receiver] = make_channel<int>(
      2, +[](const int& newer, const int& waiting) { return newer == waiting; });
  std::vector<std::thread::id> announced;
  receiver.on_arrival([&] { announced.push_back(std::this_thread::get_id()); });
  std::thread network([&] {
    ASSERT_TRUE(sender.send(1));
    ASSERT_TRUE(sender.send(1));  // in the place of the first
    ASSERT_TRUE(sender.send(2));
    ASSERT_FALSE(sender.send(3));  // full
  });
  const auto network_id = network.get_id();
  network.join();
  EXPECT_EQ(announced, (std::vector<std::thread::id>(3, network_id)));

  { auto gone = std::move(receiver); }
  ASSERT_FALSE(sender.send(4));
  EXPECT_EQ(announced.size(), 3u);
}

TEST(Channel, ASendAfterTheReceiverIsGoneHandsTheMessageBack) {
  auto [sender, receiver] = make_event_channel();
  { auto gone = std::move(receiver); }
  const auto refused = sender.send({DesktopEvent::Status{"Paired with device"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().why, SendRefused::Closed);
  EXPECT_EQ(std::get<DesktopEvent::Status>(refused.error().message.message).text, "Paired with device");

  try {
    send_event(sender, {DesktopEvent::SessionEnded{}});
    ADD_FAILURE() << "the send succeeded";
  } catch (const Error& error) {
    EXPECT_EQ(error.message(), "sending on a closed channel");
  }
}

}  // namespace
}  // namespace lumanor::controller
