// SPDX-License-Identifier: MIT
// The real helper's confinement, as root (so that what stops a call is the
// helper's own rules, not a missing privilege): the seccomp filter refuses
// new sockets of any family and every socket option; the raw-socket opener leaves
// no capability effective; the helper waits for a request with no
// capability, no_new_privs and a filter; it refuses a malformed request
// with a defined answer and goes on serving, and the addresses the window
// refuses without sending anything; it spaces probes; it answers under a
// 32 KiB stack limit.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/icmp.h>
#include <linux/if_ether.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "icmp_helper/capabilities.h"
#include "icmp_helper/helper_service.h"
#include "icmp_helper/seccomp_rules.h"
#include "platform/linux/helper/helper_client.h"
#include "platform/linux/helper/helper_protocol.h"
#include "platform/linux/reply_details.h"
#include "tests/support/netns.h"

namespace {

// What each call gave inside the filtered child: 0, or the errno.
struct Outcomes {
    int packetSocketBefore = -1;
    int packetSocket = -1;
    int rawSocket = -1;
    int unixSocket = -1;
    int headerInclusion = -1;
    int clearIcmpFilter = -1;
    int ttl = -1;
    int openFile = -1;
    int passDescriptorBefore = -1;
    int passDescriptor = -1;
};

int ErrnoOf(int result) { return result >= 0 ? 0 : errno; }

int TrySocket(int family, int type, int protocol) {
    const int fd = socket(family, type, protocol);
    const int error = ErrnoOf(fd);
    if (fd >= 0) close(fd);
    return error;
}

// Sends fd over a connection as SCM_RIGHTS, as code that wanted the raw
// socket out of the helper would.
ssize_t PassDescriptor(int connection, int fd) {
    char byte = 0;
    iovec vector{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    return sendmsg(connection, &message, 0);
}

// Runs in a forked child: what the calls give before and after the filter.
Outcomes ProbeFilterInChild() {
    Outcomes outcomes;
    outcomes.packetSocketBefore = TrySocket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
    const int raw = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) return outcomes;
    outcomes.passDescriptorBefore = ErrnoOf(static_cast<int>(PassDescriptor(pair[0], raw)));
    if (raw < 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !icmp_helper::InstallProbeFilter()) return outcomes;
    const int on = 1;
    const int ttl = 7;
    const icmp_filter none{};
    outcomes.packetSocket = TrySocket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
    outcomes.rawSocket = TrySocket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    outcomes.unixSocket = TrySocket(AF_UNIX, SOCK_STREAM, 0);
    outcomes.headerInclusion = ErrnoOf(setsockopt(raw, IPPROTO_IP, IP_HDRINCL, &on, sizeof on));
    outcomes.clearIcmpFilter = ErrnoOf(setsockopt(raw, SOL_RAW, ICMP_FILTER, &none, sizeof none));
    outcomes.ttl = ErrnoOf(setsockopt(raw, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl));
    outcomes.openFile = ErrnoOf(open("/etc/hostname", O_RDONLY | O_CLOEXEC));
    outcomes.passDescriptor = ErrnoOf(static_cast<int>(PassDescriptor(pair[0], raw)));
    return outcomes;
}

TEST(HelperSeccompFilter, RefusesPacketSocketsHeaderInclusionAndFiles) {
    QUORVALE_REQUIRE_PRIVATE_NETNS();
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The filter lets the helper write to standard error only.
        dup2(report[1], STDERR_FILENO);
        const Outcomes outcomes = ProbeFilterInChild();
        const bool written = write(STDERR_FILENO, &outcomes, sizeof outcomes) == sizeof outcomes;
        _exit(written ? 0 : 1);
    }
    close(report[1]);
    Outcomes outcomes;
    const bool read_whole = read(report[0], &outcomes, sizeof outcomes) == sizeof outcomes;
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(read_whole);
    EXPECT_EQ(outcomes.packetSocketBefore, 0) << "root could not open AF_PACKET even without the filter";
    EXPECT_EQ(outcomes.packetSocket, EPERM);
    EXPECT_EQ(outcomes.rawSocket, EPERM);
    EXPECT_EQ(outcomes.unixSocket, EPERM);
    EXPECT_EQ(outcomes.headerInclusion, EPERM);
    EXPECT_EQ(outcomes.clearIcmpFilter, EPERM);
    EXPECT_EQ(outcomes.ttl, EPERM) << "the helper sets no socket option once it serves";
    EXPECT_EQ(outcomes.openFile, EPERM);
    EXPECT_EQ(outcomes.passDescriptorBefore, 0) << "the descriptor could not be passed even without the filter";
    EXPECT_EQ(outcomes.passDescriptor, EPERM);
}

