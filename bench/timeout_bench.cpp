// SPDX-License-Identifier: MIT
// Time-out precision: PingAddress to a host that answers nothing, timed
// from the call to its result, once per repetition; the same wait under a
// flood of foreign ICMP. References: the bare system-call probe waiting
// for the same host (with and without the flood), and the whole process
// of iputils ping waiting one second for it. The program runs in
// the client namespace that bench/run-all makes, and refuses to run in the
// machine's own namespace, where no quiet test host exists.
//
// Environment (set by bench/run-all):
//   QUORVALE_BENCH_QUIET_HOST   the quiet host's address
//   QUORVALE_BENCH_QUIET_NETNS  the quiet host's namespace (the flood comes from there)
//   QUORVALE_BENCH_CLIENT_ADDR  this namespace's address (the flood's target)
//   QUORVALE_BENCH_FLOODER      path of quorvale-flood
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <net/if.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>

#include "bench/bare_probe.h"
#include "echo_probe/module1.h"
#include "platform/icmp_api.h"
#include "platform/ip_status.h"
#include "tests/support/helper_places_override.h"
#include "tests/support/netns.h"

extern char** environ;

namespace {

// The raw rows run the build tree's helper, the one beside its window.
const test_support::ScopedHelperPlaces buildTreesHelper{test_support::kBuildTreesPlaces};

constexpr int kProbes = 21;
constexpr long kFloodRate = 10000;
constexpr std::int64_t kDatagram = 0;
constexpr std::int64_t kRaw = 1;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// True unless this namespace holds nothing but loopback and the veth end
// that bench/run-all names qvbc<pid>: the machine's own namespace has
// other interfaces, and no probe of this program may leave from there.
bool OutsideTestNamespace() {
    struct if_nameindex* interfaces = if_nameindex();
    if (interfaces == nullptr) return true;
    bool foreign = false;
    for (const struct if_nameindex* i = interfaces; i->if_index != 0; ++i) {
        const std::string name = i->if_name;
        if (name != "lo" && name.rfind("qvbc", 0) != 0) foreign = true;
    }
    if_freenameindex(interfaces);
    return foreign;
}

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// This process and its reaped children: on the raw path the probe, and
// its reading of every foreign packet, runs in the helper, a child reaped
// at the end of each probe.
double CpuSeconds() { return CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN); }

// ICMP messages this namespace has received so far (/proc/net/snmp).
long IcmpInMessages() {
    std::ifstream snmp("/proc/net/snmp");
    std::string header;
    std::string values;
    while (std::getline(snmp, header) && std::getline(snmp, values)) {
        if (header.rfind("Icmp:", 0) != 0) continue;
        std::istringstream names(header);
        std::istringstream numbers(values);
        std::string name;
        std::string number;
        while (names >> name && numbers >> number) {
            if (name == "InMsgs") return std::stol(number);
        }
    }
    return 0;
}

