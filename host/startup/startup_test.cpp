/*
 * Tests the reveal sequence and its timeout against fake windows that record their calls and fail
 * on request. The timeout tests run in virtual time: VirtualClock stands in for the sleep
 * function, adds up the pauses and can change the startup state in the middle of one. Expected
 * call lists are exact and ordered, so an extra, missing or misplaced window call fails a test.
 */
#include "startup/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "testing/fake_platform.h"

namespace velmo::startup {
namespace {

using ::testing::ElementsAre;
using testing::FakeApplication;
using ::testing::IsEmpty;

// Holds what one test shares with the code under test. The sink captures `this`, so a Harness must
// stay where it was built and not be copied or moved.
struct Harness {
    FakeApplication app;
    StartupState state;
    std::vector<std::string> lines;
    DiagnosticSink diagnostics = [this](std::string_view line) { lines.emplace_back(line); };
};

// A maximized window must not be centred, so "center" is absent from the calls. The splash is
// closed without the hide fallback.
TEST(CompleteStartupOnce, ShowsAndFocusesAMaximizedMainWindowAndClosesTheSplash) {
    Harness h;
    auto& main = h.app.add_window("main", /*maximized=*/true);
    auto& splash = h.app.add_window("splashscreen");

    EXPECT_TRUE(complete_startup_once(h.app, h.state, h.diagnostics).ok());
    EXPECT_THAT(main.calls, ElementsAre("show", "focus"));
    EXPECT_THAT(splash.calls, ElementsAre("close"));
    EXPECT_EQ(h.state.phase, StartupPhase::Revealed);
    EXPECT_THAT(h.lines, IsEmpty());
}

// Centring has to come before showing. There is no splash window here, which must not count as a
// failure.
TEST(CompleteStartupOnce, CentresAMainWindowThatIsNotMaximized) {
    Harness h;
    auto& main = h.app.add_window("main", /*maximized=*/false);
    EXPECT_TRUE(complete_startup_once(h.app, h.state, h.diagnostics).ok());
    EXPECT_THAT(main.calls, ElementsAre("center", "show", "focus"));
}

// Sets the phase by hand to stand for another caller that is busy or done. The call must neither
// touch the window nor change the phase.
TEST(CompleteStartupOnce, IsANoOpOnceRevealedOrWhileRevealing) {
    Harness h;
    auto& main = h.app.add_window("main", true);
    for (const auto phase : {StartupPhase::Revealing, StartupPhase::Revealed}) {
        h.state.phase = phase;
        EXPECT_TRUE(complete_startup_once(h.app, h.state, h.diagnostics).ok());
        EXPECT_EQ(h.state.phase, phase);
    }
    EXPECT_THAT(main.calls, IsEmpty());
}

TEST(CompleteStartupOnce, MissingMainWindowFailsAndReturnsToPending) {
    Harness h;
    const Status status = complete_startup_once(h.app, h.state, h.diagnostics);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "main window is unavailable");
    EXPECT_EQ(h.state.phase, StartupPhase::Pending);
}

// The second call gets past the phase exchange only because the first one put Pending back.
TEST(CompleteStartupOnce, ShowFailureFailsAndLetsALaterCallerRetry) {
    Harness h;
    auto& main = h.app.add_window("main", true);
    main.fail_show = "no display";
    const Status status = complete_startup_once(h.app, h.state, h.diagnostics);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "failed to show the main window: no display");
    EXPECT_EQ(h.state.phase, StartupPhase::Pending);

    main.fail_show.clear();
    EXPECT_TRUE(complete_startup_once(h.app, h.state, h.diagnostics).ok());
    EXPECT_EQ(h.state.phase, StartupPhase::Revealed);
}

// Makes every optional step fail at once. The result is still success, with one diagnostic for
// each failure in the order of the steps.
TEST(CompleteStartupOnce, ReportsSideFailuresAndCarriesOn) {
    Harness h;
    auto& main = h.app.add_window("main", false);
    auto& splash = h.app.add_window("splashscreen");
    main.fail_center = "c";
    main.fail_focus = "f";
    splash.fail_close = "x";
    splash.fail_hide = "y";

    EXPECT_TRUE(complete_startup_once(h.app, h.state, h.diagnostics).ok());
    EXPECT_THAT(h.lines, ElementsAre("failed to center the main window before showing it: c",
                                     "failed to focus the main window after showing it: f",
                                     "failed to close the splashscreen: x",
                                     "failed to hide the splashscreen fallback: y"));
    EXPECT_THAT(splash.calls, ElementsAre("close", "hide"));
    EXPECT_EQ(h.state.phase, StartupPhase::Revealed);
}

