// SPDX-License-Identifier: MIT
// Probe on loopback, per call: the bare system-call probe (the reference),
// PingAddress with the real platform layer, and a click on an offscreen
// Form1; then PingAddress in runs of 1, 100 and 10,000 probes to show that
// nothing accumulates. Each benchmark runs once per socket kind, chosen by
// the namespace's ping_group_range. The program moves itself into a
// private network namespace first, so every probe stays on its own
// loopback.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bare_probe.h"
#include "echo_probe/module1.h"
#include "main_window/form1.h"
#include "platform/icmp_api.h"
#include "platform/ip_status.h"
#include "platform/linux/helper/helper_client.h"
#include "platform/linux/reply_details.h"
#include "tests/support/helper_places_override.h"
#include "tests/support/netns.h"

namespace {

// The raw rows run the build tree's helper, the one beside its window.
const test_support::ScopedHelperPlaces buildTreesHelper{test_support::kBuildTreesPlaces};

using bench::SocketKind;

constexpr std::int64_t kDatagram = 0;
constexpr std::int64_t kRaw = 1;

SocketKind KindOf(const benchmark::State& state) {
    return state.range(0) == kDatagram ? SocketKind::Datagram : SocketKind::Raw;
}

// Chooses the socket kind the platform layer can open, as an
// administrator would, through this namespace's ping_group_range.
bool UseKind(benchmark::State& state) {
    if (!test_support::AllowDatagramIcmp(KindOf(state) == SocketKind::Datagram)) {
        state.SkipWithError("cannot write ping_group_range");
        return false;
    }
    state.SetLabel(KindOf(state) == SocketKind::Datagram ? "datagram" : "raw");
    return true;
}

SocketKind SocketKindUsed(const Module1::EchoReply& reply) {
    return platform::DecodeReplyDetails(reply.FurtherReplyFields).Kind;
}

long OpenFileDescriptors() {
    long count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

void BM_BareProbe(benchmark::State& state) {
    if (!UseKind(state)) return;
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    std::uint16_t sequence = 0;
    for (auto _ : state) {
        const bench::BareOutcome outcome = bench::BareProbe(KindOf(state), loopback, ++sequence, 1000);
        if (!outcome.answered) {
            state.SkipWithError(("bare probe got no reply, errno " + std::to_string(outcome.error)).c_str());
            break;
        }
    }
}
BENCHMARK(BM_BareProbe)->ArgName("kind")->Arg(kDatagram)->Arg(kRaw)->UseRealTime();

// One whole probe: handle opened, request sent, answer matched, handle closed.
bool PingLoopbackOnce(benchmark::State& state) {
    std::u16string address = u"127.0.0.1";
    Module1::EchoReply reply{};
    const std::int32_t status = Module1::PingAddress(address, reply);
    if (status != platform::ip_status::kSuccess) {
        state.SkipWithError(("PingAddress gave status " + std::to_string(status)).c_str());
        return false;
    }
    if (SocketKindUsed(reply) != KindOf(state)) {
        state.SkipWithError("the platform layer used the other socket kind");
        return false;
    }
    return true;
}

void BM_PingAddress(benchmark::State& state) {
    if (!UseKind(state) || !Module1::StartSockets()) return;
    for (auto _ : state) {
        if (!PingLoopbackOnce(state)) break;
    }
    Module1::StopSockets();
}
BENCHMARK(BM_PingAddress)->ArgName("kind")->Arg(kDatagram)->Arg(kRaw)->UseRealTime();

// Runs of probes in a row; "per_probe" is the time of one probe within
// the run, and the growth counters show what a 10,000-probe run leaves
// behind (file descriptors, resident memory).
void BM_PingAddressRun(benchmark::State& state) {
    if (!UseKind(state) || !Module1::StartSockets()) return;
    const std::int64_t probes = state.range(1);
    const long fdsBefore = OpenFileDescriptors();
    const long rssBefore = ResidentKilobytes();
    for (auto _ : state) {
        for (std::int64_t i = 0; i < probes; ++i) {
            if (!PingLoopbackOnce(state)) break;
        }
    }
    Module1::StopSockets();
    state.counters["per_probe"] = benchmark::Counter(
        static_cast<double>(probes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["fd_growth"] = static_cast<double>(OpenFileDescriptors() - fdsBefore);
    state.counters["rss_growth_kb"] = static_cast<double>(ResidentKilobytes() - rssBefore);
}
BENCHMARK(BM_PingAddressRun)
    ->ArgNames({"kind", "probes"})
    ->ArgsProduct({{kDatagram, kRaw}, {1, 100, 10000}})
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->UseRealTime();

// Form1's button and label, once its boxes hold the given octets; nullopt,
// with the benchmark marked as failed, where a control is missing.
struct ClickTargets {
    QPushButton* button;
    QLabel* label;
};

std::optional<ClickTargets> PrepareClick(Form1& window, const std::array<QString, 4>& octets, benchmark::State& state) {
    window.show();
    const char* boxes[] = {"Text2", "Text3", "Text4", "Text5"};
    for (std::size_t i = 0; i < octets.size(); ++i) {
        auto* box = window.findChild<QLineEdit*>(boxes[i]);
        if (box == nullptr) {
            state.SkipWithError("Form1 has no octet box of that name");
            return std::nullopt;
        }
        box->setText(octets[i]);
    }
    auto* button = window.findChild<QPushButton*>("Command1");
    auto* label = window.findChild<QLabel*>("Label1");
    if (button == nullptr || label == nullptr) {
        state.SkipWithError("Form1 has no Command1 or Label1");
        return std::nullopt;
    }
    return ClickTargets{button, label};
}

// A click on Command1 of an offscreen Form1 whose boxes hold 127.0.0.1:
// the mouse events' dispatch and Command1_Click with the real layer.
void BM_Click(benchmark::State& state) {
    if (!UseKind(state)) return;
    Form1 window;
    const std::optional<ClickTargets> targets = PrepareClick(window, {"127", "0", "0", "1"}, state);
    if (!targets) return;
    for (auto _ : state) {
        QTest::mouseClick(targets->button, Qt::LeftButton);
    }
    if (!targets->label->text().contains(QStringLiteral("Success!"))) {
        state.SkipWithError(("the last click reported: " + targets->label->text().toStdString()).c_str());
    }
}
BENCHMARK(BM_Click)->ArgName("kind")->Arg(kDatagram)->Arg(kRaw)->UseRealTime();

// A click with a long text in the first box (168.1.1 in the others): the
// probe refuses the address before any request, so this is the cost of
// reading, narrowing and parsing the text and of showing it in the report.
// The time per character should stay flat as the text grows.
void BM_ClickWithLongText(benchmark::State& state) {
    Form1 window;
    const QString longOctet(static_cast<qsizetype>(state.range(0)), QChar('1'));
    const std::optional<ClickTargets> targets = PrepareClick(window, {longOctet, "168", "1", "1"}, state);
    if (!targets) return;
    for (auto _ : state) {
        QTest::mouseClick(targets->button, Qt::LeftButton);
    }
    if (!targets->label->text().contains(QStringLiteral("Unknown Response"))) {
        state.SkipWithError("the long address was not refused");
        return;
    }
    state.counters["per_char"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ClickWithLongText)->ArgName("chars")->RangeMultiplier(32)->Range(1 << 10, 1 << 20)->UseRealTime();

// What the raw path's helper costs, in two parts: starting it and ending
// it again (spawn, exec, its capability and seccomp set-up, the ready
// message; then SIGKILL and reaping), which a helper started per click
// pays on every click; and one request and its answer on a running
// helper, which is all a long-lived helper would cost per click.
void BM_HelperStartStop(benchmark::State& state) {
    const std::string program = QUORVALE_BENCH_HELPER;
    for (auto _ : state) {
        platform::helper::Connection connection;
        if (!platform::helper::Start(program, connection)) {
            state.SkipWithError("the helper did not start");
            break;
        }
        platform::helper::Stop(connection);
    }
}
BENCHMARK(BM_HelperStartStop)->UseRealTime();

void BM_HelperRequest(benchmark::State& state) {
    platform::helper::Connection connection;
    if (!platform::helper::Start(QUORVALE_BENCH_HELPER, connection)) {
        state.SkipWithError("the helper did not start");
        return;
    }
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    const char payload[] = {'h', 'e', 'l', 'l', 'o'};
    std::array<std::uint8_t, 284> area{};
    for (auto _ : state) {
        if (platform::helper::Echo(connection, loopback, payload, sizeof payload, nullptr, area.data(), 280, 1000) !=
            1) {
            state.SkipWithError("the helper's probe got no reply");
            break;
        }
        // The helper spaces probes 2 ms apart; that wait is no part of a
        // click, which has only one probe.
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::microseconds(2100));
        state.ResumeTiming();
    }
    platform::helper::Stop(connection);
}
BENCHMARK(BM_HelperRequest)->UseRealTime();

// What a click costs Qt alone: the same mouse events on a bare push button.
// With `report` set its handler also writes a three-line report into a
// label, as any window showing a probe's outcome must; that is the floor
// a click on Form1 can reach with a probe as fast as the bare one.
void BM_BareButtonClick(benchmark::State& state) {
    const bool report = state.range(0) != 0;
    QWidget window;
    window.resize(269, 78);
    auto* button = new QPushButton(QStringLiteral("Ping"), &window);
    button->setGeometry(8, 8, 57, 17);
    auto* label = new QLabel(&window);
    label->setGeometry(8, 32, 249, 57);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks, label, report] {
        ++clicks;
        if (!report) return;
        label->setText(QStringLiteral("Reply from 127.0.0.1\r\nStatus ") + QStringLiteral("Success!") +
                       QStringLiteral("\r\nTime = ") + QString::number(clicks % 2) + QStringLiteral(" ms"));
    });
    window.show();
    for (auto _ : state) {
        QTest::mouseClick(button, Qt::LeftButton);
    }
    state.SetLabel(report ? "handler sets a report label" : "empty handler");
}
BENCHMARK(BM_BareButtonClick)->ArgName("report")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The namespace must be entered while the process has one thread.
    if (const std::string why = test_support::WhyNoNamespaces(); !why.empty()) {
        std::fprintf(stderr, "probe_bench: skipped: %s\n", why.c_str());
        return 77;
    }
    if (const std::string why = test_support::EnterPrivateNetworkNamespace(); !why.empty()) {
        std::fprintf(stderr, "probe_bench: cannot make a private network namespace: %s\n", why.c_str());
        return 1;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The application object the program's main makes.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
