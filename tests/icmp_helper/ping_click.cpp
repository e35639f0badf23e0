// SPDX-License-Identifier: MIT
// A window's Ping click without the window: runs the Ping command, as the
// window's button does, on the address given, a given number of times, and
// prints each report on a line of its own (its CR LF breaks as " | ").
// It finds and starts the helper exactly as the window would from the
// same folder.
//   ping_click ADDRESS [CLICKS]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ping_command/ping_command.h"

namespace {

std::vector<std::u16string> Octets(const std::string& address) {
    std::vector<std::u16string> octets(4);
    std::size_t box = 0;
    for (const char c : address) {
        if (c == '.' && box < 3) {
            ++box;
        } else {
            octets[box] += static_cast<char16_t>(static_cast<unsigned char>(c));
        }
    }
    return octets;
}

std::string OneLine(const std::u16string& caption) {
    std::string line;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'\r' && i + 1 < caption.size() && caption[i + 1] == u'\n') {
            line += " | ";
            ++i;
        } else {
            line += static_cast<char>(caption[i] < 0x80 ? caption[i] : u'?');
        }
    }
    return line;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: ping_click ADDRESS [CLICKS]\n", stderr);
        return 2;
    }
    const std::vector<std::u16string> octets = Octets(argv[1]);
    const int clicks = argc == 3 ? std::atoi(argv[2]) : 1;
    for (int click = 0; click < clicks && click < 10; ++click) {
        PingCommand::Run([&](PingCommand::OctetBox box) { return octets[static_cast<std::size_t>(box)]; },
                         [](const std::u16string& caption) { std::printf("%s\n", OneLine(caption).c_str()); });
    }
    return 0;
}
