// SPDX-License-Identifier: MIT
// Pings through the echo probe and the Windows platform layer alone, without
// the process-wide library search setting that quorvale.exe makes at start:
// what the layer's own bindings load is then all that keeps a planted DLL
// out (as on a Windows 7 that lacks the setting).
//
//   layer_pinger ADDRESS    prints the status text of one probe
//
// Exit code 0 when the probe ran; 1 when sockets could not be started; 3
// when a routine could not be bound (the fault is printed).
#include <windows.h>

#include <cstdio>
#include <string>

#include "echo_probe/module1.h"
#include "platform/windows/routine_binding.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: layer_pinger ADDRESS\n");
        return 2;
    }
    if (!Module1::StartSockets()) {
        std::printf("sockets not started\n");
        return 1;
    }
    std::u16string address(argv[1], argv[1] + std::wstring(argv[1]).size());
    Module1::EchoReply reply{};
    std::u16string status;
    try {
        status = Module1::StatusText(Module1::PingAddress(address, reply));
    } catch (const platform::windows::RoutineBindingFault& fault) {
        std::printf("fault: %s\n", fault.what());
        return 3;
    }
    Module1::StopSockets();
    for (const char16_t unit : status) std::printf("%lc", static_cast<wint_t>(unit));
    std::printf("\n");
    return 0;
}
