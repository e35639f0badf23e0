// SPDX-License-Identifier: MIT
// The hostile responder: a raw-socket program that answers ICMP echo
// requests sent to 127.0.1.0/24 in the way the destination's last octet
// asks for (behaviours.h): forged, malformed, late, duplicated and flooding
// answers, and ICMP errors quoting the request. It is meant to run inside a
// test's private network namespace whose kernel echo is off, so that it is
// the only thing answering.
//
//   hostile_responder [lifetime-seconds]
//
// Prints "ready" once its sockets are open, then serves until killed or
// until its lifetime (default 120 s) is over, so it never outlives a test
// run by much even if the test that started it dies.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/hostile/behaviours.h"
#include "tests/hostile/wire.h"

namespace hostile {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class Sockets {
public:
    Sockets()
        : listen_(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP)),
          send_(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW)) {}
    // Either socket may have failed to open while the other succeeded, so each is checked by
    // itself.
    ~Sockets() {
        if (listen_ >= 0) close(listen_);
        if (send_ >= 0) close(send_);
    }
    // A copy would close the same descriptors a second time.
    Sockets(const Sockets&) = delete;
    Sockets& operator=(const Sockets&) = delete;

    bool ok() const { return listen_ >= 0 && send_ >= 0; }
    int listener() const { return listen_; }

    // IPPROTO_RAW implies IP_HDRINCL: the packet goes out as built, forged
    // source and options included.
    void Send(const Packet& packet) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(GetAddress(packet, 16));
        sendto(send_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

private:
    int listen_;
    int send_;
};

std::uint32_t HostileAddress(std::uint8_t octet) {
    return Address(kHostileNet[0], kHostileNet[1], kHostileNet[2], octet);
}

std::optional<Behaviour> BehaviourFor(std::uint32_t destination) {
    if (destination >> 8 != (HostileAddress(0) >> 8)) return std::nullopt;
    return static_cast<Behaviour>(destination & 0xFFu);
}

Packet ReplyPacket(const EchoRequest& request, std::uint16_t identifier, std::uint16_t sequence, Bytes data,
                   std::uint32_t from, bool breakChecksum = false, std::vector<std::uint8_t> options = {}) {
    // Type 0 is an echo reply. The identifier goes in the upper half of the word and the sequence
    // in the lower, so 0x1234 and 5 make 0x12340005.
    const Packet icmp = IcmpMessage(0, 0, std::uint32_t{identifier} << 16 | sequence, data, breakChecksum);
    IpFields ip;
    ip.source = from;
    ip.destination = request.source;
    ip.options = std::move(options);
    return IpPacket(ip, icmp);
}

// The baseline that the other replies depart from: same identifier, sequence and data, sent from
// the address the request was meant for.
Packet CorrectReply(const EchoRequest& request) {
    return ReplyPacket(request, request.identifier, request.sequence, request.data, request.destination);
}

// An ICMP error from the "router", quoting the given request packet.
Packet ErrorPacket(const EchoRequest& request, std::uint8_t type, std::uint8_t code, std::uint32_t restOfHeader,
                   const Packet& quoted) {
    // The source is the router's address and not the pinged host's, as with an error raised along
    // the way.
    IpFields ip;
    ip.source = HostileAddress(kRouterOctet);
    ip.destination = request.source;
    return IpPacket(ip, IcmpMessage(type, code, restOfHeader, quoted));
}

// The request as a router would quote it, with one field changed: the
// destination, or the echo sequence number.
Packet QuotedWithDestination(const EchoRequest& request, std::uint32_t destination) {
    Packet quoted = request.wholePacket;
    // The low four bits of the first byte count the header in 4-byte words, so 0x45 gives 5 * 4 =
    // 20 bytes.
    const std::size_t headerSize = std::size_t{quoted[0] & 0x0Fu} * 4;
    PutAddress(quoted, 16, destination);
    // The checksum covers its own field, which has to be zero while the sum is taken. The new sum
    // keeps the quoted header consistent with its changed destination.
    Put16(quoted, 10, 0);
    Put16(quoted, 10, Checksum(Bytes(quoted.data(), headerSize)));
    return quoted;
}

Packet QuotedWithSequence(const EchoRequest& request, std::uint16_t sequence) {
    Packet quoted = request.wholePacket;
    const std::size_t headerSize = std::size_t{quoted[0] & 0x0Fu} * 4;
    // The sequence number sits 6 bytes into the ICMP header, after type, code, checksum and
    // identifier.
    Put16(quoted, headerSize + 6, sequence);
    return quoted;
}

