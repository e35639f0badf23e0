// SPDX-License-Identifier: MIT
// The further fields of the reply record (platform/reply_record.h) as
// Linux's echo routines fill them, and the echoed data after the record.
// The same codec serves the window's process, the helper, which writes the
// record it sends back in this layout, and the tests.
//
//   offset size  field
//       12    2  DataSize         bytes of echoed data at offset 32
//       14    1  Kind             the SocketKind the request went out on
//       15   17  (zero)
//       32       the echoed data
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "byte_order/little_endian.h"
#include "platform/reply_record.h"

namespace platform {

// The two kinds of ICMP socket a handle can be; None before one is open.
enum class SocketKind : std::uint8_t { None = 0, Datagram = 1, Raw = 2 };

namespace reply_layout {
inline constexpr std::size_t kDataSize = 12;
inline constexpr std::size_t kSocketKind = 14;
inline constexpr std::size_t kData = kRecordSize;
// A reply area must hold the record, the request data and the 8 bytes of
// an ICMP error header.
inline constexpr std::size_t kMinimumExtra = kData + 8;
}  // namespace reply_layout

// The further fields as Linux's layer fills them.
struct ReplyDetails {
    std::uint16_t DataSize = 0;
    SocketKind Kind = SocketKind::None;
};

namespace reply_codec {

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
    using byte_order::little_endian::WriteClipped;
    using namespace reply_layout;
    FurtherReplyBytes bytes{};
    WriteClipped<2>(bytes, FurtherOffset(kDataSize), details.DataSize);
    WriteClipped<1>(bytes, FurtherOffset(kSocketKind), static_cast<std::uint8_t>(details.Kind));
    return bytes;
}

inline ReplyDetails DecodeReplyDetails(const FurtherReplyBytes& bytes) {
    using namespace reply_codec;
    using byte_order::little_endian::ReadClipped;
    using namespace reply_layout;
    ReplyDetails details;
    details.DataSize = static_cast<std::uint16_t>(ReadClipped<2>(bytes, FurtherOffset(kDataSize)));
    details.Kind = DecodeSocketKind(bytes[FurtherOffset(kSocketKind)]);
    return details;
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
