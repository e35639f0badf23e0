// SPDX-License-Identifier: MIT
// Start-up and memory under X: from just before the program is exec'd to
// the MapNotify of its top-level window (Qt maps the window from its event
// loop, so the window is then shown and taking input), and the peak
// resident memory and the CPU time of the process once it has drawn
// itself. Measured for the quorvale program and, as the reference, a bare
// Qt Widgets window with the same controls; and, for what the window icon
// costs, the same program without an icon. Each child starts in a fresh
// network namespace of its own, so it could reach no host even if
// something clicked.
//
// Needs DISPLAY and QUORVALE_BENCH_DISPLAY_TOKEN (bench/run-all starts a
// private Xvfb and marks it).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kMapDeadline = std::chrono::seconds(10);
constexpr auto kSettle = std::chrono::milliseconds(300);
constexpr int kRepetitions = 20;

struct Display {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t wmPid = 0;
    xcb_atom_t token = 0;
};

xcb_atom_t InternAtom(xcb_connection_t* connection, const std::string& name) {
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t value = atom == nullptr ? xcb_atom_t{XCB_ATOM_NONE} : atom->atom;
    std::free(atom);
    return value;
}

std::optional<Display> OpenDisplay() {
    Display display;
    int screenNumber = 0;
    display.connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(display.connection) != 0) return std::nullopt;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(display.connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    display.root = screens.data->root;
    // Every top-level window mapped on this display is reported to us.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(display.connection, display.root, XCB_CW_EVENT_MASK, &mask);
    display.wmPid = InternAtom(display.connection, "_NET_WM_PID");
    display.token = InternAtom(display.connection, "QUORVALE_BENCH_TOKEN");
    if (display.wmPid == XCB_ATOM_NONE || display.token == XCB_ATOM_NONE) return std::nullopt;
    xcb_flush(display.connection);
    return display;
}

std::optional<std::uint32_t> WindowPid(const Display& display, xcb_window_t window) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        display.connection, xcb_get_property(display.connection, 0, window, display.wmPid, XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    std::optional<std::uint32_t> pid;
    if (reply != nullptr && xcb_get_property_value_length(reply) == 4) {
        std::uint32_t value = 0;
        std::memcpy(&value, xcb_get_property_value(reply), sizeof value);
        pid = value;
    }
    std::free(reply);
    return pid;
}

// True while the X server is still the one bench/run-all started: its root
// window carries the run's token. Another X server that took over the
// socket file would get this run's windows otherwise.
bool DisplayIsOurs(const Display& display, const std::string& token) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        display.connection,
        xcb_get_property(display.connection, 0, display.root, display.token, XCB_ATOM_STRING, 0, 64), nullptr);
    bool ours = false;
    if (reply != nullptr) {
        const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply));
        ours = std::string(static_cast<const char*>(xcb_get_property_value(reply)), length) == token;
    }
    std::free(reply);
    return ours;
}

void DrainEvents(const Display& display) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(display.connection)) std::free(event);
}

// Waits for a top-level window of `pid` to be mapped; gives when it was.
std::optional<Clock::time_point> AwaitMap(const Display& display, pid_t pid) {
    const auto deadline = Clock::now() + kMapDeadline;
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(display.connection)) {
            const auto seen = Clock::now();
            bool ours = false;
            if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
                xcb_map_notify_event_t map{};
                std::memcpy(&map, event, sizeof map);
                ours = map.override_redirect == 0 && WindowPid(display, map.window) == static_cast<std::uint32_t>(pid);
            }
            std::free(event);
            if (ours) return seen;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || xcb_connection_has_error(display.connection) != 0) return std::nullopt;
        pollfd waiting{xcb_get_file_descriptor(display.connection), POLLIN, 0};
        poll(&waiting, 1, static_cast<int>(left));
    }
}

pid_t StartInOwnNamespace(const std::string& program) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (unshare(CLONE_NEWNET) != 0) _exit(126);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

struct ChildUsage {
    long peakKilobytes = -1;
    // User and system CPU time, which a loaded machine stretches far less
    // than the time to the window being mapped.
    double cpuMilliseconds = 0;
};

double Milliseconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
}

// Stops the child and gives what it used.
ChildUsage StopAndMeasure(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return {};
    return {usage.ru_maxrss, Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime)};
}

// One X connection, opened in main, serves every run.
void BM_StartUntilMapped(benchmark::State& state, const Display* display, std::string program) {
    double peakKilobytes = 0;
    double cpuMilliseconds = 0;
    const char* token = std::getenv("QUORVALE_BENCH_DISPLAY_TOKEN");
    for (auto _ : state) {
        if (token == nullptr || !DisplayIsOurs(*display, token)) {
            state.SkipWithError("the X display is not this run's (no QUORVALE_BENCH_DISPLAY_TOKEN on its root)");
            break;
        }
        DrainEvents(*display);
        const auto start = Clock::now();
        const pid_t pid = StartInOwnNamespace(program);
        if (pid < 0) {
            state.SkipWithError("fork failed");
            break;
        }
        const std::optional<Clock::time_point> mapped = AwaitMap(*display, pid);
        if (mapped) std::this_thread::sleep_for(kSettle);  // let it draw, so the memory is what it shows with
        const ChildUsage used = StopAndMeasure(pid);
        if (!mapped) {
            state.SkipWithError((program + ": no window mapped within 10 s").c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(*mapped - start).count());
        peakKilobytes += static_cast<double>(used.peakKilobytes);
        cpuMilliseconds += used.cpuMilliseconds;
    }
    state.counters["peak_rss_kb"] = benchmark::Counter(peakKilobytes, benchmark::Counter::kAvgIterations);
    state.counters["cpu_ms"] = benchmark::Counter(cpuMilliseconds, benchmark::Counter::kAvgIterations);
}

void Register(const char* name, const Display* display, const std::string& program) {
    benchmark::RegisterBenchmark(name, BM_StartUntilMapped, display, program)
        ->Iterations(1)
        ->Repetitions(kRepetitions)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    if (geteuid() != 0) {
        std::fprintf(stderr, "startup_bench: skipped: needs root to start each program in its own network namespace\n");
        return 77;
    }
    std::optional<Display> opened = OpenDisplay();
    if (!opened) {
        std::fprintf(stderr, "startup_bench: skipped: no X display (DISPLAY=%s); bench/run-all starts Xvfb\n",
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return 77;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    Register("BM_StartQuorvale", &*opened, QUORVALE_BENCH_PROGRAM);
    Register("BM_StartBareWindow", &*opened, QUORVALE_BENCH_BARE_WINDOW);
    Register("BM_StartQuorvaleWithoutIcon", &*opened, QUORVALE_BENCH_WITHOUT_ICON);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    xcb_disconnect(opened->connection);
    return 0;
}
