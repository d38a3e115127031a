#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// Runs a piece of work that waits (an update, whose link waits up to 10 s for a reply) on a thread of its
// own, while the window's thread goes on handling its events: the window keeps painting and shows what the
// work tells it during every wait. The work reaches the window only through Post and Call, which hand what
// they are given to the window's thread; outside Run they do it at once, on the caller's thread.
class CBesideTheWindow {
public:
    // processEvents lets the window handle what is pending; it runs at least once a slice during Run.
    explicit CBesideTheWindow(std::function<void()> processEvents,
                              std::chrono::milliseconds slice = std::chrono::milliseconds(15));
    CBesideTheWindow(const CBesideTheWindow&) = delete;
    CBesideTheWindow& operator=(const CBesideTheWindow&) = delete;

    // Called on the window's thread: runs work on a thread of its own and returns once it has ended and all
    // it posted has run. An error that work lets out, or one of what it posted or of the window's events, is
    // thrown here afterwards.
    void Run(const std::function<void()>& work);

    // From the work: show runs on the window's thread soon, in the order posted; the work goes on at once.
    void Post(std::function<void()> show);
    // From the work: ask runs on the window's thread, and Call returns when it has (a question the work
    // needs the answer to). An error of ask is thrown here, on the work's thread.
    void Call(const std::function<void()>& ask);

private:
    struct TItem {
        std::function<void()> run;
        bool* done = nullptr;                // a Call's: set once it has run
        std::exception_ptr* error = nullptr; // a Call's: what it threw
    };

    // Runs what is queued; the lock is held on entry and on return, not while an item runs.
    void RunQueued(std::unique_lock<std::mutex>& lock);

    std::function<void()> processEvents_;
    std::chrono::milliseconds slice_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<TItem> queue_;
    bool running_ = false;
    bool workEnded_ = false;
    std::thread::id windowThread_;
    std::exception_ptr postedError_;
};
