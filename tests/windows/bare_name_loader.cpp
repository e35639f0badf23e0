// SPDX-License-Identifier: MIT
// The planting test's control: loads the libraries quorvale.exe binds,
// those they depend on and comctl32.dll, which it imports, by bare name, the
// unsafe way, with no search policy and no manifest of its own. Run from the planted folder, it shows that the planted
// copies are found and run there, so a test that sees none of them under quorvale.exe has shown something.
//
//   bare_name_loader    one line per library: NAME and the file it came
//                       from, or NAME and "not loaded"
//
// Exit code 0.
#include <windows.h>

#include <array>
#include <cstdio>

int main() {
    for (const wchar_t* library : {L"wsock32.dll", L"icmp.dll", L"iphlpapi.dll", L"mswsock.dll", L"comctl32.dll"}) {
        const HMODULE module = LoadLibraryW(library);
        std::array<wchar_t, MAX_PATH> path{};
        if (module == nullptr || GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size())) == 0) {
            std::printf("%ls not loaded (error %lu)\n", library, GetLastError());
        } else {
            std::printf("%ls %ls\n", library, path.data());
        }
    }
    return 0;
}
