// SPDX-License-Identifier: MIT
// Records the fuzz seed corpus from real sockets: an echo reply captured on
// loopback (raw and datagram reads), a reply carrying IP options, our own
// request looped back, ICMP errors quoting our request as a raw read shows
// them, and the control data, data and destination of real
// recvmsg(MSG_ERRQUEUE) calls on a datagram socket. Runs as root in a
// private network namespace of its own, so nothing leaves the machine.
//
//   record_fuzz_seeds <fuzz/seeds directory>
//
// The request matches what the fuzz targets pretend to have sent:
// identifier 0x5156, sequence 1, payload "hello", to 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/hostile/wire.h"
#include "tests/support/netns.h"

namespace hostile {
namespace {

constexpr std::uint16_t kIdentifier = 0x5156;
constexpr std::uint16_t kSequence = 1;
const Packet kHello = {'h', 'e', 'l', 'l', 'o'};
const std::uint32_t kLoopback = Address(127, 0, 0, 1);
const std::uint32_t kRouter = Address(127, 0, 1, 253);

class Recorder {
public:
    explicit Recorder(std::string root) : root_(std::move(root)) {}

    // Creates the target's folder when it is missing; a seed that cannot be
    // written is reported and makes the whole run fail.
    void Write(const std::string& target, const std::string& name, const Packet& bytes) {
        const std::filesystem::path folder = std::filesystem::path(root_) / target;
        const std::filesystem::path path = folder / name;
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        file.close();
        if (error || !file) {
            std::fprintf(stderr, "%s: cannot be written\n", path.c_str());
            failed_ = true;
            return;
        }
        std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
    }

