// The desktop's network thread, driven only through its channels as the window drives it,
// against the real local control plane.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "lumanor/client_core/identity/identity_store.h"
#include "plane/desktop_network_fixture.h"

namespace lumanor::controller {
namespace {

using namespace testing;

// Each case writes or removes the identity file, starts the thread and expects one error followed
// by the end. TearDown at the bottom of the loop lets the next case start a new thread on the same
// fixture.
TEST_F(DesktopNetwork, AFailedStartUpReportsOnceAndEndsTheThread) {
  struct Case {
    std::string name;
    std::optional<std::string> stored;  // the identity file's bytes; none: no file
    std::string server;
    std::string expected_prefix;
  };
  // The first case leaves the server empty, so start gets the plane's own base URL and only the
  // identity can fail. The second has no identity file, so only the address can fail.
  const std::vector<Case> cases = {
      {"undecryptable identity", "not a protected identity", "", "Cannot load protected identity: "},
      {"server neither HTTPS nor loopback", std::nullopt, "http://example.com",
       "Invalid server address: lumanor API requires HTTPS except for loopback development"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(identity_path_);
    // The bytes go in unchanged and in binary mode, so the store finds a file it cannot decrypt.
    if (c.stored) std::ofstream(identity_path_, std::ios::binary) << *c.stored;
    start(c.server.empty() ? plane_->base_url() : c.server);

    // An unreadable identity is reported with the store's own error in full.
    const auto store_error = [&]() -> std::string {
      try {
        client_core::load_identity(identity_path_);
      } catch (const Error& error) {
        return one_line(error);
      }
      return "(the store read it)";
    };
    // For the address case nothing is appended, so the prefix must be the whole error.
    expect_error(c.expected_prefix + (c.stored ? store_error() : ""));
    expect_end();
    // The window's later commands go nowhere, and a stored identity is never replaced.
    EXPECT_FALSE(commands_->send({Command::Refresh{}}));
    if (c.stored) {
      // The file is compared byte for byte with what the case wrote, which shows the failed start
      // did not overwrite it.
      std::ifstream stored(identity_path_, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), *c.stored);
    }
    TearDown();
  }
}

TEST_F(DesktopNetwork, AFreshIdentityAcceptsTheTermsLocallyAndCannotRefresh) {
  // Without an argument, start points the thread at the local plane; a new identity is created and
  // saved with no device id and no accepted terms.
  start();
  expect_identity(std::nullopt, false);
  EXPECT_TRUE(fs::exists(identity_path_));

  // Refresh needs a device id, so on an unregistered identity it ends in an error instead of a
  // book.
  send({Command::Refresh{}});
  expect_error("device is not registered");

  // No session runs, so input is dropped without a word.
  send({Command::SendInput{{protocol::InputEvent::SelectMonitor{1}}}});
  // The request count is taken after the dropped input, so the equality below shows that accepting
  // the terms locally makes no request at all.
  const auto before = request_count(*plane_);
  send({Command::AcceptLegalTerms{}});
  expect_identity(std::nullopt, true);
  expect_status(LEGAL_STATUS);
  EXPECT_EQ(request_count(*plane_), before);
  // The acceptance is written to the identity file at the current legal version.
  EXPECT_EQ(client_core::load_identity(identity_path_).accepted_legal_version, client_core::CURRENT_LEGAL_VERSION);
}

TEST_F(DesktopNetwork, RegistersAsALinuxDeviceAndRecordsTheTermsWithoutARefresh) {
  const auto device_id = start_registered();
  EXPECT_EQ(client_core::load_identity(identity_path_).device_id, device_id);
  const auto devices = plane_->test_get("state")["devices"];
  // The plane's test state lists every device; the one with the returned id must be registered as
  // linux with the fixture's display name.
  const auto device = std::ranges::find_if(devices, [&](const auto& d) { return d["device_id"] == device_id; });
  ASSERT_NE(device, devices.end());
  EXPECT_EQ((*device)["platform"], "linux");
  EXPECT_EQ((*device)["display_name"], "Operator desk");

  const auto before = request_count(*plane_);
  send({Command::AcceptLegalTerms{}});
  expect_identity(device_id, true);
  expect_status(LEGAL_STATUS);
  // Exactly one call is made, with no heartbeat or book fetch after it, which is the missing
  // refresh.
  EXPECT_EQ(endpoints_since(*plane_, before), std::vector<std::string>{"record_legal_acceptance"});
}

TEST_F(DesktopNetwork, PairsMakesFoldersAndPlacesDevicesEachFollowedByARefresh) {
  start_registered();
  const auto [target, code] = target_with_code("Front desk");

  send({Command::ClaimPairing{code}});
  expect_status("Paired with " + target);
  // Each successful action is followed by a fresh address book, which this and the later reads
  // take in turn.
  const auto paired = next<Event::AddressBookLoaded>().address_book;
  ASSERT_EQ(paired.devices.size(), 1u);
  EXPECT_EQ(paired.devices[0].public_id, target);

  send({Command::CreateGroup{"Clinics", std::nullopt}});
  expect_status("Group created: Clinics");
  const auto clinics = next<Event::AddressBookLoaded>().address_book.groups.at(0);
  EXPECT_EQ(clinics.name, "Clinics");
  // Passing the Clinics id as the parent nests North under it.
  send({Command::CreateGroup{"North", clinics.id}});
  expect_status("Group created: North");
  const auto groups = next<Event::AddressBookLoaded>().address_book.groups;
  const auto north = std::ranges::find_if(groups, [](const auto& group) { return group.name == "North"; });
  ASSERT_NE(north, groups.end());
  EXPECT_EQ(north->parent_group_id, clinics.id);

  send({Command::UpdatePlacement{target, north->id, "Reception"}});
  expect_status("Device updated: " + target);
  auto placed = next<Event::AddressBookLoaded>().address_book.devices.at(0);
  EXPECT_EQ(placed.group_id, north->id);
  EXPECT_EQ(placed.alias, "Reception");

  // Neither folder nor alias: both go out as null, back to the root without an alias.
  const auto before = request_count(*plane_);
  send({Command::UpdatePlacement{target, std::nullopt, std::nullopt}});
  expect_status("Device updated: " + target);
  placed = next<Event::AddressBookLoaded>().address_book.devices.at(0);
  EXPECT_EQ(placed.group_id, std::nullopt);
  EXPECT_EQ(placed.alias, std::nullopt);
  // Both fields are written as JSON null rather than left out.
  EXPECT_EQ(requests_since(*plane_, before).at(0)["body"], R"({"alias":null,"group_id":null})");
}

TEST_F(DesktopNetwork, APairingReplyWithoutATextTargetIsLabelledDevice) {
  start_registered();
  // One body has no target at all, the other has a numeric one; neither gives a text target.
  for (const auto* body : {R"({})", R"({"target_device_id":42})"}) {
    SCOPED_TRACE(body);
    const auto [target, code] = target_with_code("Kiosk");
    // The fault applies once, to this claim only, so each loop pass sets it again.
    plane_->test_post("faults/http", {{"endpoint", "claim_pairing_code"},
                                      {"status", 200},
                                      {"body", body},
                                      {"content_type", "application/json"},
                                      {"process", true},
                                      {"times", 1}});
    send({Command::ClaimPairing{code}});
    expect_status("Paired with device");
    expect<Event::AddressBookLoaded>();
  }
}

TEST_F(DesktopNetwork, CommandsSentDuringAnActionRunAfterwardsInOrderAndAFailureSkipsTheRefresh) {
  start_registered();
  // Delaying one heartbeat by a second keeps the Refresh running while the next three commands
  // queue up behind it.
  plane_->test_post("faults/http", {{"endpoint", "heartbeat"}, {"delay_ms", 1000}, {"times", 1}});
  const auto before = request_count(*plane_);
  send({Command::Refresh{}});
  send({Command::CreateGroup{"First", std::nullopt}});
  // This device is not in the book, so the update fails and no heartbeat or fetch follows it in
  // the calls below.
  send({Command::UpdatePlacement{"not-in-the-book", std::nullopt, std::nullopt}});
  send({Command::CreateGroup{"Second", std::nullopt}});

  // The reports in order. A book that the window has not taken when the next one comes is
  // superseded by it, so only the last book is sure to arrive.
  std::vector<std::string> reports;
  std::optional<client_core::AddressBook> book;
  // Books are taken until one holds both groups; any earlier book may have been superseded.
  while (!book || book->groups.size() < 2) {
    auto event = next_or_end();
    ASSERT_TRUE(event) << "the network thread ended";
    if (auto* loaded = std::get_if<Event::AddressBookLoaded>(&event->message)) {
      book = std::move(loaded->address_book);
    } else {
      reports.push_back(describe(*event));
    }
  }
  // Three reports are expected because the Refresh reports only a book.
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0], "Status: Group created: First");
  // "Error: " is 7 characters, so a longer report carries some error text.
  EXPECT_TRUE(reports[1].starts_with("Error: ") && reports[1].size() > 7) << reports[1];
  EXPECT_EQ(reports[2], "Status: Group created: Second");
  EXPECT_EQ(book->groups[0].name, "First");
  EXPECT_EQ(book->groups[1].name, "Second");

