#include "discovery/shared_network_adapters.h"

#include <chrono>
#include <thread>

namespace {

// Releases the guard however the build ends, so that a failed build never blocks later callers.
class CGuardRelease {
public:
    explicit CGuardRelease(std::atomic<int>& guard) : guard_(guard) {}
    ~CGuardRelease() { guard_.store(0, std::memory_order_release); }
    CGuardRelease(const CGuardRelease&) = delete;
    CGuardRelease& operator=(const CGuardRelease&) = delete;

private:
    std::atomic<int>& guard_;
};

} // namespace

const CNetworkAdapters& CSharedNetworkAdapters::Get() {
    if (const CNetworkAdapters* list = published_.load(std::memory_order_acquire)) {
        return *list;
    }
    while (guard_.exchange(1, std::memory_order_acquire) == 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const CGuardRelease release(guard_);
    if (const CNetworkAdapters* list = published_.load(std::memory_order_acquire)) {
        return *list;
    }
    // Built completely before it is published: a reader that sees the pointer sees the whole list.
    list_ = std::make_unique<const CNetworkAdapters>(build_());
    published_.store(list_.get(), std::memory_order_release);
    return *list_;
}