    bool Failed() const { return failed_; }

private:
    std::string root_;
    bool failed_ = false;
};

sockaddr_in To(std::uint32_t address) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    return to;
}

bool Readable(int fd, short events, int timeoutMs) {
    pollfd wanted{fd, events, 0};
    return poll(&wanted, 1, timeoutMs) > 0;
}

// Every packet the raw socket holds within the time given.
std::vector<Packet> Capture(int raw, int timeoutMs) {
    std::vector<Packet> packets;
    std::array<std::uint8_t, 65536> buffer{};
    while (Readable(raw, POLLIN, timeoutMs)) {
        const ssize_t got = recv(raw, buffer.data(), buffer.size(), 0);
        if (got <= 0) break;
        packets.emplace_back(buffer.begin(), buffer.begin() + got);
    }
    return packets;
}

std::uint8_t IcmpTypeOf(const Packet& packet) { return packet.at(std::size_t{packet[0] & 0x0Fu} * 4); }

Packet FindType(const std::vector<Packet>& packets, std::uint8_t type) {
    for (const Packet& packet : packets)
        if (IcmpTypeOf(packet) == type) return packet;
    return {};
}

// A datagram read as the fuzz target takes it: source, ICMP bytes.
Packet DatagramRead(int datagram) {
    std::array<std::uint8_t, 2048> buffer{};
    sockaddr_in from{};
    iovec io{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    if (!Readable(datagram, POLLIN, 500)) return {};
    const ssize_t got = recvmsg(datagram, &message, MSG_DONTWAIT);
    if (got <= 0) return {};
    Packet seed(4, 0);
    PutAddress(seed, 0, ntohl(from.sin_addr.s_addr));
    seed.insert(seed.end(), buffer.begin(), buffer.begin() + got);
    return seed;
}

// An error-queue message as the fuzz target takes it: control length,
// destination, control bytes, data.
Packet ErrorQueueRead(int datagram) {
    std::array<std::uint8_t, 2048> buffer{};
    std::array<std::uint8_t, 512> control{};
    sockaddr_in name{};
    iovec io{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &name;
    message.msg_namelen = sizeof name;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    if (!Readable(datagram, POLLERR, 500)) return {};
    const ssize_t got = recvmsg(datagram, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (got < 0) return {};
    Packet seed(6, 0);
    seed[0] = static_cast<std::uint8_t>(message.msg_controllen);
    seed[1] = static_cast<std::uint8_t>(message.msg_controllen >> 8);
    PutAddress(seed, 2, ntohl(name.sin_addr.s_addr));
    seed.insert(seed.end(), control.begin(), control.begin() + static_cast<std::ptrdiff_t>(message.msg_controllen));
    seed.insert(seed.end(), buffer.begin(), buffer.begin() + got);
    return seed;
}

void Drain(int fd) {
    std::array<std::uint8_t, 2048> buffer{};
    while (recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
    }
    while (recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_ERRQUEUE) >= 0) {
    }
}

void SendEcho(int fd, std::uint32_t to) {
    const Packet echo = Echo(8, kIdentifier, kSequence, kHello);
    const sockaddr_in address = To(to);
    sendto(fd, echo.data(), echo.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

void SendRaw(int hdrincl, const Packet& packet) {
    const sockaddr_in address = To(GetAddress(packet, 16));
    sendto(hdrincl, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

struct ErrorKind {
    const char* name;
    std::uint8_t type;
    std::uint8_t code;
    std::uint32_t restOfHeader;
    bool otherSequence;
};

constexpr ErrorKind kErrors[] = {
    {"frag_needed_mtu1280", 3, 4, 1280, false},
    {"host_unreachable", 3, 1, 0, false},
    {"net_unreachable", 3, 0, 0, false},
    {"protocol_unreachable", 3, 2, 0, false},
    {"port_unreachable", 3, 3, 0, false},
    {"parameter_problem", 12, 0, 0, false},
    {"source_quench", 4, 0, 0, false},
    {"ttl_exceeded", 11, 0, 0, false},
    {"redirect_host", 5, 1, Address(127, 0, 1, 254), false},
    {"host_unreachable_other_sequence", 3, 1, 0, true},
};

int Record(const std::string& root) {
    if (std::string why = test_support::EnterPrivateNetworkNamespace(); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    test_support::AllowDatagramIcmp(true);
    Recorder recorder(root);
    const int raw = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    const int hdrincl = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
    const int datagram = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (raw < 0 || hdrincl < 0 || datagram < 0) {
        std::perror("socket");
        return 1;
    }
    // A fixed identifier, so the seeds match the fuzz targets' request.
    sockaddr_in bound = To(0);
    bound.sin_port = htons(kIdentifier);
    const int on = 1;
    if (bind(datagram, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) std::perror("bind");
    setsockopt(datagram, SOL_IP, IP_RECVERR, &on, sizeof on);
    // The window asks for no TTL; here it puts an IP_TTL message before
    // IP_RECVERR in the error-queue seeds, for the parser to step over.
    setsockopt(datagram, SOL_IP, IP_RECVTTL, &on, sizeof on);

    // The kernel answers: a real reply on loopback.
    SendEcho(datagram, kLoopback);
    const std::vector<Packet> first = Capture(raw, 300);
    recorder.Write("fuzz_raw_read", "own_request_looped_back", FindType(first, 8));
    recorder.Write("fuzz_raw_read", "echo_reply_loopback", FindType(first, 0));
    recorder.Write("fuzz_datagram_read", "echo_reply_loopback", DatagramRead(datagram));

    // A request with a record-route option: the kernel's reply carries it.
    const int withOptions = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    const std::uint8_t recordRoute[] = {7, 11, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    setsockopt(withOptions, SOL_IP, IP_OPTIONS, recordRoute, sizeof recordRoute);
    SendEcho(withOptions, kLoopback);
    recorder.Write("fuzz_raw_read", "echo_reply_with_ip_options", FindType(Capture(raw, 300), 0));
    close(withOptions);
    Drain(datagram);

    // From here on only crafted packets answer.
    test_support::WriteNetSysctl("ipv4/icmp_echo_ignore_all", "1");
    SendEcho(datagram, kLoopback);
    const Packet request = FindType(Capture(raw, 300), 8);
    const auto sent = ReadEchoRequest(request);
    if (!sent) {
        std::fprintf(stderr, "no request captured\n");
        return 1;
    }
    for (const ErrorKind& kind : kErrors) {
        Packet quoted = request;
        if (kind.otherSequence) Put16(quoted, std::size_t{quoted[0] & 0x0Fu} * 4 + 6, kSequence + 1);
        IpFields ip;
        ip.source = kRouter;
        ip.destination = sent->source;
        SendRaw(hdrincl, IpPacket(ip, IcmpMessage(kind.type, kind.code, kind.restOfHeader, quoted)));
        recorder.Write("fuzz_raw_read", std::string("error_") + kind.name, FindType(Capture(raw, 200), kind.type));
        recorder.Write("fuzz_error_queue", kind.name, ErrorQueueRead(datagram));
        Drain(datagram);
    }

    // Replies the datagram socket is handed although they are not ours.
    struct Forged {
        const char* name;
        std::uint32_t from;
        std::uint16_t sequence;
        Packet data;
    };
    const Forged forged[] = {
        {"reply_forged_source", Address(127, 0, 1, 250), kSequence, kHello},
        {"reply_other_sequence", kLoopback, kSequence + 1, kHello},
        {"reply_other_data", kLoopback, kSequence, {'h', 'e', 'l', 'l', 'p'}},
        {"reply_correct_crafted", kLoopback, kSequence, kHello},
    };
    for (const Forged& reply : forged) {
        IpFields ip;
        ip.source = reply.from;
        ip.destination = sent->source;
        SendRaw(hdrincl, IpPacket(ip, Echo(0, kIdentifier, reply.sequence, reply.data)));
        recorder.Write("fuzz_raw_read", reply.name, FindType(Capture(raw, 200), 0));
        recorder.Write("fuzz_datagram_read", reply.name, DatagramRead(datagram));
    }
    close(raw);
    close(hdrincl);
    close(datagram);
    return recorder.Failed() ? 1 : 0;
}

}  // namespace
}  // namespace hostile

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <fuzz/seeds directory>\n", argv[0]);
        return 2;
    }
    return hostile::Record(argv[1]);
}
