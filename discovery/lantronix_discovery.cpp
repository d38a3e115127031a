#include "discovery/lantronix_discovery.h"

#include "common/exception.h"
#include "discovery/network_adapters.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace {

// Ends collecting and empties the queue however a run ends, so that nothing queued outside a run
// survives into the next one.
class CCollectingScope {
public:
    CCollectingScope(std::atomic<bool>& collecting, CUDPRxList& queue)
        : collecting_(collecting), queue_(queue) {
        collecting_.store(true);
        queue_.Clear();
    }
    ~CCollectingScope() {
        collecting_.store(false);
        queue_.Clear();
    }
    CCollectingScope(const CCollectingScope&) = delete;
    CCollectingScope& operator=(const CCollectingScope&) = delete;

private:
    std::atomic<bool>& collecting_;
    CUDPRxList& queue_;
};

} // namespace

CLantronixDiscovery::CLantronixDiscovery() : CLantronixDiscovery(TLantronixDiscoverySettings{}) {}

CLantronixDiscovery::CLantronixDiscovery(TLantronixDiscoverySettings settings)
    : settings_(settings),
      FUDPServer([this](std::span<const std::uint8_t> data, const std::string& peerIP,
                        std::uint16_t peerPort) { UDPServerRead(data, peerIP, peerPort); }) {}

CLantronixDiscovery::~CLantronixDiscovery() {
    // The listener thread must not touch the queue while it is being freed.
    FUDPServer.Stop();
}

void CLantronixDiscovery::UDPServerRead(std::span<const std::uint8_t> data, const std::string& peerIP,
                                        std::uint16_t peerPort) {
    if (!FCollecting.load() || peerPort != settings_.ProbePort) {
        return;
    }
    FRxList.Add({std::vector<std::uint8_t>(data.begin(), data.end()), peerIP});
}

std::vector<TDiscoveredInterface> CLantronixDiscovery::Run(const InterfaceHandler& onFound) {
    const CNetworkAdapters& adapters = GetNetworkAdapters();
    std::vector<std::string> broadcastAddresses;
    for (std::size_t index = 0; index < adapters.Count(); ++index) {
        broadcastAddresses.push_back(adapters.GetAdapter(index)->BroadcastAddress);
    }
    return Run(broadcastAddresses, onFound);
}

std::vector<TDiscoveredInterface> CLantronixDiscovery::Run(const std::vector<std::string>& broadcastAddresses,
                                                           const InterfaceHandler& onFound) {
    CDiscoveredInterfaces found;
    const CCollectingScope collecting(FCollecting, FRxList);
    // A responder that never falls quiet must not keep the run going: collection ends at this point.
    const auto deadline = std::chrono::steady_clock::now() + DiscoveryRunLimit(settings_);
    const auto waitBeforeDeadline = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return left.count() > 0 && FRxList.WaitForData(std::min(settings_.Wait, left));
    };
    for (int round = 0; round < kProbeRounds; ++round) {
        SendProbes(broadcastAddresses);
        if (FRxList.WaitForData(settings_.Wait)) {
            // Once anything came, probing stops and collection runs until the network falls quiet.
            do {
                Collect(found, onFound);
            } while (waitBeforeDeadline());
            break;
        }
    }
    return found.Interfaces();
}

void CLantronixDiscovery::SendProbes(const std::vector<std::string>& broadcastAddresses) {
    for (const std::string& address : broadcastAddresses) {
        try {
            FUDPServer.SendBuffer(address, settings_.ProbePort, kLantronixProbe);
        } catch (const std::system_error&) {
            throw CException(kDeviceProbeError);
        }
    }
}

void CLantronixDiscovery::Collect(CDiscoveredInterfaces& found, const InterfaceHandler& onFound) {
    std::vector<TDiscoveredInterface> added;
    {
        auto queue = FRxList.Lock();
        while (queue.Count() > 0) {
            const CUDPRxItem item = queue.TakeFirst();
            // A device reached through two broadcast addresses answers twice with the same reply.
            std::optional<TDiscoveredInterface> unit = ParseLantronixReply(item.Data, item.SenderIP);
            if (unit && found.Add(*unit)) {
                added.push_back(*std::move(unit));
            }
        }
    }
    // The caller hears of the interfaces with the queue unlocked, so the listener is not held up meanwhile.
    if (onFound) {
        for (const TDiscoveredInterface& unit : added) {
            onFound(unit);
        }
    }
}
