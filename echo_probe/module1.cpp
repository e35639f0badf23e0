// SPDX-License-Identifier: MIT
#include "echo_probe/module1.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "echo_probe/code_page.h"
#include "platform/icmp_api.h"
#include "platform/ip_status.h"
#include "platform/pingable_address.h"
#include "platform/reply_record.h"
#include "platform/winsock.h"

namespace Module1 {

// The 8-bit area must line up with the record the echo routine writes.
static_assert(sizeof(EchoReplyArea) == 284);
static_assert(offsetof(EchoReplyArea, Record) == platform::reply_layout::kAddress);
static_assert(sizeof(EchoReplyArea::Record) == platform::reply_layout::kRecordSize);
static_assert(offsetof(EchoReplyArea, ReplyText) == platform::reply_layout::kRecordSize);
static_assert(offsetof(EchoReplyArea, Alignment) == 282);
// The fixed part takes 282 - 250 = 32 bytes, so a 280-byte limit leaves the routine 248 of the 250
// text bytes.
static_assert(kReplySize <= sizeof(EchoReplyArea));

namespace {

EchoReplyArea ToArea(const EchoReply& reply) {
    EchoReplyArea area{};
    platform::EncodeReplyRecord({reply.Address, reply.Status, reply.RoundTripTime, reply.FurtherReplyFields},
                                area.Record);
    ToCodePageInto({reply.ReplyText.data(), reply.ReplyText.size()}, area.ReplyText);
    return area;
}

void FromArea(const EchoReplyArea& area, EchoReply& reply) {
    const platform::ReplyRecord record = platform::DecodeReplyRecord(area.Record);
    reply.Address = record.Address;
    reply.Status = record.Status;
    reply.RoundTripTime = record.RoundTripTime;
    reply.FurtherReplyFields = record.FurtherReplyFields;
    FromCodePageInto({area.ReplyText.data(), area.ReplyText.size()}, reply.ReplyText);
}

// Closes the probe's ICMP handle when the probe returns, also when a fault
// abandons it half-way.
struct CloseIcmpHandle {
    // unique_ptr skips this call for a null handle, so a failed IcmpCreateFile closes nothing.
    void operator()(platform::IcmpEndpoint* handle) const { platform::IcmpCloseHandle(handle); }
};
using HandleCloser = std::unique_ptr<platform::IcmpEndpoint, CloseIcmpHandle>;

}  // namespace

bool StartSockets() {
    platform::WSAData data{};
    return platform::WSAStartup(kSocketsVersion, data) == 0;
}

void StopSockets() { platform::WSACleanup(); }

std::int32_t PingAddress(std::u16string& address, EchoReply& reply) {
    const std::string narrow = ToCodePage(address);
    const std::uint32_t destination = platform::inet_addr(narrow.c_str());
    address = FromCodePage(narrow);
    // Only "no address" stops the probe here; a destination no single host
    // answers goes to the echo routine, whose status says so.
    if (platform::RefusalOf(destination) == platform::AddressRefusal::NotAnAddress) return kNoRequestSent;

    const HandleCloser handle{platform::IcmpCreateFile()};
    if (handle.get() == nullptr) return kNoRequestSent;

    EchoReplyArea area = ToArea(reply);
    const std::uint32_t replies = platform::IcmpSendEcho(handle.get(), destination, kPayload, kRequestSize, nullptr,
                                                         &area, kReplySize, kTimeoutMs);
    FromArea(area, reply);
    // No reply, yet Status 0: the routine failed before it wrote a record
    // (the area still holds the caller's zeros) and named no reason there.
    // Reporting it as "Success!" would be false; General Failure is the
    // status for a failure with no words of its own, as the Windows layer
    // gives for a system error that is no IP status.
    if (replies == 0 && reply.Status == platform::ip_status::kSuccess) {
        reply.Status = platform::ip_status::kGeneralFailure;
    }
    return reply.Status;
}

}  // namespace Module1
