// SPDX-License-Identifier: MIT
// A scriptable stand-in for the platform layer's six routines, linked into
// tests in place of the real one. It records every call in order and lets a
// test decide what each routine gives, including throwing from it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/icmp_api.h"
#include "platform/winsock.h"

namespace fake_platform {

struct SendEchoCall {
    platform::IcmpHandle handle = nullptr;
    std::uint32_t destination = 0;
    std::vector<std::uint8_t> requestData;  // requestSize bytes as passed
    std::uint16_t requestSize = 0;
    bool optionsWereNull = false;
    std::vector<std::uint8_t> replyAreaOnEntry;  // replySize bytes as passed
    std::uint32_t replySize = 0;
    std::uint32_t timeoutMs = 0;
};

struct Script {
    int startupResult = 0;         // what WSAStartup gives
    bool createFails = false;      // IcmpCreateFile gives nullptr
    std::int32_t replyStatus = 0;  // what IcmpSendEcho writes...
    std::int32_t replyRoundTrip = 0;
    std::uint32_t replyAddress = 0x0101A8C0;  // 192.168.1.1 in network order
    bool echoRequestData = true;              // ...and whether it echoes the data
    bool writeNothing = false;                // leave the area untouched, give 0
    // Runs inside the named routine before it does anything else; may throw.
    std::function<void(const std::string& routine)> before;
};

struct Record {
    std::vector<std::string> calls;  // routine names in call order
    std::vector<std::uint16_t> startupVersions;
    bool startupRecordsWereZero = true;      // every record WSAStartup got was all zeros
    std::vector<std::string> inetAddrTexts;  // the bytes each inet_addr got
    std::vector<SendEchoCall> sendEchoCalls;
    std::vector<platform::IcmpHandle> handlesOpened;
    std::vector<platform::IcmpHandle> handlesClosed;
    int openStartups = 0;  // WSAStartup successes less WSACleanups
};

// The script and record of the current test; Reset() restores defaults.
Script& script();
Record& record();
void Reset();

}  // namespace fake_platform
