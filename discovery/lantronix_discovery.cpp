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

std::vector<std::string> CLantronixDiscovery::Run(const LineHandler& onLine) {
    const CNetworkAdapters& adapters = GetNetworkAdapters();
    std::vector<std::string> broadcastAddresses;
    for (std::size_t index = 0; index < adapters.Count(); ++index) {
        broadcastAddresses.push_back(adapters.GetAdapter(index)->BroadcastAddress);
    }
    return Run(broadcastAddresses, onLine);
}

std::vector<std::string> CLantronixDiscovery::Run(const std::vector<std::string>& broadcastAddresses,
                                                  const LineHandler& onLine) {
    CDiscoveredLines found;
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
                Collect(found, onLine);
            } while (waitBeforeDeadline());
            break;
        }
    }
    return found.Lines();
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

void CLantronixDiscovery::Collect(CDiscoveredLines& found, const LineHandler& onLine) {
    std::vector<std::string> added;
    {
        auto queue = FRxList.Lock();
        while (queue.Count() > 0) {
            const CUDPRxItem item = queue.TakeFirst();
            // A device reached through two broadcast addresses answers twice with the same line.
            std::optional<std::string> line = FormatLantronixReply(item.Data, item.SenderIP);
            if (line && found.Add(*line)) {
                added.push_back(*std::move(line));
            }
        }
    }
    // The caller hears of the lines with the queue unlocked, so the listener is not held up meanwhile.
    if (onLine) {
        for (const std::string& line : added) {
            onLine(line);
        }
    }
}
