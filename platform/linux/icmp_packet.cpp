// SPDX-License-Identifier: MIT
#include "platform/linux/icmp_packet.h"

#include <time.h>  // linux/errqueue.h needs struct timespec

#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/ip_status.h"

namespace platform::icmp {
namespace {

namespace status = platform::ip_status;

// Network order, high byte first: 0x12 0x34 reads as 0x1234. The caller must have checked that
// both bytes exist.
std::uint16_t Get16(Bytes bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// An IPv4 address as in_addr.s_addr holds it: the wire bytes in memory order.
std::uint32_t GetAddress(Bytes bytes, std::size_t at) {
    // Copied rather than read through a cast pointer, as the bytes may not be aligned for a 32-bit
    // value.
    std::uint32_t address = 0;
    std::memcpy(&address, bytes.data() + at, sizeof address);
    return address;
}

// The ICMP part of an IPv4 packet, or an empty span when the header is not
// a well-formed IPv4 header carrying ICMP within the bytes given.
struct IpPacket {
    std::uint32_t source = 0;
    std::uint32_t destination = 0;
    std::uint8_t protocol = 0;
    Bytes payload;
    // Set last, once every check has passed. An empty payload alone does not mean a bad header, so
    // callers test this.
    bool valid = false;
};

// Reads an IPv4 header. A quoted header (inside an ICMP error) may come with
// only part of its datagram, so its total length is not held against the
// bytes that follow.
IpPacket ReadIpHeader(Bytes bytes, bool quoted) {
    IpPacket packet;
    if (bytes.size() < kMinIpHeaderSize) return packet;
    if ((bytes[0] >> 4) != 4) return packet;
    const std::size_t headerLength = std::size_t{bytes[0] & 0x0Fu} * 4;
    if (headerLength < kMinIpHeaderSize || headerLength > bytes.size()) return packet;
    std::size_t end = bytes.size();
    if (!quoted) {
        const std::size_t totalLength = Get16(bytes, 2);
        if (totalLength < headerLength || totalLength > bytes.size()) return packet;
        end = totalLength;
    }
    packet.protocol = bytes[9];
    packet.source = GetAddress(bytes, 12);
    packet.destination = GetAddress(bytes, 16);
    packet.payload = bytes.subspan(headerLength, end - headerLength);
    packet.valid = true;
    return packet;
}

// Looks at the echo header alone and not at the payload, since an ICMP error need quote no more
// than the first 8 bytes after the IP header.
bool QuotesOurRequest(Bytes quotedEcho, const SentEcho& sent) {
    return quotedEcho.size() >= kHeaderSize && quotedEcho[0] == kEchoRequest && quotedEcho[1] == 0 &&
           Get16(quotedEcho, 4) == sent.identifier && Get16(quotedEcho, 6) == sent.sequence;
}

Outcome ParseEchoReply(Bytes icmp, std::uint32_t source, const SentEcho& sent) {
    // RFC 1122 3.2.2.6: the reply comes from the address pinged.
    const Bytes data = icmp.subspan(kHeaderSize);
    if (icmp[1] != 0 || source != sent.destination || Get16(icmp, 4) != sent.identifier ||
        Get16(icmp, 6) != sent.sequence || !std::ranges::equal(data, sent.payload)) {
        return {};
    }
    Outcome outcome;
    outcome.verdict = Verdict::Reply;
    outcome.status = status::kSuccess;
    outcome.from = source;
    outcome.data = data;
    return outcome;
}

// An ICMP error message counts only when it quotes our request: IPv4 header
// to our destination carrying ICMP, then our echo header. The offender may
// be any router on the way.
Outcome ParseIcmpError(Bytes icmp, std::uint32_t source, const SentEcho& sent) {
    const std::int32_t code = StatusForIcmpError(icmp[0], icmp[1]);
    if (code == 0) return {};
    const IpPacket quoted = ReadIpHeader(icmp.subspan(kHeaderSize), /*quoted=*/true);
    if (!quoted.valid || quoted.protocol != kProtocolIcmp || quoted.destination != sent.destination ||
        !QuotesOurRequest(quoted.payload, sent)) {
        return {};
    }
    Outcome outcome;
    outcome.verdict = Verdict::Error;
    outcome.status = code;
    outcome.from = source;
    return outcome;
}

Outcome ParseIcmp(Bytes icmp, std::uint32_t source, const SentEcho& sent) {
    if (icmp.size() < kHeaderSize) return {};
    if (icmp[0] == kEchoReply) return ParseEchoReply(icmp, source, sent);
    return ParseIcmpError(icmp, source, sent);
}

// The fields of struct sock_extended_err, read from its bytes.
struct ExtendedError {
    std::uint32_t error = 0;
    std::uint8_t origin = 0;
    std::uint8_t type = 0;
    std::uint8_t code = 0;
    // In wire byte order, like the other addresses here; 0 when no IPv4 offender was given.
    std::uint32_t offender = 0;
    // Tells a record that was read from the default one returned when there is none.
    bool found = false;
};

ExtendedError ReadExtendedError(Bytes payload) {
    ExtendedError extended;
    sock_extended_err raw{};
    if (payload.size() < sizeof raw) return extended;
    std::memcpy(&raw, payload.data(), sizeof raw);
    extended.error = raw.ee_errno;
    extended.origin = raw.ee_origin;
    extended.type = raw.ee_type;
    extended.code = raw.ee_code;
    extended.found = true;
    // The offender's address follows the record (SO_EE_OFFENDER).
    sockaddr_in offender{};
    if (payload.size() >= sizeof raw + sizeof offender) {
        std::memcpy(&offender, payload.data() + sizeof raw, sizeof offender);
        if (offender.sin_family == AF_INET) extended.offender = offender.sin_addr.s_addr;
    }
    return extended;
}

// Walks the control messages byte by byte, as CMSG_NXTHDR would, checking
// every length against the bytes given.
ExtendedError FindExtendedError(Bytes control) {
    std::size_t offset = 0;
    // offset never passes control.size(), or this unsigned subtraction would wrap and let the loop
    // read beyond the buffer. The two breaks below keep that true.
    while (control.size() - offset >= sizeof(cmsghdr)) {
        cmsghdr header{};
        std::memcpy(&header, control.data() + offset, sizeof header);
        const std::size_t length = header.cmsg_len;
        // A length below the header's own size must end the walk: a length of 0 would make the
        // step 0 and the loop endless.
        if (length < sizeof header || length > control.size() - offset) break;
        if (header.cmsg_level == SOL_IP && header.cmsg_type == IP_RECVERR) {
            const std::size_t dataOffset = CMSG_LEN(0);
            if (length >= dataOffset)
                return ReadExtendedError(control.subspan(offset + dataOffset, length - dataOffset));
        }
        // Messages start at aligned offsets. On a 64-bit system a message of 20 bytes, a 16-byte
        // header and an int, is followed by the next one 24 bytes on.
        const std::size_t step = CMSG_ALIGN(length);
        // The last message may lack its padding. Stepping by the aligned length would then pass
        // the end, so the walk stops.
        if (step > control.size() - offset) break;
        offset += step;
    }
    return {};
}

}  // namespace

// The one's complement sum of 16-bit words, with carries folded back in. Over a packet that
// already holds its correct checksum the result is 0, which is how ParseRawRead verifies one. The
// header 08 00 00 00 12 34 00 01 (hex) sums to 0x1A35 and gives 0xE5CA; with that in bytes 2 and 3
// the sum is 0xFFFF and its complement 0.
std::uint16_t InternetChecksum(Bytes data) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < data.size(); i += 2) sum += Get16(data, i);
    // An odd last byte counts as the high half of a word padded with zero: 0xAB adds 0xAB00.
    if (i < data.size()) sum += std::uint32_t{data[i]} << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence, Bytes payload) {
    // The vector starts zeroed, so the checksum field is 0 while the checksum is computed, as the
    // algorithm requires. Bytes 2 and 3 may be filled only after everything else is in place.
    std::vector<std::uint8_t> packet(kHeaderSize + payload.size());
    packet[0] = kEchoRequest;
    packet[1] = 0;
    packet[4] = static_cast<std::uint8_t>(identifier >> 8);
    packet[5] = static_cast<std::uint8_t>(identifier);
    packet[6] = static_cast<std::uint8_t>(sequence >> 8);
    packet[7] = static_cast<std::uint8_t>(sequence);
    std::ranges::copy(payload, packet.begin() + kHeaderSize);
    const std::uint16_t checksum = InternetChecksum(packet);
    packet[2] = static_cast<std::uint8_t>(checksum >> 8);
    packet[3] = static_cast<std::uint8_t>(checksum);
    return packet;
}

