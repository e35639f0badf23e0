// SPDX-License-Identifier: MIT
// Little-endian numbers of 1 to 4 bytes in a byte area, read and written
// byte by byte, so that no code casts an area to a number or a struct: the
// reply record, the helper's messages, a system library's export table and
// the Windows window's place table all use these. Nothing here reads or
// writes outside the area given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace byte_order::little_endian {

// The number at `at`; bytes past the area's end read as zero, so a short
// area gives a short number rather than a fault.
template <std::size_t kWidth>
constexpr std::uint32_t ReadClipped(std::span<const std::uint8_t> area, std::size_t at) {
    static_assert(kWidth >= 1 && kWidth <= 4);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < kWidth && at < area.size() && i < area.size() - at; ++i) {
        value |= std::uint32_t{area[at + i]} << (8 * i);
    }
    return value;
}

// The number at `at`, or nullopt unless all its bytes lie in the area. The
// offset is 64 bits wide, so that an offset read from the area plus a table
// index cannot wrap around into the area on a 32-bit system.
template <std::size_t kWidth>
constexpr std::optional<std::uint32_t> Read(std::span<const std::uint8_t> area, std::uint64_t at) {
    static_assert(kWidth >= 1 && kWidth <= 4);
    if (at > area.size() || kWidth > area.size() - at) return std::nullopt;
    return ReadClipped<kWidth>(area, static_cast<std::size_t>(at));
}

// Writes value's low kWidth bytes at `at`; those past the area's end are
// dropped.
template <std::size_t kWidth>
constexpr void WriteClipped(std::span<std::uint8_t> area, std::size_t at, std::uint32_t value) {
    static_assert(kWidth >= 1 && kWidth <= 4);
    for (std::size_t i = 0; i < kWidth && at < area.size() && i < area.size() - at; ++i) {
        area[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Appends value's low kWidth bytes to out.
template <std::size_t kWidth>
void Append(std::vector<std::uint8_t>& out, std::uint32_t value) {
    static_assert(kWidth >= 1 && kWidth <= 4);
    for (std::size_t i = 0; i < kWidth; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace byte_order::little_endian