// Foreign ICMP for the time given: replies for other identifiers and
// sequences, from other hosts, other types, and errors about other
// requests, one every 100 microseconds.
void Flood(const Sockets& sockets, const EchoRequest& request, milliseconds length) {
    // Built once before the clock starts, so the loop only has to send. The first three are
    // correct replies but for one thing each: the identifier, the sequence or the source. The
    // fourth is a timestamp reply, and the fifth is an error about another sequence number.
    const Packet kinds[] = {
        ReplyPacket(request, static_cast<std::uint16_t>(request.identifier + 1), request.sequence, request.data,
                    request.destination),
        ReplyPacket(request, request.identifier, static_cast<std::uint16_t>(request.sequence + 1), request.data,
                    request.destination),
        ReplyPacket(request, request.identifier, request.sequence, request.data, HostileAddress(kForgerOctet)),
        IpPacket({request.destination, request.source, 64, 1, {}},
                 IcmpMessage(14, 0, std::uint32_t{request.identifier} << 16 | request.sequence, Packet(12, 0))),
        ErrorPacket(request, 3, 1, 0, QuotedWithSequence(request, request.sequence ^ 0x8000)),
    };
    const auto end = Clock::now() + length;
    for (std::size_t sent = 0; Clock::now() < end; ++sent) {
        // Goes round the five kinds in turn, so packet 7 is kinds[2], the one from the wrong
        // source.
        sockets.Send(kinds[sent % std::size(kinds)]);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// Sleeps on the serving thread, so no other request is answered during the delay.
void SendAfter(const Sockets& sockets, const Packet& packet, milliseconds delay) {
    std::this_thread::sleep_for(delay);
    sockets.Send(packet);
}

// A behaviour that sends nothing simply returns, and the asker has to run into its own timeout.
void Answer(const Sockets& sockets, const EchoRequest& request, Behaviour behaviour) {
    // Goes in the word after the checksum, whose low 16 bits hold the next-hop MTU in a
    // "fragmentation needed" error.
    const std::uint32_t mtu1280 = 1280;
    Packet wrongData = request.data;
    // Flipping the lowest bit keeps the length, so "hello" becomes "helln" and only a comparison
    // of the bytes can tell. Empty data has no byte to flip and gets an 'x' instead.
    if (!wrongData.empty())
        wrongData.back() ^= 0x01;
    else
        wrongData.push_back('x');
    switch (behaviour) {
        case Behaviour::Quiet:
            return;
        case Behaviour::ForgedSource:
            return sockets.Send(
                ReplyPacket(request, request.identifier, request.sequence, request.data, HostileAddress(kForgerOctet)));
        // The mask changes both bytes, 0x1234 becoming 0x1335, so the identifier is wrong
        // whichever byte is looked at.
        case Behaviour::WrongIdentifier:
            return sockets.Send(ReplyPacket(request, static_cast<std::uint16_t>(request.identifier ^ 0x0101),
                                            request.sequence, request.data, request.destination));
        // The cast makes 65535 wrap round to 0, which is still a different sequence number.
        case Behaviour::WrongSequence:
            return sockets.Send(ReplyPacket(request, request.identifier,
                                            static_cast<std::uint16_t>(request.sequence + 1), request.data,
                                            request.destination));
        case Behaviour::WrongData:
            return sockets.Send(
                ReplyPacket(request, request.identifier, request.sequence, wrongData, request.destination));
        case Behaviour::BadChecksum:
            return sockets.Send(
                ReplyPacket(request, request.identifier, request.sequence, request.data, request.destination, true));
        case Behaviour::TwoCopies:
            sockets.Send(CorrectReply(request));
            return sockets.Send(CorrectReply(request));
        // The option is type 7, length 7, pointer 4 and four empty address bytes. Headers are
        // counted in 4-byte words, so these 7 bytes take up 8.
        case Behaviour::IpOptions:
            // Record route with one free slot: an option the kernel accepts
            // and even fills in, making the header 28 bytes.
            return sockets.Send(ReplyPacket(request, request.identifier, request.sequence, request.data,
                                            request.destination, false, {7, 7, 4, 0, 0, 0, 0}));
        // With the probe's timeout of 1000 ms, this reply comes just in time and the 1500 ms one
        // comes too late.
        case Behaviour::ReplyAt900Ms:
            return SendAfter(sockets, CorrectReply(request), milliseconds(900));
        case Behaviour::ReplyAt1500Ms:
            return SendAfter(sockets, CorrectReply(request), milliseconds(1500));
        case Behaviour::Flood:
            return Flood(sockets, request, milliseconds(1100));  // past the whole wait
        case Behaviour::FragmentationNeeded:
            return sockets.Send(ErrorPacket(request, 3, 4, mtu1280, request.wholePacket));
        case Behaviour::ParameterProblem:
            return sockets.Send(ErrorPacket(request, 12, 0, 0, request.wholePacket));
        case Behaviour::SourceQuench:
            return sockets.Send(ErrorPacket(request, 4, 0, 0, request.wholePacket));
        case Behaviour::ProtocolUnreachable:
            return sockets.Send(ErrorPacket(request, 3, 2, 0, request.wholePacket));
        case Behaviour::PortUnreachable:
            return sockets.Send(ErrorPacket(request, 3, 3, 0, request.wholePacket));
        // Flipping the top bit always gives another number, so the quote cannot match the request
        // it answers.
        case Behaviour::ErrorOtherSequence:
            return sockets.Send(ErrorPacket(request, 3, 1, 0, QuotedWithSequence(request, request.sequence ^ 0x8000)));
        // Octet 99 cannot be the request's own destination, since this case is reached only
        // through octet 17.
        case Behaviour::ErrorOtherDestination:
            return sockets.Send(ErrorPacket(request, 3, 1, 0, QuotedWithDestination(request, HostileAddress(99))));
        case Behaviour::Redirect:
            return sockets.Send(ErrorPacket(request, 5, 1, HostileAddress(254) /* gateway */, request.wholePacket));
        case Behaviour::CorrectReply:
            return sockets.Send(CorrectReply(request));
        case Behaviour::HostUnreachable:
            return sockets.Send(ErrorPacket(request, 3, 1, 0, request.wholePacket));
        case Behaviour::TtlExceeded:
            return sockets.Send(ErrorPacket(request, 11, 0, 0, request.wholePacket));
        case Behaviour::LongerData: {
            Packet longer = request.data;
            longer.push_back('!');
            return sockets.Send(
                ReplyPacket(request, request.identifier, request.sequence, longer, request.destination));
        }
        case Behaviour::ShorterData: {
            // The test for empty data is needed because size() - 1 would wrap round to a huge
            // length.
            const Bytes shorter(request.data.data(), request.data.empty() ? 0 : request.data.size() - 1);
            return sockets.Send(
                ReplyPacket(request, request.identifier, request.sequence, shorter, request.destination));
        }
        case Behaviour::HugeReply: {
            Packet huge = request.data;
            // With 5 bytes of data the packet comes to 20 + 8 + 5 + 60000 = 60033 bytes, under the
            // IPv4 limit of 65535. Request data above 5507 bytes would go past it.
            huge.resize(huge.size() + 60000, 'h');
            return sockets.Send(ReplyPacket(request, request.identifier, request.sequence, huge, request.destination));
        }
        case Behaviour::MinimalQuote: {
            // For a 20-byte header the quote is 28 bytes long. The last 8 are the echo header, so
            // identifier and sequence can still be matched but no data is left to compare. The
            // request must have at least those 8 bytes after its IP header.
            const std::size_t headerSize = std::size_t{request.wholePacket[0] & 0x0Fu} * 4;
            const Packet quoted(request.wholePacket.begin(),
                                request.wholePacket.begin() + static_cast<std::ptrdiff_t>(headerSize + 8));
            return sockets.Send(ErrorPacket(request, 3, 1, 0, quoted));
        }
        // The flood ends well inside a 1000 ms wait, so the correct reply has to be found after a
        // long run of packets to be ignored.
        case Behaviour::FloodThenReply:
            Flood(sockets, request, milliseconds(300));
            return sockets.Send(CorrectReply(request));
    }
}

int Serve(std::chrono::seconds lifetime) {
    const Sockets sockets;
    if (!sockets.ok()) {
        std::perror("hostile_responder: socket");
        return 1;
    }
    // Printed only once both sockets are open, so a request sent after this line is read will be
    // queued and not lost.
    std::puts("ready");
    // Output to a pipe is held in a buffer, and without the flush a test waiting for the word
    // would not see it.
    std::fflush(stdout);
    const auto end = Clock::now() + lifetime;
    // Large enough for the biggest IPv4 packet, 65535 bytes, so a request is not cut short.
    std::array<std::uint8_t, 65536> buffer{};
    while (Clock::now() < end) {
        pollfd wanted{sockets.listener(), POLLIN, 0};
        // Waking every 200 ms lets the loop notice that its lifetime is over even when nothing
        // arrives. A timeout or a failed poll just goes round again.
        if (poll(&wanted, 1, 200) <= 0) continue;
        const ssize_t got = recv(sockets.listener(), buffer.data(), buffer.size(), 0);
        if (got <= 0) continue;
        // A raw IPv4 socket delivers the IP header too, and that is where the destination octet is
        // read from.
        const auto request = ReadEchoRequest(Bytes(buffer.data(), static_cast<std::size_t>(got)));
        if (!request) continue;  // our own crafted packets, and all else that is no request
        // Requests to addresses outside the hostile network give no behaviour and are left
        // unanswered.
        if (const auto behaviour = BehaviourFor(request->destination)) Answer(sockets, *request, *behaviour);
    }
    return 0;
}

}  // namespace
}  // namespace hostile

int main(int argc, char** argv) {
    const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 120;
    // Text that is no number reads as 0, so "abc", "-5" and "900" all fall back to 120 seconds,
    // while "5" is taken as given.
    return hostile::Serve(std::chrono::seconds(seconds > 0 && seconds <= 600 ? seconds : 120));
}
