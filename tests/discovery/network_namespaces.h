#pragma once

#include "common/file_descriptor.h"
#include "support/child_process.h"
#include "test_udp_socket.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

// Network namespaces made for one test and removed with this object (which also removes their veth
// pairs). Names carry the process id, so that parallel runs never meet.
class CNetworkNamespaces {
public:
    CNetworkNamespaces()
        : prefix_("didfw-" + std::to_string(::getpid()) + "-" + std::to_string(instances_++)) {}
    ~CNetworkNamespaces() {
        for (const std::string& name : created_) {
            try {
                Run({"ip", "netns", "delete", name});
            } catch (const std::exception&) {
                // Nothing more can be done here; the name says which run left it behind.
            }
        }
    }
    CNetworkNamespaces(const CNetworkNamespaces&) = delete;
    CNetworkNamespaces& operator=(const CNetworkNamespaces&) = delete;

    // Runs a program to its end and returns its exit status (-1 when it could not run).
    static int Run(const std::vector<std::string>& arguments) {
        return RunProcess(arguments, {}, std::chrono::seconds(20)).exitStatus;
    }

    // Makes a namespace with its loopback up; returns its name, or empty when the system refuses.
    std::string Create(const std::string& role) {
        std::string name = prefix_ + "-" + role;
        if (Run({"ip", "netns", "add", name}) != 0) {
            return {};
        }
        created_.push_back(name);
        Run({"ip", "-n", name, "link", "set", "lo", "up"});
        return name;
    }

    // Joins two namespaces with a veth pair and gives each end an address such as "10.200.0.1/24".
    // Returns the name of the first end, or empty on failure.
    std::string Connect(const std::string& first, const std::string& firstAddress, const std::string& second,
                        const std::string& secondAddress) {
        const std::string firstEnd = "vp" + std::to_string(links_);
        const std::string secondEnd = "vd" + std::to_string(links_);
        ++links_;
        const bool done = Run({"ip", "link", "add", firstEnd, "netns", first, "type", "veth", "peer", "name",
                               secondEnd, "netns", second}) == 0 &&
                          Run({"ip", "-n", first, "addr", "add", firstAddress, "dev", firstEnd}) == 0 &&
                          Run({"ip", "-n", second, "addr", "add", secondAddress, "dev", secondEnd}) == 0 &&
                          Run({"ip", "-n", first, "link", "set", firstEnd, "up"}) == 0 &&
                          Run({"ip", "-n", second, "link", "set", secondEnd, "up"}) == 0;
        return done ? firstEnd : std::string();
    }

    // A UDP socket that lives in the namespace though this process does not: only the calling
    // thread enters the namespace, for the moment of creating it.
    static std::unique_ptr<CTestUDPSocket> SocketIn(const std::string& name, const std::string& address,
                                                    std::uint16_t port) {
        const CFileDescriptor home(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
        const CFileDescriptor target(::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC));
        if (!home || !target || ::setns(target.Get(), CLONE_NEWNET) != 0) {
            throw std::system_error(errno, std::generic_category(), "entering namespace " + name);
        }
        std::unique_ptr<CTestUDPSocket> socket;
        std::exception_ptr failure;
        try {
            socket = std::make_unique<CTestUDPSocket>(address, port);
        } catch (...) {
            failure = std::current_exception();
        }
        if (::setns(home.Get(), CLONE_NEWNET) != 0) {
            std::abort(); // the rest of the test run would talk from the wrong namespace
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        return socket;
    }

private:
    static inline int instances_ = 0;
    std::string prefix_;
    std::vector<std::string> created_;
    int links_ = 0;
};