pid_t Spawn(const std::vector<std::string>& words, bool quiet) {
    std::vector<char*> argv;
    for (const auto& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int WaitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool UseKind(benchmark::State& state) {
    const bool datagram = state.range(0) == kDatagram;
    if (!test_support::AllowDatagramIcmp(datagram)) {
        state.SkipWithError("cannot write ping_group_range");
        return false;
    }
    state.SetLabel(datagram ? "datagram" : "raw");
    return true;
}

// One probe to the quiet host per iteration; skips unless each timed out.
void ProbeQuietHost(benchmark::State& state) {
    if (!UseKind(state) || !Module1::StartSockets()) return;
    const std::u16string host = [] {
        const std::string text = Env("QUORVALE_BENCH_QUIET_HOST");
        return std::u16string(text.begin(), text.end());
    }();
    double cpu = 0;
    long received = 0;
    for (auto _ : state) {
        std::u16string address = host;
        Module1::EchoReply reply{};
        const long icmpBefore = IcmpInMessages();
        const double cpuBefore = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const std::int32_t status = Module1::PingAddress(address, reply);
        const auto end = std::chrono::steady_clock::now();
        cpu += CpuSeconds() - cpuBefore;
        received += IcmpInMessages() - icmpBefore;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (status != platform::ip_status::kRequestTimedOut) {
            state.SkipWithError(("the quiet host's probe gave status " + std::to_string(status)).c_str());
            break;
        }
    }
    Module1::StopSockets();
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
    state.counters["icmp_in"] = benchmark::Counter(static_cast<double>(received), benchmark::Counter::kAvgIterations);
}

void BM_QuietHost(benchmark::State& state) { ProbeQuietHost(state); }

// What the machine allows: the bare system-call probe waiting out the
// same 1000 ms for the same host, with the same counters.
void BareProbeQuietHost(benchmark::State& state) {
    if (!UseKind(state)) return;
    in_addr host{};
    inet_pton(AF_INET, Env("QUORVALE_BENCH_QUIET_HOST").c_str(), &host);
    const auto kind = state.range(0) == kDatagram ? bench::SocketKind::Datagram : bench::SocketKind::Raw;
    std::uint16_t sequence = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const bench::BareOutcome outcome = bench::BareProbe(kind, host.s_addr, ++sequence, 1000);
        const auto end = std::chrono::steady_clock::now();
        cpu += CpuSeconds() - cpuBefore;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (outcome.answered || outcome.error != 0) {
            state.SkipWithError("the bare probe to the quiet host did not time out");
            break;
        }
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}

void BM_BareQuietHost(benchmark::State& state) { BareProbeQuietHost(state); }

// The flooder runs in the quiet host's namespace for the length of one
// repetition, started before and stopped after the timed probe. Google
// Benchmark's set-up and tear-down hooks are plain functions, so its PID
// has to live here between them.
pid_t floodPid = -1;

void StartFlood(const benchmark::State&) {
    floodPid = Spawn({"ip", "netns", "exec", Env("QUORVALE_BENCH_QUIET_NETNS"), Env("QUORVALE_BENCH_FLOODER"),
                      Env("QUORVALE_BENCH_CLIENT_ADDR"), std::to_string(kFloodRate), "30"},
                     true);
    // Let the flood reach its rate before the probe starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

void StopFlood(const benchmark::State&) {
    if (floodPid <= 0) return;
    kill(floodPid, SIGTERM);
    WaitExit(floodPid);
    floodPid = -1;
}

bool FloodRunning(benchmark::State& state) {
    if (floodPid > 0) return true;
    state.SkipWithError("the flooder did not start");
    return false;
}

void BM_QuietHostFlooded(benchmark::State& state) {
    if (FloodRunning(state)) ProbeQuietHost(state);
}

void BM_BareQuietHostFlooded(benchmark::State& state) {
    if (FloodRunning(state)) BareProbeQuietHost(state);
}

// The reference: the whole iputils ping process, which exits 1 when no
// reply came.
void BM_PingToolQuietHost(benchmark::State& state) {
    const std::string host = Env("QUORVALE_BENCH_QUIET_HOST");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = Spawn({"ping", "-n", "-c1", "-W1", "-s5", host}, true);
        const int exitCode = pid > 0 ? WaitExit(pid) : -1;
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (exitCode != 1) {
            state.SkipWithError(("ping exited with " + std::to_string(exitCode) + ", not 1 (no reply)").c_str());
            break;
        }
    }
}

double Max(const std::vector<double>& values) {
    double best = values.empty() ? 0 : values.front();
    for (const double v : values) best = v > best ? v : best;
    return best;
}

double Min(const std::vector<double>& values) {
    double best = values.empty() ? 0 : values.front();
    for (const double v : values) best = v < best ? v : best;
    return best;
}

template <typename B>
B* OneProbePerRepetition(B* benchmark) {
    return benchmark->Iterations(1)
        ->Repetitions(kProbes)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("max", Max)
        ->ComputeStatistics("min", Min);
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::string why = test_support::WhyNoNamespaces(); !why.empty()) {
        std::fprintf(stderr, "timeout_bench: skipped: %s\n", why.c_str());
        return 77;
    }
    if (OutsideTestNamespace() || Env("QUORVALE_BENCH_QUIET_HOST").empty()) {
        std::fprintf(stderr, "timeout_bench: run it through bench/run-all, which makes the test namespaces\n");
        return 2;
    }
    OneProbePerRepetition(benchmark::RegisterBenchmark("BM_QuietHost", BM_QuietHost))
        ->ArgName("kind")
        ->Arg(kDatagram)
        ->Arg(kRaw);
    OneProbePerRepetition(benchmark::RegisterBenchmark("BM_BareQuietHost", BM_BareQuietHost))
        ->ArgName("kind")
        ->Arg(kDatagram)
        ->Arg(kRaw);
    OneProbePerRepetition(benchmark::RegisterBenchmark("BM_PingToolQuietHost", BM_PingToolQuietHost));
    OneProbePerRepetition(benchmark::RegisterBenchmark("BM_QuietHostFlooded", BM_QuietHostFlooded))
        ->ArgName("kind")
        ->Arg(kDatagram)
        ->Arg(kRaw)
        ->Setup(StartFlood)
        ->Teardown(StopFlood);
    OneProbePerRepetition(benchmark::RegisterBenchmark("BM_BareQuietHostFlooded", BM_BareQuietHostFlooded))
        ->ArgName("kind")
        ->Arg(kRaw)
        ->Setup(StartFlood)
        ->Teardown(StopFlood);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
