// SPDX-License-Identifier: MIT
// The reply record the echo routine writes at the start of the caller's
// reply area, as far as every operating system's routine shares it, and the
// one encoder and decoder every writer and reader of it uses. The record is
// a flat byte layout with little-endian numbers, so nobody casts the area to
// a struct, and a short area simply holds a shorter record: writes stop at
// its end, reads past it give zero (byte_order/little_endian.h).
//
//   offset size  field
//        0    4  Address          the answering host, network order as on the wire
//        4    4  Status           an ip_status code, signed
//        8    4  RoundTripTime    whole milliseconds, signed
//       12   20  further fields   up to each operating system
//
// What the further fields hold, and where echoed data follows, is each
// system's own: Linux's layer lays them out in platform/linux/reply_details.h;
// on Windows the system writes its own record there. The echo probe copies
// the further fields through without reading them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "byte_order/little_endian.h"

namespace platform {

namespace reply_layout {
inline constexpr std::size_t kAddress = 0;
inline constexpr std::size_t kStatus = 4;
inline constexpr std::size_t kRoundTripTime = 8;
inline constexpr std::size_t kFurther = 12;
inline constexpr std::size_t kFurtherSize = 20;
// The record as the echo probe holds it: the fixed fields and the further.
inline constexpr std::size_t kRecordSize = kFurther + kFurtherSize;
// The smallest area that can tell the caller anything: one with room for
// the Status.
inline constexpr std::size_t kStatusEnd = kStatus + 4;
}  // namespace reply_layout

using FurtherReplyBytes = std::array<std::uint8_t, reply_layout::kFurtherSize>;

// The record's fixed part; the further fields stay bytes here, each system
// reads its own.
struct ReplyRecord {
    std::uint32_t Address = 0;
    std::int32_t Status = 0;
    std::int32_t RoundTripTime = 0;
    FurtherReplyBytes FurtherReplyFields{};
};

// Writes the record's kRecordSize bytes at the start of area, never past its
// end.
inline void EncodeReplyRecord(const ReplyRecord& record, std::span<std::uint8_t> area) {
    using byte_order::little_endian::WriteClipped;
    namespace at = reply_layout;
    WriteClipped<4>(area, at::kAddress, record.Address);
    WriteClipped<4>(area, at::kStatus, static_cast<std::uint32_t>(record.Status));
    WriteClipped<4>(area, at::kRoundTripTime, static_cast<std::uint32_t>(record.RoundTripTime));
    if (area.size() > at::kFurther) {
        const std::size_t room = std::min(area.size() - at::kFurther, record.FurtherReplyFields.size());
        std::copy_n(record.FurtherReplyFields.begin(), room, area.begin() + at::kFurther);
    }
}

// Reads the record from the start of area; what lies past its end reads
// as zero.
inline ReplyRecord DecodeReplyRecord(std::span<const std::uint8_t> area) {
    using byte_order::little_endian::ReadClipped;
    namespace at = reply_layout;
    ReplyRecord record;
    record.Address = ReadClipped<4>(area, at::kAddress);
    record.Status = static_cast<std::int32_t>(ReadClipped<4>(area, at::kStatus));
    record.RoundTripTime = static_cast<std::int32_t>(ReadClipped<4>(area, at::kRoundTripTime));
    if (area.size() > at::kFurther) {
        const std::size_t room = std::min(area.size() - at::kFurther, record.FurtherReplyFields.size());
        std::copy_n(area.begin() + at::kFurther, room, record.FurtherReplyFields.begin());
    }
    return record;
}

}  // namespace platform
