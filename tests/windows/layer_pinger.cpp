// SPDX-License-Identifier: MIT
// Pings 127.0.0.1 through the Windows platform layer alone, without the
// process-wide library search setting that quorvale.exe makes at start:
// what the layer's own bindings load is then all that keeps a planted DLL
// out (as on a Windows 7 that lacks the setting).
//
//   layer_pinger probe    the echo probe as a click runs it: sockets
//                         start-up first, then PingAddress
//   layer_pinger icmp     the ICMP echo routines alone, with nothing
//                         loaded before them (under Wine, WSOCK32.DLL
//                         brings IPHLPAPI.DLL from the system folder, which
//                         would hide where icmp.dll's forwards lead)
//
// Prints the status text. Exit code 0 when the probe ran; 1 when sockets or
// a handle could not be had; 3 when a routine could not be bound (the fault
// is printed).
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "echo_probe/module1.h"
#include "platform/icmp_api.h"
#include "platform/reply_record.h"
#include "win32_support/routine_binding.h"

namespace {

constexpr std::uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network order

void Print(const std::u16string& text) {
    for (const char16_t unit : text) std::printf("%lc", static_cast<wint_t>(unit));
    std::printf("\n");
}

int ProbeAsAClick() {
    if (!Module1::StartSockets()) {
        std::printf("sockets not started\n");
        return 1;
    }
    std::u16string address = u"127.0.0.1";
    Module1::EchoReply reply{};
    const std::int32_t status = Module1::PingAddress(address, reply);
    Module1::StopSockets();
    Print(Module1::StatusText(status));
    return 0;
}

int IcmpRoutinesAlone() {
    platform::IcmpHandle handle = platform::IcmpCreateFile();
    if (handle == nullptr) {
        std::printf("no handle\n");
        return 1;
    }
    std::array<std::uint8_t, 284> area{};
    const std::uint32_t replies = platform::IcmpSendEcho(handle, kLoopback, Module1::kPayload, Module1::kRequestSize,
                                                         nullptr, area.data(), Module1::kReplySize, 1000);
    platform::IcmpCloseHandle(handle);
    const std::int32_t status = platform::DecodeReplyRecord(area).Status;
    Print(Module1::StatusText(replies == 0 && status == 0 ? -1 : status));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool probe = argc == 2 && std::strcmp(argv[1], "probe") == 0;
    const bool icmp = argc == 2 && std::strcmp(argv[1], "icmp") == 0;
    if (!probe && !icmp) {
        std::fprintf(stderr, "usage: layer_pinger probe|icmp\n");
        return 2;
    }
    try {
        return probe ? ProbeAsAClick() : IcmpRoutinesAlone();
    } catch (const win32_support::RoutineBindingFault& fault) {
        std::printf("fault: %s\n", fault.what());
        return 3;
    }
}
