#pragma once

#include "discovery/network_adapters.h"

#include <atomic>
#include <functional>
#include <memory>

// Holds one CNetworkAdapters that is built on first use and then kept unchanged. Concurrent first
// callers wait (polling every 100 ms) for the one that builds; only a complete list is published.
class CSharedNetworkAdapters {
public:
    using Builder = std::function<CNetworkAdapters()>;

    explicit CSharedNetworkAdapters(Builder build) : build_(std::move(build)) {}
    CSharedNetworkAdapters(const CSharedNetworkAdapters&) = delete;
    CSharedNetworkAdapters& operator=(const CSharedNetworkAdapters&) = delete;

    // The list, built by the builder on the first call. What the builder throws passes through and
    // leaves nothing stored, so the next call builds again.
    const CNetworkAdapters& Get();

private:
    Builder build_;
    std::atomic<int> guard_{0}; // 0 free, 1 held by the thread that builds
    std::atomic<const CNetworkAdapters*> published_{nullptr};
    std::unique_ptr<const CNetworkAdapters> list_;
};
