#pragma once

#include "app/logic/discovery_source.h"
#include "common/exception.h"

#include <cstddef>
#include <utility>
#include <vector>

// Hands out one list of interfaces per run, in the order their replies would have come, and counts the
// runs; a run beyond the lists fails as a machine without network adapters does. Tells the test when it is
// destroyed, so that a test can see who owned it.
class CFakeDiscovery : public IDiscoverySource {
public:
    CFakeDiscovery(std::vector<std::vector<TDiscoveredInterface>> runs, int* runCount, bool* destroyed)
        : runs_(std::move(runs)), runCount_(runCount), destroyed_(destroyed) {}
    ~CFakeDiscovery() override { *destroyed_ = true; }
    CFakeDiscovery(const CFakeDiscovery&) = delete;
    CFakeDiscovery& operator=(const CFakeDiscovery&) = delete;

    std::vector<TDiscoveredInterface> Run() override {
        const auto index = static_cast<std::size_t>((*runCount_)++);
        if (index >= runs_.size()) {
            throw CException("Getting adaptor information failed.");
        }
        return runs_[index];
    }

private:
    std::vector<std::vector<TDiscoveredInterface>> runs_;
    int* runCount_;
    bool* destroyed_;
};
