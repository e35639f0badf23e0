// SPDX-License-Identifier: MIT
// Which destinations are never pinged, said once for the echo probe and
// for the helper, which checks every request again since it trusts no
// client. Pure: the address in, what refuses it out.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace platform {

enum class AddressRefusal : std::uint8_t {
    None,
    // 0.0.0.0 or 255.255.255.255: what inet_addr gives for no address at
    // all (all ones), or an address that would reach the local host (all
    // zeros). The echo probe sends nothing for either.
    NotAnAddress,
    // A first octet of 224 or more: multicast and the reserved 240/4
    // block, no single host to answer.
    NoSingleHost,
};

// What refuses destination, the four address bytes as they lie in
// in_addr.s_addr (the first octet first in memory); None when it may be
// pinged. All ones is NotAnAddress, although its first octet is 255.
constexpr AddressRefusal RefusalOf(std::uint32_t destination) {
    if (destination == 0 || destination == 0xFFFFFFFFu) return AddressRefusal::NotAnAddress;
    const auto octets = std::bit_cast<std::array<std::uint8_t, 4>>(destination);
    if (octets[0] >= 224) return AddressRefusal::NoSingleHost;
    return AddressRefusal::None;
}

}  // namespace platform
