// SPDX-License-Identifier: MIT
#include <array>
#include <utility>

#include "echo_probe/module1.h"

namespace Module1 {
namespace {

using Entry = std::pair<std::int32_t, const char16_t*>;

constexpr std::array<Entry, 21> kStatusTexts{{
    {0, u"Success!"},
    {11001, u"Buffer Too Small"},
    {11002, u"Destination Net Unreachable"},
    {11003, u"Destination Host Unreachable"},
    {11004, u"Destination Protocol Unreachable"},
    {11005, u"Destination Port Unreachable"},
    {11006, u"No Resources"},
    {11007, u"Bad Option"},
    {11008, u"Hardware Error"},
    {11009, u"Packet Too Big"},
    {11010, u"Request Timed Out"},
    {11011, u"Bad Request"},
    {11012, u"Bad Route"},
    {11013, u"TimeToLive Expired Transit"},
    {11014, u"TimeToLive Expired Reassembly"},
    {11015, u"Parameter Problem"},
    {11016, u"Source Quench"},
    {11017, u"Option Too Big"},
    {11018, u"Bad Destination"},
    {11032, u"Negotiating IPSEC"},
    {11050, u"General Failure"},
}};

}  // namespace

std::u16string StatusText(const std::int32_t& status) {
    for (const auto& [code, text] : kStatusTexts) {
        if (code == status) return text;
    }
    return u"Unknown Response";
}

}  // namespace Module1