  // Trace: Refresh gives heartbeat and fetch; First gives create_group, heartbeat and fetch; the
  // failed update gives its call alone; Second gives create_group, heartbeat and fetch.
  const std::vector<std::string> calls = {"heartbeat",    "fetch_address_book", "create_group",
                                          "heartbeat",    "fetch_address_book", "update_address_book_device",
                                          "create_group", "heartbeat",          "fetch_address_book"};
  EXPECT_EQ(endpoints_since(*plane_, before), calls);
}

TEST_F(DesktopNetwork, EndsWhenTheWindowsSenderIsGoneAfterTheRunningCommand) {
  start_registered();
  // A stop pressed while no session ran does not reach the next session: the flag is cleared
  // before it starts (the unpaired target then fails the attempt).
  stop_requested_->request();
  send({Command::StartSession{"not-paired", false}});
  next<Event::Error>();
  EXPECT_FALSE(stop_requested_->requested());

  send({Command::Refresh{}});
  // The Refresh is already queued when the sender goes, so the thread finishes it and sends its
  // book before ending.
  commands_.reset();
  expect<Event::AddressBookLoaded>();
  expect_end();
  thread_.join();
}

TEST_F(DesktopNetwork, RunsOnANamedThreadOfItsOwnThatTheProgramEndsAndJoins) {
  start_as_program();
  expect_identity(std::nullopt, false);
  // Linux keeps the first 15 bytes of a thread's name; the threads it starts inherit it.
  const auto named = [] { return std::ranges::count(thread_names(), "lumanor-desktop"); };
  EXPECT_GE(named(), 1);
  commands_.reset();
  // Releasing the command sender lets the thread end; finish must succeed within EVENT_LIMIT
  // before its threads are counted again.
  ASSERT_TRUE(program_thread_->finish(*events_, EVENT_LIMIT));
  EXPECT_EQ(named(), 0) << "it and the threads it started are gone once it is joined";
  program_thread_.reset();
}

}  // namespace
}  // namespace lumanor::controller
