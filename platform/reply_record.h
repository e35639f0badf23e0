// SPDX-License-Identifier: MIT
// The reply record the echo routine writes at the start of the caller's
// reply area, and the one encoder and decoder every writer and reader of it
// uses. The record is a flat byte layout with little-endian numbers, so
// nobody casts the area to a struct, and a short area simply holds a
// shorter record: writes stop at its end, reads past it give zero.
//
//   offset size  field
//        0    4  Address          the answering host, network order as on the wire
//        4    4  Status           an ip_status code, signed
//        8    4  RoundTripTime    whole milliseconds, signed
//       12   20  further fields, decoded as ReplyDetails:
//       12    2    DataSize        bytes of echoed data at offset 32
//       14    1    Ttl             TTL of the answer, 0 when unknown
//       15    1    IcmpType        ICMP type and code of the answer
//       16    1    IcmpCode
//       17    1    Kind            the SocketKind the request went out on
//       18    2    (zero)
//       20    2    Identifier      echo identifier and sequence used
//       22    2    Sequence
//       24    4    RoundTripMicros
//       28    4    ErrorInfo       next-hop MTU of "fragmentation needed"
//       32       the echoed data
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

// The two kinds of ICMP socket a handle can be; None before one is open.
enum class SocketKind : std::uint8_t { None = 0, Datagram = 1, Raw = 2 };

namespace reply_layout {
inline constexpr std::size_t kAddress = 0;
inline constexpr std::size_t kStatus = 4;
inline constexpr std::size_t kRoundTripTime = 8;
inline constexpr std::size_t kFurther = 12;
inline constexpr std::size_t kFurtherSize = 20;
inline constexpr std::size_t kDataSize = 12;
inline constexpr std::size_t kTtl = 14;
inline constexpr std::size_t kIcmpType = 15;
inline constexpr std::size_t kIcmpCode = 16;
inline constexpr std::size_t kSocketKind = 17;
inline constexpr std::size_t kIdentifier = 20;
inline constexpr std::size_t kSequence = 22;
inline constexpr std::size_t kRoundTripMicros = 24;
inline constexpr std::size_t kErrorInfo = 28;
inline constexpr std::size_t kData = kFurther + kFurtherSize;
// The smallest area that can tell the caller anything: one with room for
// the Status.
inline constexpr std::size_t kStatusEnd = kStatus + 4;
// A reply area must hold the record, the request data and the 8 bytes of
// an ICMP error header.
inline constexpr std::size_t kMinimumExtra = kData + 8;
}  // namespace reply_layout

using FurtherReplyBytes = std::array<std::uint8_t, reply_layout::kFurtherSize>;

// The further fields as the platform layer fills them.
struct ReplyDetails {
    std::uint16_t DataSize = 0;
    std::uint8_t Ttl = 0;
    std::uint8_t IcmpType = 0;
    std::uint8_t IcmpCode = 0;
    SocketKind Kind = SocketKind::None;
    std::uint16_t Identifier = 0;
    std::uint16_t Sequence = 0;
    std::uint32_t RoundTripMicros = 0;
    std::uint32_t ErrorInfo = 0;
};

// The record's fixed part; the further fields stay bytes, since the echo
// probe copies them through without reading them.
struct ReplyRecord {
    std::uint32_t Address = 0;
    std::int32_t Status = 0;
    std::int32_t RoundTripTime = 0;
    FurtherReplyBytes FurtherReplyFields{};
};

