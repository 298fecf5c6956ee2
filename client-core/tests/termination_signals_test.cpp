// The first termination signal stops the attached session and sets the exit status; without a
// session, a second time, or after the session, a signal ends the process as it always did.
// Signals are raised in this process, or, where the process must end, in a death test's child.
#include "lumanor/client_core/termination_signals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace lumanor::client_core {
namespace {

// Whether the stop comes within a limit far beyond the listener thread's reaction.
bool comes_to_be_requested(const StopSignal& stop) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!stop.requested() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return stop.requested();
}

TEST(TerminationSignals, TheFirstSignalStopsTheAttachedSessionAndEveryLaterOneAtOnce) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    TerminationSignals signals({SIGINT, SIGTERM});
    EXPECT_EQ(signals.exit_status(0), 0);
    StopSignal running;
    {
      const auto attached = signals.attach(running);
      std::raise(signal_number);
      EXPECT_TRUE(comes_to_be_requested(running));
    }
    EXPECT_EQ(signals.taken(), signal_number);
    EXPECT_EQ(signals.exit_status(0), 128 + signal_number);
    EXPECT_EQ(signals.exit_status(1), 128 + signal_number) << "a failure after the signal ends as the signal does";

    // The program is ending: a session attached now must not run.
    StopSignal next;
    const auto attached = signals.attach(next);
    EXPECT_TRUE(next.requested());
    EXPECT_THROW((void)signals.attach(running), std::logic_error) << "one session at a time";
  }
}

// Each case raises its signals in a child; the last one must end the child as it always did.
TEST(TerminationSignalsDeathTest, WithoutASessionToStopTheSignalEndsTheProcessAsItAlwaysDid) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* name;
    void (*raise_signals)(TerminationSignals&);
  } cases[] = {
      {"no session attached", [](TerminationSignals&) { std::raise(SIGINT); }},
      {"a second signal while the first one's stop runs",
       [](TerminationSignals& signals) {
         StopSignal stop;
         const auto attached = signals.attach(stop);
         std::raise(SIGTERM);
         if (comes_to_be_requested(stop)) std::raise(SIGINT);
       }},
      {"after the stopped session ended",
       [](TerminationSignals& signals) {
         StopSignal stop;
         {
           const auto attached = signals.attach(stop);
           std::raise(SIGTERM);
           if (!comes_to_be_requested(stop)) return;
         }
         std::raise(SIGINT);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          TerminationSignals signals({SIGINT, SIGTERM});
          c.raise_signals(signals);
          std::this_thread::sleep_for(std::chrono::seconds(10));
          std::exit(2);
        },
        ::testing::KilledBySignal(SIGINT), "");
  }
}

// A session that holds something outside the process (keys held down on the X server) has its
// last word when a second signal ends the process before the session's stop is done, and only
// then: once, after the first signal left it alone.
TEST(TerminationSignalsDeathTest, ASecondSignalLetsTheAttachedSessionLetGoBeforeTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TerminationSignals signals({SIGINT, SIGTERM});
        int calls = 0;
        StopSignal stop;
        const auto attached = signals.attach(stop, [&calls] { std::fprintf(stderr, "let go, call %d\n", ++calls); });
        std::raise(SIGTERM);
        if (!comes_to_be_requested(stop)) std::exit(3);
        std::raise(SIGINT);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::exit(2);
      },
      ::testing::KilledBySignal(SIGINT), "let go, call 1\n$");
}

// A background command of a script keeps ignoring the Ctrl+C meant for the script.
TEST(TerminationSignalsDeathTest, ASignalIgnoredFromTheStartStaysIgnored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::signal(SIGINT, SIG_IGN);
        TerminationSignals signals({SIGINT, SIGTERM});
        StopSignal stop;
        const auto attached = signals.attach(stop);
        std::raise(SIGINT);
        // Taken in the order raised: had SIGINT counted, it would be the one taken.
        std::raise(SIGTERM);
        std::exit(comes_to_be_requested(stop) && signals.taken() == SIGTERM ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace lumanor::client_core