// The capability sets as capget gives them, both 32-bit words of each.
struct CapabilityReading {
    bool read = false;
    std::uint64_t permitted = 0;
    std::uint64_t effective = 0;
};

CapabilityReading ReadOwnCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> sets{};
    CapabilityReading reading;
    reading.read = syscall(SYS_capget, &header, sets.data()) == 0;
    reading.permitted = std::uint64_t{sets[1].permitted} << 32 | sets[0].permitted;
    reading.effective = std::uint64_t{sets[1].effective} << 32 | sets[0].effective;
    return reading;
}

struct OpenerReadings {
    bool narrowed = false;
    bool opened = false;
    CapabilityReading afterOpen;
};

// The opener is checked on its own: the helper's next step clears every
// set anyway, so the helper as a whole would hide a capability the opener
// left effective. Run as root in a forked child, which may give up its
// capabilities without touching the test's.
TEST(HelperCapabilities, RawSocketOpenerLeavesNoCapabilityEffective) {
    QUORVALE_REQUIRE_PRIVATE_NETNS();
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OpenerReadings readings;
        readings.narrowed = icmp_helper::NarrowToNetRaw();
        const platform::Descriptor raw = icmp_helper::OpenRawSocketWithNetRaw();
        readings.afterOpen = ReadOwnCapabilities();
        readings.opened = raw.get() >= 0;
        const bool written = write(report[1], &readings, sizeof readings) == sizeof readings;
        _exit(written ? 0 : 1);
    }
    close(report[1]);
    OpenerReadings readings;
    const bool readWhole = read(report[0], &readings, sizeof readings) == sizeof readings;
    close(report[0]);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(readWhole);
    ASSERT_TRUE(readings.narrowed);
    ASSERT_TRUE(readings.opened) << "root could not open a raw ICMP socket";
    ASSERT_TRUE(readings.afterOpen.read);
    EXPECT_EQ(readings.afterOpen.effective, 0u) << "a capability stayed effective after the socket was opened";
    // Still permitted: this is the moment before the helper drops every set.
    EXPECT_EQ(readings.afterOpen.permitted, std::uint64_t{1} << CAP_NET_RAW);
}

std::map<std::string, std::string> StatusFields(pid_t pid) {
    std::map<std::string, std::string> fields;
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::size_t value = line.find_first_not_of(" \t", colon + 1);
        fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    return fields;
}

class RealHelper : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test_support::WhyNoNamespaces().empty()) return;
        namespaceError_ = test_support::EnterPrivateNetworkNamespace();
        if (namespaceError_.empty() && !test_support::AllowDatagramIcmp(false)) namespaceError_ = "ping_group_range";
    }
    void SetUp() override {
        QUORVALE_REQUIRE_PRIVATE_NETNS();
        ASSERT_EQ(namespaceError_, "");
        program_ = QUORVALE_BUILD_TREE_HELPER;
        ASSERT_TRUE(platform::helper::Start(program_, connection_));
    }
    void TearDown() override { platform::helper::Stop(connection_); }

    std::uint32_t Loopback() const { return ::inet_addr("127.0.0.1"); }

    std::vector<std::uint8_t> Exchange(const std::vector<std::uint8_t>& request) {
        EXPECT_EQ(send(connection_.fd.get(), request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        std::vector<std::uint8_t> answer(platform::helper_protocol::kMaxAnswerSize);
        const ssize_t received = recv(connection_.fd.get(), answer.data(), answer.size(), 0);
        answer.resize(received > 0 ? static_cast<std::size_t>(received) : 0);
        return answer;
    }

    static inline std::string namespaceError_;
    std::string program_;
    platform::helper::Connection connection_;
};

TEST_F(RealHelper, WaitsWithNoCapabilityNoNewPrivilegesAndAFilter) {
    const auto fields = StatusFields(connection_.pid);
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"}) {
        ASSERT_EQ(fields.count(set), 1u) << set;
        EXPECT_EQ(fields.at(set), "0000000000000000") << set;
    }
    EXPECT_EQ(fields.at("NoNewPrivs"), "1");
    EXPECT_EQ(fields.at("Seccomp"), "2");
}

