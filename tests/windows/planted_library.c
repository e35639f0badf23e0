/* SPDX-License-Identifier: MIT */
/* A stand-in for a DLL that an attacker plants beside the program or in the
 * current folder. The planting test copies it under the names of the
 * libraries the program binds and those they depend on (wsock32.dll,
 * icmp.dll, iphlpapi.dll, mswsock.dll), and of the one library it imports
 * that is not a KnownDLL (comctl32.dll). When any process loads it, DllMain
 * appends a line naming the copy and the program to the file that
 * QUORVALE_PLANTED_LOG names; nothing is written when that variable is
 * unset. Its routines are those the real libraries' importers bind, so that
 * a load goes through; each one fails, so that a program that reached one
 * cannot report "Success!". The binding test builds its test system
 * libraries from it too, with a list of forwarded exports each, so that
 * every load of theirs is logged with the folder it came from. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

enum { kPathRoom = 1024 };

static void AppendUtf8(HANDLE file, const wchar_t* text) {
    char bytes[4 * kPathRoom];
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, (int)sizeof bytes, NULL, NULL);
    DWORD written = 0;
    if (size > 1) WriteFile(file, bytes, (DWORD)(size - 1), &written, NULL);
}

static HINSTANCE self;

/* Appends "LIBRARY EVENT PROGRAM". */
static void Record(const wchar_t* event) {
    wchar_t log[kPathRoom], library[kPathRoom], program[kPathRoom];
    const DWORD logLength = GetEnvironmentVariableW(L"QUORVALE_PLANTED_LOG", log, kPathRoom);
    if (logLength == 0 || logLength >= kPathRoom) return;
    if (GetModuleFileNameW(self, library, kPathRoom) == 0) lstrcpyW(library, L"?");
    if (GetModuleFileNameW(NULL, program, kPathRoom) == 0) lstrcpyW(program, L"?");
    const HANDLE file =
        CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    AppendUtf8(file, library);
    AppendUtf8(file, event);
    AppendUtf8(file, program);
    AppendUtf8(file, L"\r\n");
    CloseHandle(file);
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        self = module;
        Record(L" loaded by ");
    }
    return TRUE;
}

/* icmp.dll, and iphlpapi.dll, to which Windows' and Wine's icmp.dll forward.
 * Built with QUORVALE_PLANTED_WITHOUT_ICMP_CLOSE it stands in for a system
 * icmp.dll that lacks IcmpCloseHandle: its IcmpCreateFile then opens a real
 * handle and records that it did, so a test sees a handle that nothing can
 * close. */
#ifdef QUORVALE_PLANTED_WITHOUT_ICMP_CLOSE
__declspec(dllexport) HANDLE WINAPI IcmpCreateFile(void) {
    Record(L" opened a handle for ");
    return CreateEventW(NULL, TRUE, FALSE, NULL);
}
#else
__declspec(dllexport) HANDLE WINAPI IcmpCreateFile(void) { return INVALID_HANDLE_VALUE; }
#endif

__declspec(dllexport) DWORD WINAPI
    IcmpSendEcho(HANDLE handle, ULONG destination, LPVOID requestData, WORD requestSize, LPVOID requestOptions,
                 LPVOID replyBuffer, DWORD replySize, DWORD timeout) {
    (void)handle, (void)destination, (void)requestData, (void)requestSize;
    (void)requestOptions, (void)replyBuffer, (void)replySize, (void)timeout;
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
}

#ifndef QUORVALE_PLANTED_WITHOUT_ICMP_CLOSE
__declspec(dllexport) BOOL WINAPI IcmpCloseHandle(HANDLE handle) {
    (void)handle;
    return FALSE;
}
#endif

/* wsock32.dll. */
__declspec(dllexport) int WINAPI WSAStartup(WORD versionRequested, LPVOID data) {
    (void)versionRequested, (void)data;
    return 10091; /* WSASYSNOTREADY */
}

__declspec(dllexport) int WINAPI WSACleanup(void) { return -1; }

__declspec(dllexport) unsigned long WINAPI inet_addr(const char* text) {
    (void)text;
    return 0xFFFFFFFFul;
}

/* iphlpapi.dll, as wsock32.dll imports it. */
#define FAILING_ROUTINE_1(name)                         \
    __declspec(dllexport) DWORD WINAPI name(LPVOID a) { \
        (void)a;                                        \
        return ERROR_NOT_SUPPORTED;                     \
    }
#define FAILING_ROUTINE_3(name)                                           \
    __declspec(dllexport) DWORD WINAPI name(LPVOID a, LPVOID b, BOOL c) { \
        (void)a, (void)b, (void)c;                                        \
        return ERROR_NOT_SUPPORTED;                                       \
    }
FAILING_ROUTINE_1(GetIfEntry)
FAILING_ROUTINE_3(GetIfTable)
FAILING_ROUTINE_3(GetIpAddrTable)
FAILING_ROUTINE_3(GetIpForwardTable)
FAILING_ROUTINE_3(GetIpNetTable)
FAILING_ROUTINE_1(GetIpStatistics)
FAILING_ROUTINE_1(GetNumberOfInterfaces)
FAILING_ROUTINE_1(GetTcpStatistics)
FAILING_ROUTINE_3(GetTcpTable)
FAILING_ROUTINE_1(GetUdpStatistics)

/* The end of the forward chains the binding test's system libraries make
 * (quorvale-forwarder.def, quorvale-hop-middle.def). */
__declspec(dllexport) DWORD WINAPI HopEnd(void) { return ERROR_NOT_SUPPORTED; }

/* comctl32.dll, as quorvale.exe imports it. */
__declspec(dllexport) BOOL WINAPI InitCommonControlsEx(LPVOID controls) {
    (void)controls;
    return FALSE;
}

/* mswsock.dll, to which wsock32.dll forwards. */
__declspec(dllexport) BOOL WINAPI TransmitFile(UINT_PTR socket, HANDLE file, DWORD bytes, DWORD perSend,
                                               LPVOID overlapped, LPVOID buffers, DWORD flags) {
    (void)socket, (void)file, (void)bytes, (void)perSend, (void)overlapped, (void)buffers, (void)flags;
    return FALSE;
}

__declspec(dllexport) BOOL WINAPI AcceptEx(UINT_PTR listening, UINT_PTR accepted, LPVOID buffer, DWORD dataLength,
                                           DWORD localLength, DWORD remoteLength, LPDWORD received, LPVOID overlapped) {
    (void)listening, (void)accepted, (void)buffer, (void)dataLength;
    (void)localLength, (void)remoteLength, (void)received, (void)overlapped;
    return FALSE;
}

__declspec(dllexport) void WINAPI
    GetAcceptExSockaddrs(LPVOID buffer, DWORD dataLength, DWORD localLength, DWORD remoteLength, LPVOID* local,
                         LPINT localSize, LPVOID* remote, LPINT remoteSize) {
    (void)buffer, (void)dataLength, (void)localLength, (void)remoteLength;
    if (local != NULL) *local = NULL;
    if (localSize != NULL) *localSize = 0;
    if (remote != NULL) *remote = NULL;
    if (remoteSize != NULL) *remoteSize = 0;
}
