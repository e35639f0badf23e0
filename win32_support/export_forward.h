// SPDX-License-Identifier: MIT
// Where a library's exported routine is forwarded to, read from the
// library's export table in its image: "IPHLPAPI.IcmpCreateFile" in
// icmp.dll says that IcmpCreateFile lives in IPHLPAPI.DLL. The binding uses
// it to load that library from the system folder itself before the system
// would look for it by bare name. Pure functions over the image's bytes:
// every offset is checked against the bytes given, so a damaged or hostile
// image gives "no forward", never a read outside them. It does not load
// anything, and it does not follow a forward into the next library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace win32_support {

struct ExportForward {
    std::string library;  // without ".dll", as the export table names it
    std::string routine;  // a name, or "#" and an ordinal
};

// A mapped image's headers lie in its first page.
inline constexpr std::size_t kImageHeaderBytes = 4096;

// The image's size in memory (SizeOfImage), read from its headers, or
// nothing when they are not those of a PE image.
std::optional<std::uint32_t> ImageSize(std::span<const std::uint8_t> headers);

// The forward of the routine the image exports under this name, or nothing
// when the routine is not forwarded, not exported, or the image is damaged.
std::optional<ExportForward> ForwardOf(std::span<const std::uint8_t> image, std::string_view routine);

// The same for the routine the image exports under this ordinal (the
// export directory's ordinal base and up), as a forward "IPHLPAPI.#12"
// names it.
std::optional<ExportForward> ForwardOfOrdinal(std::span<const std::uint8_t> image, std::uint16_t ordinal);

}  // namespace win32_support
