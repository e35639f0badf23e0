// SPDX-License-Identifier: MIT
// The ICMP echo routines: open a handle, send one echo request and wait for
// how it ends, close the handle. The reply record they write is a flat
// little-endian byte layout, so callers read it without casting the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct IcmpEndpoint;
using IcmpHandle = IcmpEndpoint*;  // nullptr: no handle could be opened

// Per-request IP options; the probe passes none.
struct IpOptionInformation {
    std::uint8_t Ttl = 64;
    std::uint8_t Tos = 0;
};

// The reply record written at the start of the reply area. Offsets are in
// bytes, numbers little-endian.
namespace reply_layout {
inline constexpr std::size_t kAddress = 0;           // u32, network order as on the wire
inline constexpr std::size_t kStatus = 4;            // i32
inline constexpr std::size_t kRoundTripTime = 8;     // i32, whole milliseconds
inline constexpr std::size_t kFurther = 12;          // 20 bytes, below
inline constexpr std::size_t kDataSize = 12;         // u16, bytes of echoed data at kData
inline constexpr std::size_t kTtl = 14;              // u8, TTL of the answer (0 if unknown)
inline constexpr std::size_t kIcmpType = 15;         // u8, ICMP type of the answer
inline constexpr std::size_t kIcmpCode = 16;         // u8, ICMP code of the answer
inline constexpr std::size_t kSocketKind = 17;       // u8, 1 datagram, 2 raw
inline constexpr std::size_t kIdentifier = 20;       // u16, echo identifier used
inline constexpr std::size_t kSequence = 22;         // u16, echo sequence used
inline constexpr std::size_t kRoundTripMicros = 24;  // u32
inline constexpr std::size_t kErrorInfo = 28;        // u32, next-hop MTU for "too big"
inline constexpr std::size_t kFurtherSize = 20;
inline constexpr std::size_t kData = 32;
// A reply area must hold the record, the request data and the 8 bytes of
// an ICMP error header.
inline constexpr std::size_t kMinimumExtra = kData + 8;
}  // namespace reply_layout

inline constexpr std::uint8_t kSocketKindDatagram = 1;
inline constexpr std::uint8_t kSocketKindRaw = 2;

IcmpHandle IcmpCreateFile();

// Sends one echo request carrying requestData to destination (network byte
// order) and waits at most timeoutMs for its answer. Writes the reply
// record into replyBuffer, never past replySize, and sets its Status in
// every outcome that leaves room for it. Gives the number of replies, 0 or 1.
std::uint32_t IcmpSendEcho(IcmpHandle handle, std::uint32_t destination, const void* requestData,
                           std::uint16_t requestSize, const IpOptionInformation* requestOptions, void* replyBuffer,
                           std::uint32_t replySize, std::uint32_t timeoutMs);

bool IcmpCloseHandle(IcmpHandle handle);

}  // namespace platform
