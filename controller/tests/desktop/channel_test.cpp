// The desktop's channels: order, closing from either end, and what a send to a window that is
// gone turns into.

#include "desktop/channel.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "desktop/desktop_messages.h"
#include "lumanor/protocol/error.h"

namespace lumanor::controller {
namespace {

TEST(Channel, DeliversInOrderAndReportsTheCloseOnlyAfterTheLastMessage) {
  auto [sender, receiver] = make_channel<std::string>();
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
  auto [sender, receiver] = make_channel<int>();
  std::thread producer([sender = std::move(sender)]() mutable { ASSERT_TRUE(sender.send(7)); });
  EXPECT_EQ(receiver.receive(), 7);
  EXPECT_EQ(receiver.receive(), std::nullopt);
  producer.join();
}

TEST(Channel, ASendAfterTheReceiverIsGoneHandsTheMessageBack) {
  auto [sender, receiver] = make_channel<DesktopEvent>();
  { auto gone = std::move(receiver); }
  const auto refused = sender.send({DesktopEvent::Status{"Paired with device"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(std::get<DesktopEvent::Status>(refused.error().message).text, "Paired with device");

  try {
    send_event(sender, {DesktopEvent::SessionEnded{}});
    ADD_FAILURE() << "the send succeeded";
  } catch (const Error& error) {
    EXPECT_EQ(error.message(), "sending on a closed channel");
  }
}

}  // namespace
}  // namespace lumanor::controller
