#include "discovery/udp_rx_list.h"

CUDPRxItem CUDPRxList::CLocked::TakeFirst() {
    CUDPRxItem item = std::move(items_.front());
    items_.pop_front();
    return item;
}

void CUDPRxList::Add(CUDPRxItem item) {
    const std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    event_.Set();
}

void CUDPRxList::Clear() {
    const std::lock_guard lock(mutex_);
    items_.clear();
    // Under the queue's lock no Add can slip in between, so a signal left here would only announce
    // items that are gone and end a later wait for nothing.
    event_.Reset();
}