TEST_F(RealHelper, RefusesMalformedRequestsAndGoesOnServing) {
    const std::vector<std::vector<std::uint8_t>> malformed = {
        {'Q', 'V', 'Q', '1'},
        std::vector<std::uint8_t>(platform::helper_protocol::kMaxRequestSize + 100, 0xFF),
        {'X', 'V', 'Q', '1', 127, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& request : malformed) {
        const auto answer = platform::helper_protocol::ParseAnswer(Exchange(request));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->kind, platform::helper_protocol::AnswerKind::Refused);
        EXPECT_NE(answer->refusal, platform::helper_protocol::RequestError::None);
        EXPECT_EQ(answer->replies, 0u);
    }
    std::array<std::uint8_t, 284> area{};
    const char payload[] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(platform::helper::Echo(connection_, Loopback(), payload, 5, nullptr, area.data(), 280, 1000), 1u);
}

TEST_F(RealHelper, SpacesProbesAtLeastTwoMillisecondsApart) {
    const char payload[] = {'h', 'e', 'l', 'l', 'o'};
    constexpr int kProbes = 5;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kProbes; ++i) {
        std::array<std::uint8_t, 284> area{};
        ASSERT_EQ(platform::helper::Echo(connection_, Loopback(), payload, 5, nullptr, area.data(), 280, 1000), 1u);
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed.count(), (kProbes - 1) * 2.0);
}

// Counts the ICMP echo requests a raw socket of the test's own sees within
// the wait; in the private namespace it sees every ICMP packet sent there,
// a request to a local address included (it loops back).
int EchoRequestsSeen(int watcher, std::chrono::milliseconds wait) {
    int requests = 0;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return requests;
        pollfd wanted{watcher, POLLIN, 0};
        if (poll(&wanted, 1, static_cast<int>(left.count())) <= 0) continue;
        std::array<std::uint8_t, 2048> packet{};
        const ssize_t received = recv(watcher, packet.data(), packet.size(), MSG_DONTWAIT);
        if (received <= 0) continue;
        const std::size_t headerSize = std::size_t{packet[0] & 0x0Fu} * 4;
        if (static_cast<std::size_t>(received) > headerSize && packet[headerSize] == ICMP_ECHO) ++requests;
    }
}

// The window never asks for 0.0.0.0 (which would reach the local host) or
// 255.255.255.255; the helper, which any user can talk to directly, refuses
// them with the window's own status and sends nothing. A request to
// 127.0.0.1 afterwards shows that the watcher does see what is sent.
TEST_F(RealHelper, RefusesTheAddressesTheWindowRefusesAndSendsNothing) {
    const int watcher = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    ASSERT_GE(watcher, 0) << std::strerror(errno);
    const char payload[] = {'h', 'e', 'l', 'l', 'o'};
    for (const char* address : {"0.0.0.0", "255.255.255.255"}) {
        SCOPED_TRACE(address);
        std::array<std::uint8_t, 284> area{};
        area.fill(0xAB);
        EXPECT_EQ(platform::helper::Echo(connection_, ::inet_addr(address), payload, 5, nullptr, area.data(), 280, 200),
                  0u);
        const platform::ReplyRecord record = platform::DecodeReplyRecord(area);
        EXPECT_EQ(record.Status, -1) << "the window's own status for this address";
        EXPECT_EQ(record.RoundTripTime, 0);
        EXPECT_FALSE(connection_.broken) << "a refusal is a well-formed answer";
    }
    EXPECT_EQ(EchoRequestsSeen(watcher, std::chrono::milliseconds(100)), 0);

    std::array<std::uint8_t, 284> area{};
    EXPECT_EQ(platform::helper::Echo(connection_, Loopback(), payload, 5, nullptr, area.data(), 280, 1000), 1u);
    EXPECT_EQ(EchoRequestsSeen(watcher, std::chrono::milliseconds(100)), 1) << "the watcher sees no request at all";
    close(watcher);
}

