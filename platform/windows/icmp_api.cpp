// SPDX-License-Identifier: MIT
// The ICMP echo routines from icmp.dll, each bound at its first call. The
// system writes its own reply record (ICMP_ECHO_REPLY) into the caller's
// area; Address, Status and RoundTripTime sit at the offsets the shared
// layout names, the rest of the system's record falls in the further fields.
// When no reply comes, Windows documents the reason only in GetLastError(),
// so the layer writes that into Status itself (Wine happens to fill the area
// too; Windows need not).
#include "platform/icmp_api.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first: ipexport.h relies on its types.
#include <ipexport.h>

#include <memory>
#include <span>
#include <vector>

#include "byte_order/little_endian.h"
#include "platform/reply_record.h"
#include "platform/windows/no_reply_status.h"
#include "win32_support/routine_binding.h"

namespace platform {

// Our handle wraps the system's, so no cast between handle types is needed.
struct IcmpEndpoint {
    HANDLE system = INVALID_HANDLE_VALUE;
};

namespace {

constexpr wchar_t kLibrary[] = L"icmp.dll";

using IcmpCreateFileRoutine = HANDLE(WINAPI*)();
using IcmpSendEchoRoutine = DWORD(WINAPI*)(HANDLE handle, IPAddr destination, void* requestData, WORD requestSize,
                                           PIP_OPTION_INFORMATION requestOptions, void* replyBuffer, DWORD replySize,
                                           DWORD timeout);
using IcmpCloseHandleRoutine = BOOL(WINAPI*)(HANDLE handle);

// Bound before the first handle is opened (see IcmpCreateFile), so that
// closing a handle never has to bind anything and cannot fail half-way.
IcmpCloseHandleRoutine CloseRoutine() {
    static const auto routine = win32_support::Bind<IcmpCloseHandleRoutine>(kLibrary, "IcmpCloseHandle");
    return routine;
}

void PutStatus(void* replyBuffer, std::uint32_t replySize, std::int32_t status) {
    const std::span<std::uint8_t> area(static_cast<std::uint8_t*>(replyBuffer), replySize);
    byte_order::little_endian::WriteClipped<4>(area, reply_layout::kStatus, static_cast<std::uint32_t>(status));
}

}  // namespace

IcmpHandle IcmpCreateFile() {
    static const auto routine = win32_support::Bind<IcmpCreateFileRoutine>(kLibrary, "IcmpCreateFile");
    // A handle this layer gives out can always be closed: the closing
    // routine is bound first, and a fault in binding it opens nothing. (The
    // probe closes its handle from a destructor, where a fault could only
    // end the program.)
    CloseRoutine();
    auto endpoint = std::make_unique<IcmpEndpoint>();
    // The system gives INVALID_HANDLE_VALUE, not 0, when it opens nothing.
    endpoint->system = routine();
    if (endpoint->system == INVALID_HANDLE_VALUE || endpoint->system == nullptr) return nullptr;
    return endpoint.release();
}

std::uint32_t IcmpSendEcho(IcmpHandle handle, std::uint32_t destination, const void* requestData,
                           std::uint16_t requestSize, const IpOptionInformation* requestOptions, void* replyBuffer,
                           std::uint32_t replySize, std::uint32_t timeoutMs) {
    static const auto routine = win32_support::Bind<IcmpSendEchoRoutine>(kLibrary, "IcmpSendEcho");
    if (handle == nullptr || replyBuffer == nullptr) return 0;

    IP_OPTION_INFORMATION options{};
    if (requestOptions != nullptr) {
        options.Ttl = requestOptions->Ttl;
        options.Tos = requestOptions->Tos;
    }
    // The system's prototype takes the request data as non-const but only
    // reads it; a copy keeps our const promise without a cast.
    const auto* source = static_cast<const std::uint8_t*>(requestData);
    std::vector<std::uint8_t> request(source, source + (source != nullptr ? requestSize : 0));

    SetLastError(ERROR_SUCCESS);
    const DWORD replies = routine(handle->system, destination, request.data(), static_cast<WORD>(request.size()),
                                  requestOptions != nullptr ? &options : nullptr, replyBuffer, replySize, timeoutMs);
    if (replies == 0) PutStatus(replyBuffer, replySize, windows::StatusOfNoReply(GetLastError()));
    return replies;
}

bool IcmpCloseHandle(IcmpHandle handle) {
    const std::unique_ptr<IcmpEndpoint> endpoint(handle);
    if (endpoint == nullptr) return false;
    return CloseRoutine()(endpoint->system) != FALSE;
}

}  // namespace platform
