// SPDX-License-Identifier: MIT
// A toolkit plug-in of the kind a local user could plant beside a program
// (through qt.conf, or a plug-in folder next to the binary) to run code
// inside it. When the toolkit loads it, it writes what the code could do
// to the file named by QUORVALE_PROBE_REPORT: each thread's capability
// sets, and what socket(AF_PACKET, ...) gave.
#include <QGenericPlugin>
#include <QObject>
#include <QString>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void WriteThreadCapabilities(std::ofstream& report) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("Cap")) report << "thread " << task.path().filename().string() << ' ' << line << '\n';
        }
    }
}

void WritePacketSocketOutcome(std::ofstream& report) {
    const int fd = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
    if (fd >= 0) {
        report << "packet_socket opened\n";
        close(fd);
    } else {
        report << "packet_socket " << std::strerror(errno) << '\n';
    }
}

void Report() {
    const char* path = std::getenv("QUORVALE_PROBE_REPORT");
    if (path == nullptr) return;
    std::ofstream report(path);
    WriteThreadCapabilities(report);
    WritePacketSocketOutcome(report);
    report << "done\n";
}

}  // namespace

class CapabilityProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "capability_probe_plugin.json")

public:
    QObject* create(const QString&, const QString&) override {
        Report();
        return nullptr;
    }
};

#include "capability_probe_plugin.moc"
