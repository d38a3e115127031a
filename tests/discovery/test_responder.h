#pragma once

#include "test_udp_socket.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The device side of a discovery: answers every datagram that reaches its socket with the replies it
// was given, from its own port or, for the faults, from a second socket on another port. Keeps every
// datagram it received.
class CTestResponder {
public:
    struct TReply {
        std::vector<std::uint8_t> data;
        bool fromOtherPort = false;
    };

    CTestResponder(std::unique_ptr<CTestUDPSocket> device, std::unique_ptr<CTestUDPSocket> other)
        : device_(std::move(device)), other_(std::move(other)), thread_([this] { Serve(); }) {}
    ~CTestResponder() {
        stop_ = true;
        thread_.join();
    }
    CTestResponder(const CTestResponder&) = delete;
    CTestResponder& operator=(const CTestResponder&) = delete;

    void SetReplies(std::vector<TReply> replies) {
        const std::lock_guard lock(mutex_);
        replies_ = std::move(replies);
    }
    std::vector<CTestUDPSocket::TDatagram> Received() const {
        const std::lock_guard lock(mutex_);
        return received_;
    }
    std::size_t ReceivedCount() const { return Received().size(); }
    void ForgetReceived() {
        const std::lock_guard lock(mutex_);
        received_.clear();
    }
    const CTestUDPSocket& Device() const { return *device_; }

private:
    void Serve() {
        while (!stop_) {
            const auto datagram = device_->Receive(std::chrono::milliseconds(20));
            if (!datagram) {
                continue;
            }
            std::vector<TReply> replies;
            {
                const std::lock_guard lock(mutex_);
                received_.push_back(*datagram);
                replies = replies_;
            }
            for (const TReply& reply : replies) {
                const CTestUDPSocket& from = reply.fromOtherPort && other_ ? *other_ : *device_;
                from.SendTo(datagram->senderIP, datagram->senderPort, reply.data);
            }
        }
    }

    std::unique_ptr<CTestUDPSocket> device_;
    std::unique_ptr<CTestUDPSocket> other_;
    mutable std::mutex mutex_;
    std::vector<TReply> replies_;
    std::vector<CTestUDPSocket::TDatagram> received_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A 30-byte reply of type F7 carrying the MAC address in bytes 24 to 29; size and type can be made wrong.
inline std::vector<std::uint8_t> LantronixReply(std::vector<std::uint8_t> mac, std::size_t size = 30,
                                                std::uint8_t type = 0xF7) {
    std::vector<std::uint8_t> data(size, 0x00);
    data[3] = type;
    for (std::size_t index = 0; index < mac.size() && 24 + index < size; ++index) {
        data[24 + index] = mac[index];
    }
    return data;
}