// The window is not maximized, so it would be centred if its state could be read.
TEST(CompleteStartupOnce, UnreadableMaximizedStateSkipsCentring) {
    Harness h;
    auto& main = h.app.add_window("main", false);
    main.fail_is_maximized = "gone";
    EXPECT_TRUE(complete_startup_once(h.app, h.state, h.diagnostics).ok());
    EXPECT_THAT(h.lines, ElementsAre("failed to read the main window maximized state: gone"));
    EXPECT_THAT(main.calls, ElementsAre("show", "focus"));
}

// Callers that lose the exchange succeed too, whether they find Revealing or Revealed. All eight
// therefore succeed while the window is shown and focused just once.
TEST(CompleteStartupOnce, ConcurrentCallersRevealExactlyOnce) {
    Harness h;
    auto& main = h.app.add_window("main", true);
    std::vector<std::thread> callers;
    std::atomic<int> successes{0};
    for (int i = 0; i < 8; ++i) {
        callers.emplace_back([&] {
            if (complete_startup_once(h.app, h.state, h.diagnostics).ok()) {
                ++successes;
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(successes, 8);
    EXPECT_THAT(main.calls, ElementsAre("show", "focus"));
}

// Virtual time: sleeping advances the clock and can run what the interface would do meanwhile.
struct VirtualClock {
    std::chrono::milliseconds now{0};
    std::vector<std::chrono::milliseconds> sleeps;
    std::function<void(std::chrono::milliseconds)> on_sleep;
    // The returned function refers to this clock, which must outlive it.
    Sleep sleeper() {
        return [this](std::chrono::milliseconds pause) {
            sleeps.push_back(pause);
            // The clock moves before the callback runs, so `on_sleep` sees the time at the end of
            // the pause.
            now += pause;
            if (on_sleep) {
                on_sleep(now);
            }
        };
    }
};

// The reveal happens during the initial delay, so the check after it returns at once. One recorded
// sleep proves that no retry pause followed.
TEST(FailOpen, WritesNothingWhenTheInterfaceRevealedFirst) {
    Harness h;
    h.app.add_window("main", true);
    VirtualClock clock;
    clock.on_sleep = [&](auto) { (void)complete_startup_once(h.app, h.state, h.diagnostics); };
    run_fail_open(h.app, h.state, h.diagnostics, clock.sleeper());
    EXPECT_THAT(h.lines, IsEmpty());
    EXPECT_THAT(clock.sleeps, ElementsAre(std::chrono::milliseconds(10'000)));
}

// The first attempt succeeds, so the clock stops at the delay with no pause added.
TEST(FailOpen, RevealsAfterTenSecondsWithOneMessage) {
    Harness h;
    auto& main = h.app.add_window("main", true);
    VirtualClock clock;
    run_fail_open(h.app, h.state, h.diagnostics, clock.sleeper());
    EXPECT_THAT(h.lines, ElementsAre("frontend did not complete startup within 10 seconds; "
                                     "revealing the main window"));
    EXPECT_THAT(main.calls, ElementsAre("show", "focus"));
    EXPECT_EQ(clock.now, std::chrono::milliseconds(10'000));
}

// With no main window, each attempt fails and is followed by a pause.
TEST(FailOpen, RetriesTwentyTimesThenGivesUp) {
    Harness h;
    VirtualClock clock;
    run_fail_open(h.app, h.state, h.diagnostics, clock.sleeper());
    // One timeout message, 20 failed attempts and the closing message make 22 lines.
    ASSERT_EQ(h.lines.size(), 22u);
    EXPECT_EQ(h.lines[1],
              "failed to reveal the main window from the startup timeout: main window is "
              "unavailable");
    EXPECT_EQ(h.lines.back(),
              "startup timeout exhausted its retries before the main window became visible");
    EXPECT_EQ(clock.now, std::chrono::milliseconds(10'000 + 20 * 100));
}

// Attempts at 10,000, 10,100 and 10,200 ms find the phase still at Revealing. The third pause ends
// at 10,300 ms, where the callback sets Revealed and the fourth attempt stops the loop. Attempts
// that find another caller busy write no line, so only the timeout message remains.
TEST(FailOpen, KeepsPollingWhileTheInterfaceRevealIsRunning) {
    Harness h;
    h.app.add_window("main", true);
    h.state.phase = StartupPhase::Revealing;
    VirtualClock clock;
    clock.on_sleep = [&](std::chrono::milliseconds now) {
        if (now >= std::chrono::milliseconds(10'300)) {
            h.state.phase = StartupPhase::Revealed;
        }
    };
    run_fail_open(h.app, h.state, h.diagnostics, clock.sleeper());
    EXPECT_EQ(h.lines.size(), 1u);
    EXPECT_EQ(clock.now, std::chrono::milliseconds(10'300));
}

}  // namespace
}  // namespace velmo::startup
