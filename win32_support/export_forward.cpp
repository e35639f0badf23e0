// SPDX-License-Identifier: MIT
#include "win32_support/export_forward.h"

#include <algorithm>

#include "byte_order/little_endian.h"

namespace win32_support {
namespace {

// Offsets in a PE image (Microsoft's "PE Format" documentation).
constexpr std::size_t kDosNewHeaderOffset = 0x3C;
constexpr std::uint32_t kDosMagic = 0x5A4D;     // "MZ"
constexpr std::uint32_t kPeSignature = 0x4550;  // "PE\0\0"
constexpr std::size_t kOptionalHeader = 24;     // after the signature and the file header
constexpr std::uint32_t kPe32Magic = 0x10B;
constexpr std::uint32_t kPe32PlusMagic = 0x20B;
constexpr std::size_t kSizeOfImage = 56;   // within the optional header
constexpr std::size_t kPe32RvaCount = 92;  // NumberOfRvaAndSizes, PE32
constexpr std::size_t kPe32PlusRvaCount = 108;
constexpr std::size_t kOrdinalBase = 16;  // within the export directory
constexpr std::size_t kNumberOfFunctions = 20;
constexpr std::size_t kNumberOfNames = 24;
constexpr std::size_t kAddressOfFunctions = 28;
constexpr std::size_t kAddressOfNames = 32;
constexpr std::size_t kAddressOfNameOrdinals = 36;
constexpr std::size_t kExportDirectorySize = 40;
// Longer names are not what a system library exports.
constexpr std::size_t kLongestName = 512;

// Offsets are computed in 64 bits, so that an offset taken from the image
// plus a table index never wraps around into the image.
using Offset = std::uint64_t;

std::optional<std::uint32_t> Read16(std::span<const std::uint8_t> bytes, Offset at) {
    return byte_order::little_endian::Read<2>(bytes, at);
}
std::optional<std::uint32_t> Read32(std::span<const std::uint8_t> bytes, Offset at) {
    return byte_order::little_endian::Read<4>(bytes, at);
}

// A NUL-terminated name at an offset, ending before limit.
std::optional<std::string_view> NameAt(std::span<const std::uint8_t> bytes, Offset at, Offset limit) {
    limit = std::min<Offset>(limit, bytes.size());
    if (at >= limit) return std::nullopt;
    limit = at + std::min<Offset>(limit - at, kLongestName);
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(at);
    const auto end = std::find(begin, bytes.begin() + static_cast<std::ptrdiff_t>(limit), std::uint8_t{0});
    if (end == bytes.begin() + static_cast<std::ptrdiff_t>(limit)) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes.data() + at), static_cast<std::size_t>(end - begin));
}

struct OptionalHeader {
    Offset at;
    std::uint32_t magic;
};

std::optional<OptionalHeader> FindOptionalHeader(std::span<const std::uint8_t> image) {
    if (Read16(image, 0) != kDosMagic) return std::nullopt;
    const std::optional<std::uint32_t> peHeader = Read32(image, kDosNewHeaderOffset);
    if (!peHeader || Read32(image, *peHeader) != kPeSignature) return std::nullopt;
    const Offset at = Offset{*peHeader} + kOptionalHeader;
    const std::optional<std::uint32_t> magic = Read16(image, at);
    // Unwrapped: clang-tidy 14 takes two != of one optional for one expression.
    if (!magic || (*magic != kPe32Magic && *magic != kPe32PlusMagic)) return std::nullopt;
    return OptionalHeader{at, *magic};
}

struct Directory {
    std::uint32_t at;
    std::uint32_t size;
};

std::optional<Directory> ExportDirectory(std::span<const std::uint8_t> image) {
    const std::optional<OptionalHeader> header = FindOptionalHeader(image);
    if (!header) return std::nullopt;
    const Offset rvaCount = header->at + (header->magic == kPe32Magic ? kPe32RvaCount : kPe32PlusRvaCount);
    // The export table is the first data directory, right after the count.
    const std::optional<std::uint32_t> count = Read32(image, rvaCount);
    const std::optional<std::uint32_t> at = Read32(image, rvaCount + 4);
    const std::optional<std::uint32_t> size = Read32(image, rvaCount + 8);
    if (!count || *count == 0 || !at || !size || *size < kExportDirectorySize) return std::nullopt;
    if (*at > image.size() || *size > image.size() - *at) return std::nullopt;
    return Directory{*at, *size};
}

