#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// An event that stays signalled until one wait consumes it, like a Windows auto-reset event: several
// Set() calls before a wait count once.
class CAutoResetEvent {
public:
    // Signals the event and wakes one waiter.
    void Set();
    // Takes the event back to not signalled without waking anyone.
    void Reset();
    // Waits until the event is signalled or the time-out passes. True when it was signalled; the
    // event is then not signalled any more.
    bool Wait(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable signal_;
    bool signalled_ = false;
};