// 0 is kept to mean "ignore this message", and both callers test for it, so no real error may map
// to 0.
std::int32_t StatusForIcmpError(std::uint8_t type, std::uint8_t code) {
    switch (type) {
        case kDestUnreachable:
            switch (code) {
                case 0:
                case 6:
                case 9:
                case 11:
                    return status::kDestNetUnreachable;
                case 1:
                case 7:
                case 8:
                case 10:
                case 12:
                case 13:
                case 14:
                case 15:
                    return status::kDestHostUnreachable;
                case 2:
                    return status::kDestProtocolUnreachable;
                case 3:
                    return status::kDestPortUnreachable;
                case 4:
                    return status::kPacketTooBig;
                case 5:
                    return status::kBadRoute;
                // An unlisted code is still a destination-unreachable error, so it ends as a
                // general failure and is not ignored.
                default:
                    return status::kGeneralFailure;
            }
        case kSourceQuench:
            return status::kSourceQuench;
        case kTimeExceeded:
            // Code 1 means that fragments were not reassembled in time; any other code is taken as
            // the TTL running out on the way.
            return code == 1 ? status::kTtlExpiredReassembly : status::kTtlExpiredTransit;
        case kParameterProblem:
            return status::kParameterProblem;
        default:
            return 0;  // not an error about a request (redirects among them)
    }
}