// The export's address (an offset in the image) for a name, when exported.
std::optional<std::uint32_t> ExportAddress(std::span<const std::uint8_t> image, Directory exports,
                                           std::string_view routine) {
    const auto field = [&](Offset offset) { return Read32(image, Offset{exports.at} + offset); };
    const std::optional<std::uint32_t> functions = field(kNumberOfFunctions);
    const std::optional<std::uint32_t> names = field(kNumberOfNames);
    const std::optional<std::uint32_t> functionTable = field(kAddressOfFunctions);
    const std::optional<std::uint32_t> nameTable = field(kAddressOfNames);
    const std::optional<std::uint32_t> ordinalTable = field(kAddressOfNameOrdinals);
    if (!functions || !names || !functionTable || !nameTable || !ordinalTable) return std::nullopt;
    // Every entry read below is checked, so a count larger than the image
    // only ends the search early.
    for (Offset index = 0; index < *names; ++index) {
        const std::optional<std::uint32_t> nameAt = Read32(image, Offset{*nameTable} + 4 * index);
        if (!nameAt) return std::nullopt;
        if (NameAt(image, *nameAt, image.size()) != routine) continue;
        const std::optional<std::uint32_t> ordinal = Read16(image, Offset{*ordinalTable} + 2 * index);
        if (!ordinal || *ordinal >= *functions) return std::nullopt;
        return Read32(image, Offset{*functionTable} + 4 * Offset{*ordinal});
    }
    return std::nullopt;
}

// The export's address for an ordinal, when the image has one for it.
std::optional<std::uint32_t> OrdinalAddress(std::span<const std::uint8_t> image, Directory exports,
                                            std::uint16_t ordinal) {
    const auto field = [&](Offset offset) { return Read32(image, Offset{exports.at} + offset); };
    const std::optional<std::uint32_t> base = field(kOrdinalBase);
    const std::optional<std::uint32_t> functions = field(kNumberOfFunctions);
    const std::optional<std::uint32_t> functionTable = field(kAddressOfFunctions);
    if (!base || !functions || !functionTable) return std::nullopt;
    // An ordinal below the base wraps around to far beyond any count.
    const Offset index = ordinal - Offset{*base};
    if (index >= *functions) return std::nullopt;
    return Read32(image, Offset{*functionTable} + 4 * index);
}

// A forwarded export's address points at a text inside the export
// directory itself; any other address is the routine's code.
std::optional<ExportForward> ForwardAt(std::span<const std::uint8_t> image, Directory exports,
                                       std::optional<std::uint32_t> address) {
    if (!address || *address < exports.at || *address - exports.at >= exports.size) return std::nullopt;
    const std::optional<std::string_view> text = NameAt(image, *address, Offset{exports.at} + exports.size);
    if (!text) return std::nullopt;
    const std::size_t dot = text->rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == text->size()) return std::nullopt;
    return ExportForward{std::string(text->substr(0, dot)), std::string(text->substr(dot + 1))};
}

}  // namespace

std::optional<std::uint32_t> ImageSize(std::span<const std::uint8_t> headers) {
    const std::optional<OptionalHeader> header = FindOptionalHeader(headers);
    if (!header) return std::nullopt;
    return Read32(headers, header->at + kSizeOfImage);
}

std::optional<ExportForward> ForwardOf(std::span<const std::uint8_t> image, std::string_view routine) {
    const std::optional<Directory> exports = ExportDirectory(image);
    if (!exports || routine.empty()) return std::nullopt;
    return ForwardAt(image, *exports, ExportAddress(image, *exports, routine));
}

std::optional<ExportForward> ForwardOfOrdinal(std::span<const std::uint8_t> image, std::uint16_t ordinal) {
    const std::optional<Directory> exports = ExportDirectory(image);
    if (!exports) return std::nullopt;
    return ForwardAt(image, *exports, OrdinalAddress(image, *exports, ordinal));
}

}  // namespace win32_support
