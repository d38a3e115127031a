#include "sim/sim_server.h"

#include "sim/byte_stream.h"
#include "sim/discovery_responder.h"
#include "sim/pty_port.h"
#include "sim/sim_session.h"
#include "sim/tcp_listener.h"
#include "sim/wire_stats.h"

#include <ostream>
#include <vector>

namespace {

// How often an idle simulator looks whether the updater has opened the pseudo-terminal: the master side
// gives no event for an open, only the end of its hang-up.
constexpr std::chrono::milliseconds kPtyCheckInterval{10};

using Clock = std::chrono::steady_clock;

} // namespace

CSimServer::CSimServer(const SSimOptions& options)
    : options_(options), device_(options.firmware, options.faults) {
    if (options_.log) {
        log_.Open(*options_.log);
    }
    if (!options_.tcp && !options_.pty) {
        options_.tcp = "127.0.0.1:10001";
    }
    if (options_.tcp) {
        tcp_ = std::make_unique<CTcpListener>(*options_.tcp);
    }
    if (options_.pty) {
        pty_ = std::make_unique<CPtyPort>(*options_.pty);
    }
    if (options_.discovery) {
        discovery_ = std::make_unique<CDiscoveryResponder>(
            options_.discoveryBind, options_.discoveryPort, options_.mac, log_,
            std::chrono::milliseconds(options_.discoveryFloodMs));
    }
}

// Defined here because the header only declares the classes held by unique_ptr, and destroying
// them needs their full definitions.
CSimServer::~CSimServer() = default;

// SiteReadyLine in sim/sim_site.cpp splits this line at spaces and at '=', so the form of the
// parts must stay in step with it.
std::string CSimServer::ReadyLine() const {
    std::string line = "ready";
    if (tcp_) {
        line += " tcp=" + tcp_->LocalEndpoint();
    }
    if (pty_) {
        line += " pty=" + pty_->Link().string();
    }
    if (discovery_) {
        line += " discovery=" + discovery_->LocalEndpoint();
    }
    return line;
}

int CSimServer::Run(std::ostream& diagnostics) {
    while (!stop_.Requested()) {
        if (pty_ && pty_->PeerPresent()) {
            Serve(pty_->Descriptor(), pty_->SlavePath(), true, diagnostics);
        } else {
            std::vector<int> descriptors;
            if (tcp_) {
                descriptors.push_back(tcp_->Descriptor());
            }
            std::optional<std::chrono::nanoseconds> timeout;
            if (pty_) {
                timeout = kPtyCheckInterval;
            }
            // A restart goes on between connections, and its end is noted when it comes.
            if (const auto ends = device_.RestartEnds()) {
                const auto untilEnd = std::max<std::chrono::nanoseconds>(*ends - Clock::now(), {});
                timeout = timeout ? std::min(*timeout, untilEnd) : untilEnd;
            }
            const auto readable = stop_.WaitReadable(descriptors, timeout);
            if (device_.Advance(Clock::now())) {
                NoteRestartOver(device_, log_, false);
            }
            if (!readable) {
                continue;
            }
            std::string peer;
            CFileDescriptor connection = tcp_->Accept(peer);
            if (!connection) {
                continue;
            }
            Serve(connection.Get(), peer, false, diagnostics);
        }
        if (options_.once && connections_ > 0) {
            break;
        }
    }
    return 0;
}

void CSimServer::Serve(int descriptor, const std::string& peer, bool serial, std::ostream& diagnostics) {
    ++connections_;
    device_.BeginConnection();
    log_.Event("open", (serial ? "pty " : "tcp ") + peer);

    SSessionTiming timing;
    if (serial || options_.baudOnTcp) {
        timing.baud = options_.baud;
    }
    timing.replyAsBlock = !serial;
    timing.replyDelay = std::chrono::milliseconds(options_.replyDelayMs);
    const std::optional<std::filesystem::path> flash =
        options_.flash ? std::optional<std::filesystem::path>(*options_.flash) : std::nullopt;

    CByteStream stream(descriptor, !serial);
    SExchangeSpan span;
    const ESessionEnd end = ServeConnection(stream, device_, stop_, log_, timing, flash, span);
    if (end == ESessionEnd::DeviceClosed && serial) {
        pty_->Renew();
    }
    log_.Event("close", end == ESessionEnd::PeerClosed     ? "peer closed"
                        : end == ESessionEnd::DeviceClosed ? "the device dropped the line"
                                                           : "stopped");

    const SWireStats stats{connections_, device_.Counts(), options_.baud.value_or(38400),
                           static_cast<std::uint64_t>(span.Length().count()), device_.RunningVersion()};
    // One write, as the devices of a site share the stream.
    diagnostics << ("didfw-sim" + (options_.label.empty() ? "" : " " + options_.label) + ": " +
                    StatsSummary(stats) + "\n")
                << std::flush;
    if (options_.stats) {
        WriteStatsFile(*options_.stats, stats);
    }
}