namespace reply_codec {

// Little-endian numbers at a byte offset; bytes beyond the area are
// dropped on writing and read as zero.
template <std::size_t kWidth>
void PutLittleEndian(std::span<std::uint8_t> area, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < kWidth && at < area.size() && i < area.size() - at; ++i) {
        area[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

template <std::size_t kWidth>
std::uint32_t GetLittleEndian(std::span<const std::uint8_t> area, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < kWidth && at < area.size() && i < area.size() - at; ++i) {
        value |= std::uint32_t{area[at + i]} << (8 * i);
    }
    return value;
}

// The further fields' offsets within their own 20 bytes.
inline constexpr std::size_t FurtherOffset(std::size_t recordOffset) { return recordOffset - reply_layout::kFurther; }

// A kind byte this layer never writes decodes as None.
inline SocketKind DecodeSocketKind(std::uint8_t byte) {
    switch (byte) {
        case static_cast<std::uint8_t>(SocketKind::Datagram):
            return SocketKind::Datagram;
        case static_cast<std::uint8_t>(SocketKind::Raw):
            return SocketKind::Raw;
        default:
            return SocketKind::None;
    }
}

}  // namespace reply_codec

inline FurtherReplyBytes EncodeReplyDetails(const ReplyDetails& details) {
    using namespace reply_codec;
    using namespace reply_layout;
    FurtherReplyBytes bytes{};
    PutLittleEndian<2>(bytes, FurtherOffset(kDataSize), details.DataSize);
    PutLittleEndian<1>(bytes, FurtherOffset(kTtl), details.Ttl);
    PutLittleEndian<1>(bytes, FurtherOffset(kIcmpType), details.IcmpType);
    PutLittleEndian<1>(bytes, FurtherOffset(kIcmpCode), details.IcmpCode);
    PutLittleEndian<1>(bytes, FurtherOffset(kSocketKind), static_cast<std::uint8_t>(details.Kind));
    PutLittleEndian<2>(bytes, FurtherOffset(kIdentifier), details.Identifier);
    PutLittleEndian<2>(bytes, FurtherOffset(kSequence), details.Sequence);
    PutLittleEndian<4>(bytes, FurtherOffset(kRoundTripMicros), details.RoundTripMicros);
    PutLittleEndian<4>(bytes, FurtherOffset(kErrorInfo), details.ErrorInfo);
    return bytes;
}

inline ReplyDetails DecodeReplyDetails(const FurtherReplyBytes& bytes) {
    using namespace reply_codec;
    using namespace reply_layout;
    ReplyDetails details;
    details.DataSize = static_cast<std::uint16_t>(GetLittleEndian<2>(bytes, FurtherOffset(kDataSize)));
    details.Ttl = bytes[FurtherOffset(kTtl)];
    details.IcmpType = bytes[FurtherOffset(kIcmpType)];
    details.IcmpCode = bytes[FurtherOffset(kIcmpCode)];
    details.Kind = DecodeSocketKind(bytes[FurtherOffset(kSocketKind)]);
    details.Identifier = static_cast<std::uint16_t>(GetLittleEndian<2>(bytes, FurtherOffset(kIdentifier)));
    details.Sequence = static_cast<std::uint16_t>(GetLittleEndian<2>(bytes, FurtherOffset(kSequence)));
    details.RoundTripMicros = GetLittleEndian<4>(bytes, FurtherOffset(kRoundTripMicros));
    details.ErrorInfo = GetLittleEndian<4>(bytes, FurtherOffset(kErrorInfo));
    return details;
}

// Writes the record's kData bytes at the start of area, never past its end.
inline void EncodeReplyRecord(const ReplyRecord& record, std::span<std::uint8_t> area) {
    using namespace reply_codec;
    namespace at = reply_layout;
    PutLittleEndian<4>(area, at::kAddress, record.Address);
    PutLittleEndian<4>(area, at::kStatus, static_cast<std::uint32_t>(record.Status));
    PutLittleEndian<4>(area, at::kRoundTripTime, static_cast<std::uint32_t>(record.RoundTripTime));
    if (area.size() > at::kFurther) {
        const std::size_t room = std::min(area.size() - at::kFurther, record.FurtherReplyFields.size());
        std::copy_n(record.FurtherReplyFields.begin(), room, area.begin() + at::kFurther);
    }
}

// Reads the record from the start of area; what lies past its end reads
// as zero.
inline ReplyRecord DecodeReplyRecord(std::span<const std::uint8_t> area) {
    using namespace reply_codec;
    namespace at = reply_layout;
    ReplyRecord record;
    record.Address = GetLittleEndian<4>(area, at::kAddress);
    record.Status = static_cast<std::int32_t>(GetLittleEndian<4>(area, at::kStatus));
    record.RoundTripTime = static_cast<std::int32_t>(GetLittleEndian<4>(area, at::kRoundTripTime));
    if (area.size() > at::kFurther) {
        const std::size_t room = std::min(area.size() - at::kFurther, record.FurtherReplyFields.size());
        std::copy_n(area.begin() + at::kFurther, room, record.FurtherReplyFields.begin());
    }
    return record;
}

// Room for echoed data after the record in an area of this size.
inline constexpr std::size_t ReplyDataRoom(std::size_t areaSize) {
    return areaSize > reply_layout::kData ? areaSize - reply_layout::kData : 0;
}

// Copies as much of data as fits after the record; gives the bytes copied,
// which the record's DataSize must announce.
inline std::size_t EncodeReplyData(std::span<const std::uint8_t> data, std::span<std::uint8_t> area) {
    const std::size_t copied = std::min(ReplyDataRoom(area.size()), data.size());
    if (copied > 0) std::copy_n(data.begin(), copied, area.subspan(reply_layout::kData).begin());
    return copied;
}

// The echoed data the record announces, cut to what the area holds.
inline std::span<const std::uint8_t> DecodeReplyData(std::span<const std::uint8_t> area) {
    const ReplyDetails details = DecodeReplyDetails(DecodeReplyRecord(area).FurtherReplyFields);
    const std::size_t size = std::min<std::size_t>(details.DataSize, ReplyDataRoom(area.size()));
    return size == 0 ? std::span<const std::uint8_t>{} : area.subspan(reply_layout::kData, size);
}

}  // namespace platform
