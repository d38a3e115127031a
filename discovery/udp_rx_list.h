#pragma once

#include "discovery/auto_reset_event.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// One received datagram.
struct CUDPRxItem {
    std::vector<std::uint8_t> Data; // the payload as received
    std::string SenderIP;           // the sender's IPv4 address, dotted decimal
};

// The queue between the UDP listener thread and the discovery run, oldest item first. Every Add
// signals an auto-reset event that WaitForData waits on.
class CUDPRxList {
public:
    // The queue held locked; the listener's Add waits until it is released.
    class CLocked {
    public:
        std::size_t Count() const { return items_.size(); }
        // Removes and returns the oldest item; Count() must not be 0.
        CUDPRxItem TakeFirst();

    private:
        friend class CUDPRxList;
        CLocked(std::mutex& mutex, std::deque<CUDPRxItem>& items) : lock_(mutex), items_(items) {}

        std::unique_lock<std::mutex> lock_;
        std::deque<CUDPRxItem>& items_;
    };

    CUDPRxList() = default;
    CUDPRxList(const CUDPRxList&) = delete;
    CUDPRxList& operator=(const CUDPRxList&) = delete;

    // Locks the queue until the returned object goes out of scope.
    CLocked Lock() { return CLocked(mutex_, items_); }

    // Appends the item and signals the event.
    void Add(CUDPRxItem item);

    // Drops every queued item and takes the event back to not signalled, so that a wait after
    // Clear only reports items added after it.
    void Clear();

    // True when at least one Add happened since the last wait that returned true; false when the
    // time-out passed first.
    bool WaitForData(std::chrono::milliseconds timeout) { return event_.Wait(timeout); }

private:
    std::mutex mutex_;
    std::deque<CUDPRxItem> items_;
    CAutoResetEvent event_;
};
