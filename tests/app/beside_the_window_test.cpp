// Work run beside the window: what it hands to the window's thread, and the window's events meanwhile.
#include "app/logic/beside_the_window.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using std::chrono::milliseconds;

TEST(BesideTheWindow, TheWorkRunsElsewhereAndWhatItHandsOverRunsOnTheWindowsThreadInOrder) {
    const std::thread::id window = std::this_thread::get_id();
    int eventRounds = 0;
    CBesideTheWindow beside([&eventRounds] { ++eventRounds; });
    std::thread::id worker;
    std::vector<std::string> shown;
    std::vector<std::thread::id> shownOn;
    bool answer = false;
    beside.Run([&] {
        worker = std::this_thread::get_id();
        for (const char* text : {"connecting", "asking"}) {
            beside.Post([&shown, &shownOn, text] {
                shown.push_back(text);
                shownOn.push_back(std::this_thread::get_id());
            });
        }
        beside.Call([&answer, &shownOn] {
            answer = true;
            shownOn.push_back(std::this_thread::get_id());
        });
        EXPECT_TRUE(answer) << "a Call returns once it has run";
        // A wait as a silent device makes the link wait.
        std::this_thread::sleep_for(milliseconds(300));
        beside.Post([&shown] { shown.push_back("failed"); });
    });
    EXPECT_NE(worker, window);
    EXPECT_EQ(shown, (std::vector<std::string>{"connecting", "asking", "failed"})) << "all of it, in order";
    EXPECT_EQ(shownOn, std::vector<std::thread::id>(3, window));
    EXPECT_GE(eventRounds, 10) << "the window's events were handled during the 300 ms";
}

TEST(BesideTheWindow, ErrorsComeBackWhereTheyBelong) {
    CBesideTheWindow beside([] {});
    // The work's own error, after it has ended.
    EXPECT_THROW(beside.Run([] { throw std::runtime_error("the link failed"); }), std::runtime_error);
    // A question's error, on the work's thread; the run goes on.
    bool caught = false;
    beside.Run([&] {
        try {
            beside.Call([] { throw std::logic_error("no answer"); });
        } catch (const std::logic_error&) {
            caught = true;
        }
    });
    EXPECT_TRUE(caught);
    // Something posted that failed, once the work has ended; the work itself ran to its end.
    bool ended = false;
    EXPECT_THROW(beside.Run([&] {
        beside.Post([] { throw std::runtime_error("could not show it"); });
        ended = true;
    }),
                 std::runtime_error);
    EXPECT_TRUE(ended);
}

TEST(BesideTheWindow, AnErrorOfTheWindowsEventsWaitsForTheWorkToEnd) {
    std::atomic<bool> workEnded{false};
    bool first = true;
    CBesideTheWindow beside([&first] {
        if (std::exchange(first, false)) {
            throw std::runtime_error("an event handler failed");
        }
    });
    bool answered = false;
    EXPECT_THROW(beside.Run([&] {
        // Asked after the events failed: still answered, so that the work can end.
        std::this_thread::sleep_for(milliseconds(50));
        beside.Call([&answered] { answered = true; });
        workEnded = true;
    }),
                 std::runtime_error);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(workEnded);
}

TEST(BesideTheWindow, OutsideARunWhatIsHandedOverRunsAtOnce) {
    CBesideTheWindow beside([] {});
    std::vector<int> order;
    beside.Post([&order] { order.push_back(1); });
    order.push_back(2);
    beside.Call([&order] { order.push_back(3); });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

} // namespace