// Starts the helper as platform::helper::Start does, but with the soft
// stack limit lowered for it alone, as `ulimit -s` before starting it would.
bool StartUnderStackLimit(const std::string& program, rlim_t limit, platform::helper::Connection& connection) {
    rlimit stack{};
    if (getrlimit(RLIMIT_STACK, &stack) != 0) return false;
    stack.rlim_cur = limit;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
    std::string name = platform::helper::kProgramName;
    char* arguments[] = {name.data(), nullptr};
    char* environment[] = {nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        // dup2 onto another number clears close-on-exec; onto itself it does not.
        if (pair[1] == platform::helper_protocol::kConnectionFd) {
            fcntl(pair[1], F_SETFD, 0);
        } else {
            dup2(pair[1], platform::helper_protocol::kConnectionFd);
        }
        if (setrlimit(RLIMIT_STACK, &stack) == 0) execve(program.c_str(), arguments, environment);
        _exit(127);
    }
    close(pair[1]);
    if (pid < 0) {
        close(pair[0]);
        return false;
    }
    connection.fd.reset(pair[0]);
    connection.pid = pid;
    pollfd wanted{connection.fd.get(), POLLIN, 0};
    std::array<std::uint8_t, platform::helper_protocol::kMaxAnswerSize> hello{};
    const ssize_t received =
        poll(&wanted, 1, 2000) == 1 ? recv(connection.fd.get(), hello.data(), hello.size(), 0) : -1;
    const auto answer =
        platform::helper_protocol::ParseAnswer({hello.data(), received > 0 ? static_cast<std::size_t>(received) : 0});
    return answer && answer->kind == platform::helper_protocol::AnswerKind::Ready;
}

// How the helper ended once its window hung up: its wait status, or -1
// when it had not ended within the bound (it is then killed).
int EndAfterHangUp(platform::helper::Connection& connection) {
    connection.fd.reset();
    int status = -1;
    for (int tries = 0; tries < 200; ++tries) {
        if (waitpid(connection.pid, &status, WNOHANG) == connection.pid) {
            connection = {};
            return status;
        }
        usleep(10'000);
    }
    kill(connection.pid, SIGKILL);
    waitpid(connection.pid, nullptr, 0);
    connection = {};
    return -1;
}

// A user may start the helper under any stack limit. The probe's receive
// buffer (64 KiB) must not live on the stack: under 32 KiB the helper
// still answers and ends normally, not with SIGSEGV.
// A window that keeps asking but stops reading: the helper's answers fill
// the connection, and the helper ends once one has waited its send limit,
// well before its idle limit (which a helper blocked in a send never
// reaches), raw socket and all.
TEST_F(RealHelper, EndsWhenTheWindowStopsReading) {
    platform::helper_protocol::Request request;
    request.destination = Loopback();
    request.timeoutMs = 100;
    request.replySize = platform::helper_protocol::kMaxReplySize;
    const std::vector<std::uint8_t> message = platform::helper_protocol::EncodeRequest(request);
    const auto start = std::chrono::steady_clock::now();
    for (int sent = 0; sent < 2000; ++sent) {
        pollfd room{connection_.fd.get(), POLLOUT, 0};
        if (poll(&room, 1, 200) <= 0) break;  // the helper no longer takes requests
        if (send(connection_.fd.get(), message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0 &&
            errno != EAGAIN) {
            break;
        }
    }
    // Bounded: the send limit and a margin, checked every 10 ms.
    const auto limit = icmp_helper::kSendLimit + std::chrono::seconds(2);
    static_assert(icmp_helper::kSendLimit + std::chrono::seconds(2) < icmp_helper::kIdleLimit);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() - start < limit + std::chrono::seconds(1)) {
        ended = waitpid(connection_.pid, nullptr, WNOHANG) == connection_.pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended) << "the helper still runs with its answers unread";
    if (ended) connection_.pid = -1;  // reaped here; Stop only closes the connection
}

TEST_F(RealHelper, AnswersUnderA32KiBStackLimit) {
    platform::helper::Connection limited;
    ASSERT_TRUE(StartUnderStackLimit(program_, 32 * 1024, limited));
    std::array<std::uint8_t, 284> area{};
    const char payload[] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(platform::helper::Echo(limited, Loopback(), payload, 5, nullptr, area.data(), 280, 1000), 1u);
    EXPECT_EQ(platform::DecodeReplyRecord(area).Status, 0);
    const int status = EndAfterHangUp(limited);
    ASSERT_NE(status, -1) << "the helper did not end after the hang-up";
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    // It exited by itself. Its exit code is not checked: under the
    // sanitizers the leak check at exit needs calls the seccomp filter
    // refuses, and ends the helper with 1.
    EXPECT_TRUE(WIFEXITED(status));
}

TEST(HelperProgram, RunWithoutAConnectionSaysSoAndExits) {
    const std::string program = QUORVALE_BUILD_TREE_HELPER;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDERR_FILENO);
        close(3);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
