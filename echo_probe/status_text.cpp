// SPDX-License-Identifier: MIT
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "echo_probe/module1.h"
#include "platform/ip_status.h"

namespace Module1 {
namespace {

namespace status = platform::ip_status;
using Entry = std::pair<std::int32_t, const char16_t*>;

// The size is spelled out, so a new entry needs it raised too, or the build fails. Raised too far,
// it leaves trailing entries with code 0 and a null text; kSuccess standing first keeps a search
// for 0 from reaching them.
constexpr std::array<Entry, 21> kStatusTexts{{
    {status::kSuccess, u"Success!"},
    {status::kBufferTooSmall, u"Buffer Too Small"},
    {status::kDestNetUnreachable, u"Destination Net Unreachable"},
    {status::kDestHostUnreachable, u"Destination Host Unreachable"},
    {status::kDestProtocolUnreachable, u"Destination Protocol Unreachable"},
    {status::kDestPortUnreachable, u"Destination Port Unreachable"},
    {status::kNoResources, u"No Resources"},
    {status::kBadOption, u"Bad Option"},
    {status::kHardwareError, u"Hardware Error"},
    {status::kPacketTooBig, u"Packet Too Big"},
    {status::kRequestTimedOut, u"Request Timed Out"},
    {status::kBadRequest, u"Bad Request"},
    {status::kBadRoute, u"Bad Route"},
    {status::kTtlExpiredTransit, u"TimeToLive Expired Transit"},
    {status::kTtlExpiredReassembly, u"TimeToLive Expired Reassembly"},
    {status::kParameterProblem, u"Parameter Problem"},
    {status::kSourceQuench, u"Source Quench"},
    {status::kOptionTooBig, u"Option Too Big"},
    {status::kBadDestination, u"Bad Destination"},
    {status::kNegotiatingIpsec, u"Negotiating IPSEC"},
    {status::kGeneralFailure, u"General Failure"},
}};

constexpr const char16_t* kUnknownResponse = u"Unknown Response";

}  // namespace

std::u16string StatusText(const std::int32_t& status) {
    for (const auto& [code, text] : kStatusTexts) {
        if (code == status) return text;
    }
    return kUnknownResponse;
}

std::vector<std::u16string> EveryStatusText() {
    std::vector<std::u16string> texts;
    texts.reserve(kStatusTexts.size() + 1);
    for (const auto& entry : kStatusTexts) texts.emplace_back(entry.second);
    texts.emplace_back(kUnknownResponse);
    return texts;
}

}  // namespace Module1
