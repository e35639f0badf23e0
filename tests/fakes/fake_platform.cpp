// SPDX-License-Identifier: MIT
#include "tests/fakes/fake_platform.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "platform/linux/reply_details.h"

namespace platform {
// Takes the place of the platform routines at link time: a routine logs its name, runs the test's
// hook, notes its arguments and gives the result the script asks for. One global script and one
// global record serve all the routines, so Reset has to run between tests. Only inet_addr passes
// its work on to the system. A handle is a pointer to one of these endpoints, which are owned here
// and not by the caller.
struct IcmpEndpoint {
    int serial = 0;
};
}  // namespace platform

namespace fake_platform {
namespace {

Script g_script;
Record g_record;
// Closing a handle does not free its endpoint, so addresses stay distinct until Reset. Holding
// pointers keeps the endpoints in place when the vector grows.
std::vector<std::unique_ptr<platform::IcmpEndpoint>> g_endpoints;

// The name is logged before the hook runs, so a routine that throws still appears in the call
// list.
void Enter(const std::string& routine) {
    g_record.calls.push_back(routine);
    if (g_script.before) g_script.before(routine);
}

}  // namespace

Script& script() { return g_script; }
Record& record() { return g_record; }

// Assigns in place, so references from script() and record() stay valid, but handles opened
// earlier are left dangling.
void Reset() {
    g_script = Script{};
    g_record = Record{};
    g_endpoints.clear();
}

}  // namespace fake_platform

namespace platform {

using namespace fake_platform;

int WSAStartup(std::uint16_t versionRequested, WSAData& data) {
    Enter("WSAStartup");
    g_record.startupVersions.push_back(versionRequested);
    // Has to look before the fill below overwrites the caller's bytes. The flag is never set back
    // to true here, so one bad record shows until Reset.
    if (std::any_of(data.begin(), data.end(), [](std::uint8_t b) { return b != 0; })) {
        g_record.startupRecordsWereZero = false;
    }
    data.fill(0xEE);  // the caller must not depend on what is written here
    if (g_script.startupResult == 0) ++g_record.openStartups;
    return g_script.startupResult;
}

int WSACleanup() {
    Enter("WSACleanup");
    --g_record.openStartups;
    return 0;
}

std::uint32_t inet_addr(const char* text) {
    Enter("inet_addr");
    g_record.inetAddrTexts.emplace_back(text);
    // The leading colons pick the system's function; without them this would call itself.
    return ::inet_addr(text);
}

IcmpHandle IcmpCreateFile() {
    Enter("IcmpCreateFile");
    if (g_script.createFails) return nullptr;
    g_endpoints.push_back(std::make_unique<IcmpEndpoint>());
    // Read after the push, so the first serial is 1.
    g_endpoints.back()->serial = static_cast<int>(g_endpoints.size());
    g_record.handlesOpened.push_back(g_endpoints.back().get());
    return g_endpoints.back().get();
}

std::uint32_t IcmpSendEcho(IcmpHandle handle, std::uint32_t destination, const void* requestData,
                           std::uint16_t requestSize, const IpOptionInformation* requestOptions, void* replyBuffer,
                           std::uint32_t replySize, std::uint32_t timeoutMs) {
    Enter("IcmpSendEcho");
    SendEchoCall call;
    call.handle = handle;
    call.destination = destination;
    const auto* request = static_cast<const std::uint8_t*>(requestData);
    call.requestData.assign(request, request + requestSize);
    call.requestSize = requestSize;
    call.optionsWereNull = requestOptions == nullptr;
    auto* area = static_cast<std::uint8_t*>(replyBuffer);
    // Copied before anything is written below, so the record shows the area as the caller passed
    // it.
    call.replyAreaOnEntry.assign(area, area + replySize);
    call.replySize = replySize;
    call.timeoutMs = timeoutMs;
    g_record.sendEchoCalls.push_back(call);

    if (g_script.writeNothing) return 0;
    const std::span<std::uint8_t> areaBytes(area, replySize);
    // The further fields as Linux's layer lays them out; the probe copies
    // them through unread on every system.
    ReplyDetails details;
    // Data is echoed for status 0 only; otherwise DataSize keeps its default.
    if (g_script.replyStatus == 0 && g_script.echoRequestData) {
        details.DataSize = static_cast<std::uint16_t>(EncodeReplyData(call.requestData, areaBytes));
    }
    EncodeReplyRecord(
        {g_script.replyAddress, g_script.replyStatus, g_script.replyRoundTrip, EncodeReplyDetails(details)}, areaBytes);
    // The result is a count of replies, so a nonzero status gives 0 even though a record was
    // written.
    return g_script.replyStatus == 0 ? 1 : 0;
}

bool IcmpCloseHandle(IcmpHandle handle) {
    Enter("IcmpCloseHandle");
    g_record.handlesClosed.push_back(handle);
    return true;
}

}  // namespace platform
