#include "discovery/auto_reset_event.h"

void CAutoResetEvent::Set() {
    {
        const std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    signal_.notify_one();
}

void CAutoResetEvent::Reset() {
    const std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool CAutoResetEvent::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate form keeps spurious wake-ups from ending the wait early.
    if (!signal_.wait_for(lock, timeout, [this] { return signalled_; })) {
        return false;
    }
    signalled_ = false;
    return true;
}
