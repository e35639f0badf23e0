// SPDX-License-Identifier: MIT
// The packet functions on crafted wire bytes: what we send, and what each
// kind of packet that may arrive means for the request we sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <linux/errqueue.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ip_status.h"
#include "platform/linux/icmp_packet.h"

namespace {

namespace icmp = platform::icmp;
namespace status = platform::ip_status;
using Packet = std::vector<std::uint8_t>;
using ::testing::ElementsAre;

// Each packet for "our" request carries this payload. Its odd length of five makes every checksum
// over it pad the last byte: 'o' counts as the word 0x6F00.
const std::uint8_t kHello[] = {'h', 'e', 'l', 'l', 'o'};
// inet_addr returns network byte order, so these addresses can be copied into packets and compared
// with outcome.from without a swap.
const std::uint32_t kTarget = ::inet_addr("192.168.1.1");
const std::uint32_t kRouter = ::inet_addr("10.0.0.1");
const std::uint32_t kOther = ::inet_addr("192.168.1.2");
// Identifier and sequence are host-order numbers, unlike the addresses above; Put16 gives them
// their wire order.
constexpr std::uint16_t kId = 0xBEEF;
constexpr std::uint16_t kSeq = 0x1234;

// What every packet is judged against. Tests leave this fixed and vary the packet, so an Ignore
// must come from the packet's difference.
icmp::SentEcho Sent() { return {kTarget, kId, kSeq, icmp::Bytes(kHello)}; }

// Big-endian store: 0x1234 becomes 0x12, 0x34. It writes through operator[], so the packet must
// already reach at + 2 bytes.
void Put16(Packet& p, std::size_t at, std::uint16_t v) {
    p[at] = static_cast<std::uint8_t>(v >> 8);
    p[at + 1] = static_cast<std::uint8_t>(v);
}

void PutAddress(Packet& p, std::size_t at, std::uint32_t address) { std::memcpy(p.data() + at, &address, 4); }

// Expects the ICMP message alone, without an IP header in front. The field is zeroed first because
// the sum covers it, and an old value left there would distort the new one. Call it after the last
// change to the message.
void FixIcmpChecksum(Packet& icmpPart) {
    Put16(icmpPart, 2, 0);
    Put16(icmpPart, 2, icmp::InternetChecksum(icmpPart));
}

// Code stays 0 and the header takes eight bytes: type, code, checksum, identifier at 4, sequence
// at 6. The checksum comes last because it covers the data too. Callers pass type 0 for a reply
// and 8 for a request.
Packet Echo(std::uint8_t type, std::uint16_t id, std::uint16_t seq, icmp::Bytes data) {
    Packet p(8 + data.size(), 0);
    p[0] = type;
    Put16(p, 4, id);
    Put16(p, 6, seq);
    std::copy(data.begin(), data.end(), p.begin() + 8);
    FixIcmpChecksum(p);
    return p;
}

// optionBytes must be a multiple of 4, since the header length is stored in 32-bit words. The
// header's own checksum stays zero, and the tests still expect such packets to be accepted.
Packet IpHeader(std::uint32_t source, std::uint32_t destination, std::size_t payloadSize, std::size_t optionBytes = 0) {
    Packet p(20 + optionBytes, 0);
    // Version 4 in the high nibble, header words in the low one: no options gives 0x45, eight
    // option bytes give 28 / 4 = 7 and so 0x47.
    p[0] = static_cast<std::uint8_t>(0x40 | ((20 + optionBytes) / 4));
    // Total length counts header and payload: a reply carrying "hello" is 20 + 8 + 5 = 33.
    Put16(p, 2, static_cast<std::uint16_t>(p.size() + payloadSize));
    p[8] = 64;
    p[9] = icmp::kProtocolIcmp;
    PutAddress(p, 12, source);
    PutAddress(p, 16, destination);
    for (std::size_t i = 20; i < p.size(); ++i) p[i] = 1;  // NOP options
    return p;
}

Packet WithIp(std::uint32_t source, const Packet& icmpPart, std::size_t optionBytes = 0) {
    Packet p = IpHeader(source, ::inet_addr("10.0.0.2"), icmpPart.size(), optionBytes);
    p.insert(p.end(), icmpPart.begin(), icmpPart.end());
    return p;
}

// An ICMP error quoting a request's IP header and its first 8+ bytes.
Packet Error(std::uint8_t type, std::uint8_t code, std::uint32_t quotedDestination, const Packet& quotedEcho,
             std::uint8_t quotedProtocol = icmp::kProtocolIcmp) {
    // The quoted header travels in the request's direction, from us to the target, so the parser
    // has to compare its destination, not its source, with the address we pinged.
    Packet quoted = IpHeader(::inet_addr("10.0.0.2"), quotedDestination, quotedEcho.size());
    quoted[9] = quotedProtocol;
    quoted.insert(quoted.end(), quotedEcho.begin(), quotedEcho.end());
    Packet p(8 + quoted.size(), 0);
    p[0] = type;
    p[1] = code;
    // Fragmentation needed (3/4) carries the next-hop MTU in bytes 6 and 7; for other errors those
    // bytes stay zero.
    if (type == icmp::kDestUnreachable && code == 4) Put16(p, 6, 1400);
    std::copy(quoted.begin(), quoted.end(), p.begin() + 8);
    // The outer checksum covers the quote as well, so it can be set only once the quote is in
    // place.
    FixIcmpChecksum(p);
    return p;
}

// Matches Sent() in identifier, sequence and data, so an error quoting it to kTarget is about our
// request.
Packet OurRequest() { return Echo(icmp::kEchoRequest, kId, kSeq, icmp::Bytes(kHello)); }

// The words add up to 0x2DDF0; folding the carry gives 0xDDF0 + 2 = 0xDDF2, and the complement is
// 0x220D.
TEST(InternetChecksum, MatchesTheWorkedExampleOfRfc1071) {
    const std::uint8_t bytes[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    EXPECT_EQ(icmp::InternetChecksum(bytes), 0x220D);
}

// The lone byte is the high half of its word, so 0x56 counts as 0x5600. Taking it as 0x0056 would
// give a different sum.
TEST(InternetChecksum, PadsAnOddLastByteWithZero) {
    const std::uint8_t odd[] = {0x12, 0x34, 0x56};
    const std::uint8_t even[] = {0x12, 0x34, 0x56, 0x00};
    EXPECT_EQ(icmp::InternetChecksum(odd), icmp::InternetChecksum(even));
}

// Words of 0xFFFF are the one's-complement zero, so each sum below is the
// lone small word; the 32-bit total, though, folds to more than 16 bits
// once, and the sum is right only if the fold carries again.
struct CarryCase {
    const char* name;
    std::size_t allOnesWords;
    std::uint16_t lastWord;
    std::uint16_t checksum;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// CarryCase. Failures then show the case name instead of raw bytes.
void PrintTo(const CarryCase& c, std::ostream* out) { *out << c.name; }

class ChecksumCarry : public ::testing::TestWithParam<CarryCase> {};

TEST_P(ChecksumCarry, FoldsUntilNoCarryIsLeft) {
    const CarryCase& c = GetParam();
    Packet data(2 * c.allOnesWords, 0xFF);
    // High byte first, as the checksum reads words in network order.
    data.push_back(static_cast<std::uint8_t>(c.lastWord >> 8));
    data.push_back(static_cast<std::uint8_t>(c.lastWord));
    EXPECT_EQ(icmp::InternetChecksum(data), c.checksum);
}

// First case: 0x1FFFF folds to 0xFFFF + 1 = 0x10000, which folds again to 1, and the complement is
// 0xFFFE. Second: 1000 * 0xFFFF + 0x0123 = 0x3E7FD3B folds to 0xFD3B + 0x3E7 = 0x10122, then to
// 0x0123, giving 0xFEDC. Third: the total 0x7FFE8002 still fits in 32 bits and folds to 0x10000,
// then 1.
INSTANTIATE_TEST_SUITE_P(Sums, ChecksumCarry,
                         ::testing::Values(CarryCase{"TwoWordsThenOne", 2, 0x0001, 0xFFFE},  // 0x1FFFF
                                           CarryCase{"ThousandWordsThenSmall", 1000, 0x0123, 0xFEDC},
                                           CarryCase{"LargestRequestThenOne", 32767, 0x0001, 0xFFFE}),
                         [](const auto& info) { return std::string(info.param.name); });

// The checksum by hand: 0x0800 + 0x1234 + 0x0001 + 0x6865 + 0x6C6C + 0x6F00 = 0x15E06, folded to
// 0x5E07, complement 0xA1F8.
TEST(BuildEchoRequest, LaysOutHeaderAndPayloadOnTheWire) {
    EXPECT_THAT(icmp::BuildEchoRequest(0x1234, 0x0001, kHello),
                ElementsAre(0x08, 0x00, 0xA1, 0xF8, 0x12, 0x34, 0x00, 0x01, 'h', 'e', 'l', 'l', 'o'));
}

// A receiver sums the message with its checksum in place; a correct one adds up to 0xFFFF, whose
// complement is 0. All-ones identifier and sequence force carries on the way.
TEST(BuildEchoRequest, ChecksumVerifiesToZero) {
    const Packet request = icmp::BuildEchoRequest(0xFFFF, 0xFFFF, kHello);
    EXPECT_EQ(icmp::InternetChecksum(request), 0);
}

struct RawCase {
    const char* name;
    // A function rather than finished bytes, so the packet is built when the test body runs, not
    // when the suite is registered.
    std::function<Packet()> packet;
    icmp::Verdict verdict;
    // Compared only when the verdict is not Ignore; the 0 in ignored cases is a placeholder.
    std::int32_t status;
};

class RawRead : public ::testing::TestWithParam<RawCase> {};

// Shared by the Replies and Malformed suites below; a new kind of packet needs just another
// RawCase.
TEST_P(RawRead, DecidesWhatThePacketMeans) {
    const Packet packet = GetParam().packet();
    const icmp::Outcome outcome = icmp::ParseRawRead(packet, Sent());
    EXPECT_EQ(outcome.verdict, GetParam().verdict);
    if (outcome.verdict != icmp::Verdict::Ignore) {
        EXPECT_EQ(outcome.status, GetParam().status);
    }
}

Packet OurReply() { return Echo(icmp::kEchoReply, kId, kSeq, icmp::Bytes(kHello)); }

// kHelp has the length of kHello, so only comparing the bytes tells them apart. kHell is a prefix
// of it and kHelloo extends it, so a comparison over the shorter length alone would wrongly accept
// both.
const std::uint8_t kHelp[] = {'h', 'e', 'l', 'p', '!'};
const std::uint8_t kHell[] = {'h', 'e', 'l', 'l'};
const std::uint8_t kHelloo[] = {'h', 'e', 'l', 'l', 'o', 'o'};

// The near misses keep a valid checksum, except BadChecksum, so the field named by the case is
// what must cause the Ignore. With eight option bytes the ICMP part starts at 28 rather than 20,
// which a parser assuming a fixed header would miss. A redirect is ignored even though it quotes
// our request, because it does not end the wait for a reply.
INSTANTIATE_TEST_SUITE_P(
    Replies, RawRead,
    ::testing::Values(
        RawCase{"OurReply", [] { return WithIp(kTarget, OurReply()); }, icmp::Verdict::Reply, 0},
        RawCase{"OurReplyWithIpOptions", [] { return WithIp(kTarget, OurReply(), 8); }, icmp::Verdict::Reply, 0},
        RawCase{"FromAnotherAddress", [] { return WithIp(kOther, OurReply()); }, icmp::Verdict::Ignore, 0},
        RawCase{"OtherIdentifier", [] { return WithIp(kTarget, Echo(0, kId + 1, kSeq, kHello)); },
                icmp::Verdict::Ignore, 0},
        RawCase{"OtherSequence", [] { return WithIp(kTarget, Echo(0, kId, kSeq - 1, kHello)); }, icmp::Verdict::Ignore,
                0},
        RawCase{"OtherData", [] { return WithIp(kTarget, Echo(0, kId, kSeq, kHelp)); }, icmp::Verdict::Ignore, 0},
        RawCase{"ShorterData", [] { return WithIp(kTarget, Echo(0, kId, kSeq, kHell)); }, icmp::Verdict::Ignore, 0},
        RawCase{"LongerData", [] { return WithIp(kTarget, Echo(0, kId, kSeq, kHelloo)); }, icmp::Verdict::Ignore, 0},
        RawCase{"NonZeroCode",
                [] {
                    Packet e = OurReply();
                    e[1] = 1;
                    // Without a fresh checksum the packet would be dropped for that, and the code
                    // check would go untested.
                    FixIcmpChecksum(e);
                    return WithIp(kTarget, e);
                },
                icmp::Verdict::Ignore, 0},
        RawCase{"BadChecksum",
                [] {
                    Packet e = OurReply();
                    // One flipped bit, deliberately not followed by FixIcmpChecksum.
                    e[2] ^= 0x01;
                    return WithIp(kTarget, e);
                },
                icmp::Verdict::Ignore, 0},
        RawCase{"OurOwnRequestLoopedBack", [] { return WithIp(kTarget, OurRequest()); }, icmp::Verdict::Ignore, 0},
        RawCase{"Redirect", [] { return WithIp(kRouter, Error(icmp::kRedirect, 1, kTarget, OurRequest())); },
                icmp::Verdict::Ignore, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Shortens the bytes only: length fields and checksums inside keep describing the full packet. A
// size above the current one would pad with zeros instead.
Packet Truncated(Packet p, std::size_t size) {
    p.resize(size);
    return p;
}

// The starting packet is 33 bytes: 20 of IP header, 8 of ICMP header and 5 of data. The cuts at
// 19, 20, 27 and 32 fall just before or at the end of one of those parts, while the total length
// field still says 33.
INSTANTIATE_TEST_SUITE_P(
    Malformed, RawRead,
    ::testing::Values(
        RawCase{"Empty", [] { return Packet{}; }, icmp::Verdict::Ignore, 0},
        RawCase{"ShorterThanAnIpHeader", [] { return Truncated(WithIp(kTarget, OurReply()), 19); },
                icmp::Verdict::Ignore, 0},
        RawCase{"IpHeaderOnly", [] { return Truncated(WithIp(kTarget, OurReply()), 20); }, icmp::Verdict::Ignore, 0},
        RawCase{"IcmpHeaderCut", [] { return Truncated(WithIp(kTarget, OurReply()), 27); }, icmp::Verdict::Ignore, 0},
        RawCase{"TotalLengthPastTheRead", [] { return Truncated(WithIp(kTarget, OurReply()), 32); },
                icmp::Verdict::Ignore, 0},
        RawCase{"TotalLengthBelowHeader",
                [] {
                    Packet p = WithIp(kTarget, OurReply());
                    // A total length of 12 is less than the 20-byte header; subtracting one from
                    // the other unchecked would wrap around in unsigned arithmetic.
                    Put16(p, 2, 12);
                    return p;
                },
                icmp::Verdict::Ignore, 0},
        RawCase{"HeaderLengthBelowFive",
                [] {
                    Packet p = WithIp(kTarget, OurReply());
                    // Four words make a 16-byte header, below the IPv4 minimum of 20.
                    p[0] = 0x44;
                    return p;
                },
                icmp::Verdict::Ignore, 0},
        RawCase{"HeaderLengthPastTheRead",
                [] {
                    Packet p = WithIp(kTarget, OurReply());
                    // Fifteen words claim a 60-byte header in a packet of 33 bytes.
                    p[0] = 0x4F;
                    return p;
                },
                icmp::Verdict::Ignore, 0},
        RawCase{"NotIpv4",
                [] {
                    Packet p = WithIp(kTarget, OurReply());
                    // Version 6 with the header length still a valid 5, so only the version is
                    // wrong.
                    p[0] = 0x65;
                    return p;
                },
                icmp::Verdict::Ignore, 0},
        RawCase{"NotIcmp",
                [] {
                    Packet p = WithIp(kTarget, OurReply());
                    // Protocol 17 is UDP; the bytes after the header still look like our reply.
                    p[9] = 17;
                    return p;
                },
                icmp::Verdict::Ignore, 0},
        RawCase{"TrailingBytesAfterTotalLength",
                [] {
                    Packet p = WithIp(kTarget, OurReply());
                    // The read is now 34 bytes but the total length says 33. The data must end
                    // where the header says, or the payload would be six bytes long and no longer
                    // match.
                    p.push_back(0);
                    return p;
                },
                icmp::Verdict::Reply, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
    std::uint8_t type;
    std::uint8_t code;
    std::int32_t status;
};

class RawError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RawError, QuotingOurRequestEndsWithItsStatus) {
    const auto [type, code, expected] = GetParam();
    const icmp::Outcome outcome = icmp::ParseRawRead(WithIp(kRouter, Error(type, code, kTarget, OurRequest())), Sent());
    EXPECT_EQ(outcome.verdict, icmp::Verdict::Error);
    EXPECT_EQ(outcome.status, expected);
    EXPECT_EQ(outcome.from, kRouter) << "the router that answered";
}

INSTANTIATE_TEST_SUITE_P(
    TypesAndCodes, RawError,
    ::testing::Values(ErrorCase{3, 0, status::kDestNetUnreachable}, ErrorCase{3, 1, status::kDestHostUnreachable},
                      ErrorCase{3, 2, status::kDestProtocolUnreachable}, ErrorCase{3, 3, status::kDestPortUnreachable},
                      ErrorCase{3, 4, status::kPacketTooBig}, ErrorCase{3, 5, status::kBadRoute},
                      ErrorCase{3, 6, status::kDestNetUnreachable}, ErrorCase{3, 7, status::kDestHostUnreachable},
                      ErrorCase{3, 8, status::kDestHostUnreachable}, ErrorCase{3, 9, status::kDestNetUnreachable},
                      ErrorCase{3, 10, status::kDestHostUnreachable}, ErrorCase{3, 11, status::kDestNetUnreachable},
                      ErrorCase{3, 12, status::kDestHostUnreachable}, ErrorCase{3, 13, status::kDestHostUnreachable},
                      ErrorCase{3, 14, status::kDestHostUnreachable}, ErrorCase{3, 15, status::kDestHostUnreachable},
                      ErrorCase{3, 16, status::kGeneralFailure}, ErrorCase{4, 0, status::kSourceQuench},
                      ErrorCase{11, 0, status::kTtlExpiredTransit}, ErrorCase{11, 1, status::kTtlExpiredReassembly},
                      ErrorCase{12, 0, status::kParameterProblem}, ErrorCase{12, 1, status::kParameterProblem}));

struct ForeignErrorCase {
    const char* name;
    // Just the ICMP message; the test body adds the outer IP header from kRouter.
    std::function<Packet()> icmpPart;
};

class ForeignError : public ::testing::TestWithParam<ForeignErrorCase> {};

TEST_P(ForeignError, IsIgnored) {
    EXPECT_EQ(icmp::ParseRawRead(WithIp(kRouter, GetParam().icmpPart()), Sent()).verdict, icmp::Verdict::Ignore);
}

// A raw socket also sees errors about other programs' traffic, so the quote has to match in
// destination, protocol, echo type, identifier and sequence. UnknownType quotes our request
// correctly and is ignored for its type alone.
INSTANTIATE_TEST_SUITE_P(
    Quotes, ForeignError,
    ::testing::Values(
        ForeignErrorCase{"OtherDestination", [] { return Error(3, 1, kOther, OurRequest()); }},
        ForeignErrorCase{"OtherSequence", [] { return Error(3, 1, kTarget, Echo(8, kId, kSeq + 1, kHello)); }},
        ForeignErrorCase{"OtherIdentifier", [] { return Error(3, 1, kTarget, Echo(8, kId ^ 1, kSeq, kHello)); }},
        ForeignErrorCase{"QuotesAReply", [] { return Error(3, 1, kTarget, OurReply()); }},
        ForeignErrorCase{"QuotesUdp", [] { return Error(3, 3, kTarget, OurRequest(), 17); }},
        ForeignErrorCase{"QuoteCutInsideEchoHeader",
                         [] { return Truncated(Error(3, 1, kTarget, OurRequest()), 8 + 20 + 7); }},
        ForeignErrorCase{"QuoteCutInsideIpHeader",
                         [] { return Truncated(Error(3, 1, kTarget, OurRequest()), 8 + 19); }},
        ForeignErrorCase{"NoQuoteAtAll", [] { return Packet{3, 1, 0, 0, 0, 0, 0, 0}; }},
        ForeignErrorCase{"UnknownType", [] { return Error(42, 0, kTarget, OurRequest()); }}),
    [](const auto& info) { return std::string(info.param.name); });

// An error may quote just the 8 bytes RFC 792 asks for: no payload needed.
TEST(RawError, EightQuotedBytesAreEnough) {
    // Cut before Error wraps it, so the outer length and checksum fit the short quote. The quoted
    // echo checksum still covers the missing payload, so the parser cannot demand that it verify.
    const Packet quote = Truncated(OurRequest(), 8);
    EXPECT_EQ(icmp::ParseRawRead(WithIp(kRouter, Error(11, 0, kTarget, quote)), Sent()).status,
              status::kTtlExpiredTransit);
}

TEST(DatagramRead, AcceptsOnlyOurReplyFromTheTarget) {
    const Packet reply = OurReply();
    const icmp::Outcome ours = icmp::ParseDatagramRead(reply, kTarget, Sent());
    EXPECT_EQ(ours.verdict, icmp::Verdict::Reply);
    EXPECT_THAT(std::vector<std::uint8_t>(ours.data.begin(), ours.data.end()), ElementsAre('h', 'e', 'l', 'l', 'o'));

    // The kernel matches the identifier only: source and sequence are ours to check.
    EXPECT_EQ(icmp::ParseDatagramRead(OurReply(), kOther, Sent()).verdict, icmp::Verdict::Ignore);
    EXPECT_EQ(icmp::ParseDatagramRead(Echo(0, kId, kSeq + 1, kHello), kTarget, Sent()).verdict, icmp::Verdict::Ignore);
    EXPECT_EQ(icmp::ParseDatagramRead(Echo(0, kId, kSeq, kHelp), kTarget, Sent()).verdict, icmp::Verdict::Ignore);
    EXPECT_EQ(icmp::ParseDatagramRead(Truncated(OurReply(), 7), kTarget, Sent()).verdict, icmp::Verdict::Ignore);
    EXPECT_EQ(icmp::ParseDatagramRead({}, kTarget, Sent()).verdict, icmp::Verdict::Ignore);
}

// Control data as recvmsg(MSG_ERRQUEUE) returns it: one IP_RECVERR message
// holding sock_extended_err and the offender's address.
Packet ErrorControl(std::uint8_t origin, std::uint8_t type, std::uint8_t code, std::uint32_t error = 0,
                    std::uint32_t offender = kRouter) {
    sock_extended_err extended{};
    extended.ee_errno = error;
    extended.ee_origin = origin;
    extended.ee_type = type;
    extended.ee_code = code;
    // For 3/4 the kernel reports the next-hop MTU here.
    extended.ee_info = type == 3 && code == 4 ? 1400 : 0;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = offender;
    // CMSG_SPACE includes the padding after the data, while cmsg_len below uses CMSG_LEN, which
    // leaves it out.
    Packet control(CMSG_SPACE(sizeof extended + sizeof from), 0);
    cmsghdr header{};
    header.cmsg_len = CMSG_LEN(sizeof extended + sizeof from);
    header.cmsg_level = SOL_IP;
    header.cmsg_type = IP_RECVERR;
    // Copied bytewise, so no struct pointer is ever formed into the byte vector.
    std::memcpy(control.data(), &header, sizeof header);
    // CMSG_LEN(0) is the aligned header size, and so the offset at which the message data begins.
    std::memcpy(control.data() + CMSG_LEN(0), &extended, sizeof extended);
    // The offender's address must follow the extended error directly, because that is where
    // SO_EE_OFFENDER looks.
    std::memcpy(control.data() + CMSG_LEN(0) + sizeof extended, &from, sizeof from);
    return control;
}

// The data handed over is the echo request itself without its IP header, hence the separate
// destination. EHOSTUNREACH is the same in all cases, so the differing statuses can only come from
// type and code.
TEST(ErrorQueue, IcmpErrorsQuotingOurRequestEndWithTheirStatus) {
    const struct {
        std::uint8_t type, code;
        std::int32_t status;
    } cases[] = {{3, 0, status::kDestNetUnreachable},  {3, 1, status::kDestHostUnreachable},
                 {3, 3, status::kDestPortUnreachable}, {3, 4, status::kPacketTooBig},
                 {11, 0, status::kTtlExpiredTransit},  {12, 0, status::kParameterProblem},
                 {4, 0, status::kSourceQuench}};
    for (const auto& c : cases) {
        // std::to_string promotes the bytes to int, so the trace reads "3/1" rather than control
        // characters.
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.code));
        const icmp::Outcome outcome = icmp::ParseErrorQueue(
            ErrorControl(SO_EE_ORIGIN_ICMP, c.type, c.code, EHOSTUNREACH), OurRequest(), kTarget, Sent());
        EXPECT_EQ(outcome.verdict, icmp::Verdict::Error);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.from, kRouter);
    }
}

// A local error has no ICMP type or code to go by, both being 0 here, so the errno alone selects
// the status.
TEST(ErrorQueue, LocalErrorsMapTheirErrno) {
    const icmp::Outcome outcome =
        icmp::ParseErrorQueue(ErrorControl(SO_EE_ORIGIN_LOCAL, 0, 0, EMSGSIZE, 0), OurRequest(), kTarget, Sent());
    EXPECT_EQ(outcome.verdict, icmp::Verdict::Error);
    EXPECT_EQ(outcome.status, status::kPacketTooBig);
}

TEST(ErrorQueue, ForeignOrMalformedMessagesAreIgnored) {
    // Valid and matching on its own, so the cases that reuse it unchanged are ignored because of
    // their data or destination.
    const Packet control = ErrorControl(SO_EE_ORIGIN_ICMP, 3, 1, EHOSTUNREACH);
    // ControlCut keeps the whole cmsghdr but only four bytes of the extended error, while cmsg_len
    // still claims everything. The last two cases are well formed: one is a redirect, the other
    // has an origin that is neither ICMP nor local.
    const struct {
        const char* name;
        Packet control;
        Packet data;
        std::uint32_t destination;
    } cases[] = {
        {"OtherDestination", control, OurRequest(), kOther},
        {"OtherSequence", control, Echo(8, kId, kSeq + 1, kHello), kTarget},
        {"QuoteCut", control, Truncated(OurRequest(), 7), kTarget},
        {"NoControl", {}, OurRequest(), kTarget},
        {"ControlCut", Truncated(control, sizeof(cmsghdr) + 4), OurRequest(), kTarget},
        {"ControlLengthPastTheEnd",
         [&] {
             Packet c = control;
             // On a little-endian machine this is the low byte of cmsg_len, which now claims at
             // least 255 bytes, far more than the buffer holds.
             c[0] = 0xFF;
             return c;
         }(),
         OurRequest(), kTarget},
        {"Redirect", ErrorControl(SO_EE_ORIGIN_ICMP, 5, 1), OurRequest(), kTarget},
        {"OtherOrigin", ErrorControl(SO_EE_ORIGIN_TIMESTAMPING, 0, 0), OurRequest(), kTarget},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(icmp::ParseErrorQueue(c.control, c.data, c.destination, Sent()).verdict, icmp::Verdict::Ignore);
    }
}

// Covers a send that fails at once, with no packet to parse. ENOBUFS, ENOMEM and EAGAIN share
// kNoResources, and EPERM and EIO end as kGeneralFailure.
TEST(StatusForSendErrno, MapsEachKernelRefusal) {
    const struct {
        int error;
        std::int32_t status;
    } cases[] = {{ENETUNREACH, status::kDestNetUnreachable},
                 {EHOSTUNREACH, status::kDestHostUnreachable},
                 {EMSGSIZE, status::kPacketTooBig},
                 {EINVAL, status::kBadRoute},
                 {EACCES, status::kBadDestination},
                 {ENOBUFS, status::kNoResources},
                 {ENOMEM, status::kNoResources},
                 {EAGAIN, status::kNoResources},
                 {EPERM, status::kGeneralFailure},
                 {EIO, status::kGeneralFailure}};
    for (const auto& c : cases) EXPECT_EQ(icmp::StatusForSendErrno(c.error), c.status) << c.error;
}

}  // namespace
