#include "discovery/lantronix_discovery.h"

#include "common/exception.h"
#include "discovery/network_adapters.h"

#include <algorithm>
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
    std::vector<std::string> lines;
    const CCollectingScope collecting(FCollecting, FRxList);
    for (int round = 0; round < kProbeRounds; ++round) {
        SendProbes(broadcastAddresses);
        if (FRxList.WaitForData(settings_.Wait)) {
            // Once anything came, probing stops and collection runs until the network falls quiet.
            do {
                for (const std::string& line : Collect(lines)) {
                    if (onLine) {
                        onLine(line);
                    }
                }
            } while (FRxList.WaitForData(settings_.Wait));
            break;
        }
    }
    return lines;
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

std::vector<std::string> CLantronixDiscovery::Collect(std::vector<std::string>& lines) {
    std::vector<std::string> added;
    auto queue = FRxList.Lock();
    while (queue.Count() > 0) {
        const CUDPRxItem item = queue.TakeFirst();
        std::optional<std::string> line = FormatLantronixReply(item.Data, item.SenderIP);
        // A device reached through two broadcast addresses answers twice with the same line.
        if (!line || std::find(lines.begin(), lines.end(), *line) != lines.end()) {
            continue;
        }
        lines.push_back(*line);
        added.push_back(*std::move(line));
    }
    return added;
}