// Unlike StatusForIcmpError it has no "ignore" result: every errno, even an unlisted one, becomes
// a failure. ParseErrorQueue uses it too, for errors the local kernel queued.
std::int32_t StatusForSendErrno(int error) {
    switch (error) {
        case ENETUNREACH:
        case ENETDOWN:
            return status::kDestNetUnreachable;
        case EHOSTUNREACH:
        case EHOSTDOWN:
            return status::kDestHostUnreachable;
        case EMSGSIZE:
            return status::kPacketTooBig;
        case EINVAL:
            return status::kBadRoute;  // a blackhole route
        case EACCES:
            return status::kBadDestination;  // broadcast without SO_BROADCAST, prohibit route
        case ENOBUFS:
        case ENOMEM:
        case EAGAIN:
            return status::kNoResources;
        default:
            return status::kGeneralFailure;
    }
}

Outcome ParseDatagramRead(Bytes icmp, std::uint32_t source, const SentEcho& sent) {
    return ParseIcmp(icmp, source, sent);
}

Outcome ParseRawRead(Bytes packet, const SentEcho& sent) {
    const IpPacket ip = ReadIpHeader(packet, /*quoted=*/false);
    if (!ip.valid || ip.protocol != kProtocolIcmp) return {};
    // The kernel hands raw sockets packets with bad checksums too.
    if (ip.payload.size() < kHeaderSize || InternetChecksum(ip.payload) != 0) return {};
    return ParseIcmp(ip.payload, ip.source, sent);
}

Outcome ParseErrorQueue(Bytes control, Bytes data, std::uint32_t destination, const SentEcho& sent) {
    if (destination != sent.destination || !QuotesOurRequest(data, sent)) return {};
    const ExtendedError extended = FindExtendedError(control);
    if (!extended.found) return {};
    Outcome outcome;
    if (extended.origin == SO_EE_ORIGIN_ICMP) {
        outcome.status = StatusForIcmpError(extended.type, extended.code);
        if (outcome.status == 0) return {};
    } else if (extended.origin == SO_EE_ORIGIN_LOCAL) {
        outcome.status = StatusForSendErrno(static_cast<int>(extended.error));
    } else {
        return {};
    }
    outcome.verdict = Verdict::Error;
    outcome.from = extended.offender;
    return outcome;
}

}  // namespace platform::icmp
