// SPDX-License-Identifier: MIT
// The ICMP echo routines over Linux ICMP sockets.
//
// A handle is a datagram ICMP socket where net.ipv4.ping_group_range lets
// this process open one (no privilege needed; the kernel owns the identifier
// and checksum). Where the kernel refuses it, the handle is a connection to
// quorvale-icmp-helper, a separate small program that holds cap_net_raw and
// does the probe on its own raw socket: this process never holds a
// capability, and a raw socket never enters it.
#include "platform/icmp_api.h"

#include <atomic>
#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "platform/linux/echo_engine.h"
#include "platform/linux/helper/helper_client.h"
#include "platform/linux/helper/helper_location.h"

namespace platform {

struct IcmpEndpoint {
    engine::EchoSocket datagram;  // no descriptor when the helper does the probes
    helper::Connection helper;
};

namespace {

// Says on stderr, once in the life of the process however often it is
// asked, why no echo request can go out: a window whose every click reports
// Unknown Response tells its user why at the first, not at each.
void SayWhyNoWayToPing(const std::string& why) {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    std::fprintf(stderr,
                 "quorvale: cannot ping: the kernel refuses this user a datagram ICMP socket "
                 "(net.ipv4.ping_group_range), and %s\n",
                 why.c_str());
}

// The helper's connection, or false after saying why there is none.
bool StartHelper(helper::Connection& connection) {
    const std::string program = helper::SearchHelper();
    if (program.empty()) {
        SayWhyNoWayToPing(std::string("no ") + helper::kProgramName + " was found");
        return false;
    }
    std::string problem;
    if (helper::Start(program, connection, &problem)) return true;
    SayWhyNoWayToPing(problem);
    return false;
}

}  // namespace

IcmpHandle IcmpCreateFile() {
    IcmpEndpoint endpoint;
    engine::DatagramAttempt datagram = engine::OpenDatagramSocket();
    const bool tryRaw = datagram.tryRaw;
    endpoint.datagram = {std::move(datagram.fd), SocketKind::Datagram};
    // Where only a raw socket can help (outside ping_group_range, a kernel
    // without ping sockets), the helper's does the probes. A shortage of
    // descriptors or memory would meet the helper as well: no handle.
    if (endpoint.datagram.fd.get() < 0 && (!tryRaw || !StartHelper(endpoint.helper))) return nullptr;
    auto* handle = new (std::nothrow) IcmpEndpoint;
    if (handle == nullptr) {
        helper::Stop(endpoint.helper);
        return nullptr;
    }
    *handle = std::move(endpoint);
    return handle;
}

std::uint32_t IcmpSendEcho(IcmpHandle handle, std::uint32_t destination, const void* requestData,
                           std::uint16_t requestSize, const IpOptionInformation* requestOptions, void* replyBuffer,
                           std::uint32_t replySize, std::uint32_t timeoutMs) {
    if (handle == nullptr) {
        return engine::EchoOnSocket(engine::EchoSocket{}, destination, requestData, requestSize, requestOptions,
                                    replyBuffer, replySize, timeoutMs);
    }
    if (handle->datagram.fd.get() < 0) {
        return helper::Echo(handle->helper, destination, requestData, requestSize, requestOptions, replyBuffer,
                            replySize, timeoutMs);
    }
    return engine::EchoOnSocket(handle->datagram, destination, requestData, requestSize, requestOptions, replyBuffer,
                                replySize, timeoutMs);
}

bool IcmpCloseHandle(IcmpHandle handle) {
    if (handle == nullptr) return false;
    const bool closed = handle->datagram.fd.close();
    helper::Stop(handle->helper);
    delete handle;
    return closed;
}

}  // namespace platform
