// SPDX-License-Identifier: MIT
// The ICMP echo routines over a scripted kernel: every system call they
// make goes to the table below, so each failure a real socket cannot be
// made to show on demand (a refused socket option, a receive error that
// repeats, a send cut short by a signal) gets a test of its own, as an
// unprivileged unit test. The window never opens a raw socket itself: where
// the datagram kind is refused it asks for the helper, which this test
// replaces by a stand-in that finds none; the raw socket's reading is
// tested on the probe engine the helper runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "echo_probe/module1.h"
#include "platform/icmp_api.h"
#include "platform/ip_status.h"
#include "platform/linux/echo_engine.h"
#include "platform/linux/helper/helper_location.h"
#include "platform/linux/icmp_packet.h"
#include "platform/linux/reply_details.h"
#include "platform/linux/system_calls.h"
#include "tests/support/helper_places_override.h"
#include "tests/support/system_calls_override.h"

namespace {

namespace status = platform::ip_status;
using platform::SocketKind;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

constexpr std::uint16_t kKernelIdentifier = 0x4242;  // the datagram socket's "port"
constexpr int kFirstFakeFd = 1000;                   // clear of any real descriptor
const std::vector<std::uint8_t> kHello = {'h', 'e', 'l', 'l', 'o'};

std::uint32_t Loopback() { return ::inet_addr("127.0.0.1"); }

// What the scripted kernel does, and what it saw. Plain reads take their
// outcome from readErrors in turn (0: deliver the answer to the last
// request, if there is one to give); once the list is used up, every
// further read fails with endlessErrno, or delivers the answer once and
// then finds nothing.
struct Kernel {
    int datagramSocketErrno = 0;
    int rawSocketErrno = 0;
    std::map<int, int> optionErrno;  // socket option -> errno of setsockopt
    int sendInterruptions = 0;       // sends that fail with EINTR before one goes out
    std::vector<int> readErrors;
    int endlessErrno = 0;
    bool answers = true;
    bool outOfMemory = false;  // every allocation of the engine fails

    std::vector<int> socketTypes;  // SOCK_DGRAM or SOCK_RAW, per socket() call
    std::vector<int> optionsSet;
    std::vector<int> opened;
    std::vector<int> closed;
    std::vector<std::vector<std::uint8_t>> sends;  // every sendto, also the interrupted ones
    int plainReads = 0;
    int errorQueueReads = 0;
    bool answered = false;
    std::map<int, int> typeOf;  // fd -> socket type
};

Kernel* kernel = nullptr;  // the running test's

int helperLookups = 0;  // since the running test began

// The places in place of the real ones: there is no helper beside the
// program nor from the package, so a handle can only be a datagram socket.
std::string NoProgram() {
    ++helperLookups;
    return {};
}
std::string NoPackagedHelper() { return {}; }
const platform::helper::HelperPlaces kNoHelper{NoProgram, NoPackagedHelper};

int Fail(int error) {
    errno = error;
    return -1;
}

int FakeSocket(int, int type, int) {
    const int kind = type & ~SOCK_CLOEXEC;
    kernel->socketTypes.push_back(kind);
    const int error = kind == SOCK_DGRAM ? kernel->datagramSocketErrno : kernel->rawSocketErrno;
    if (error != 0) return Fail(error);
    const int fd = kFirstFakeFd + static_cast<int>(kernel->opened.size());
    kernel->opened.push_back(fd);
    kernel->typeOf[fd] = kind;
    return fd;
}

int FakeSetsockopt(int, int, int option, const void*, socklen_t) {
    kernel->optionsSet.push_back(option);
    const auto refusal = kernel->optionErrno.find(option);
    return refusal == kernel->optionErrno.end() ? 0 : Fail(refusal->second);
}

ssize_t FakeSendto(int, const void* data, size_t size, int, const sockaddr*, socklen_t) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    kernel->sends.emplace_back(bytes, bytes + size);
    if (kernel->sendInterruptions > 0) {
        --kernel->sendInterruptions;
        return Fail(EINTR);
    }
    return static_cast<ssize_t>(size);
}

int FakeGetsockname(int, sockaddr* address, socklen_t* size) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kKernelIdentifier);
    std::memcpy(address, &local, std::min<std::size_t>(*size, sizeof local));
    *size = sizeof local;
    return 0;
}

void Put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}

// The answer to the last request as the socket would read it: the ICMP
// reply alone on a datagram socket (with the kernel's identifier), the
// whole IPv4 packet on a raw one.
std::vector<std::uint8_t> AnswerFor(int socketType) {
    std::vector<std::uint8_t> icmp = kernel->sends.back();
    icmp[0] = platform::icmp::kEchoReply;
    if (socketType == SOCK_DGRAM) Put16(icmp, 4, kKernelIdentifier);
    Put16(icmp, 2, 0);
    Put16(icmp, 2, platform::icmp::InternetChecksum(icmp));
    if (socketType == SOCK_DGRAM) return icmp;
    std::vector<std::uint8_t> packet(20, 0);
    packet[0] = 0x45;
    Put16(packet, 2, static_cast<std::uint16_t>(20 + icmp.size()));
    packet[8] = 64;
    packet[9] = platform::icmp::kProtocolIcmp;
    const std::uint32_t from = Loopback();
    std::memcpy(packet.data() + 12, &from, 4);
    std::memcpy(packet.data() + 16, &from, 4);
    packet.insert(packet.end(), icmp.begin(), icmp.end());
    return packet;
}

ssize_t Deliver(int fd, msghdr* message) {
    const std::vector<std::uint8_t> answer = AnswerFor(kernel->typeOf.at(fd));
    const std::size_t size = std::min(answer.size(), message->msg_iov[0].iov_len);
    std::memcpy(message->msg_iov[0].iov_base, answer.data(), size);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = Loopback();
    std::memcpy(message->msg_name, &from, sizeof from);
    message->msg_namelen = sizeof from;
    message->msg_controllen = 0;
    message->msg_flags = 0;
    kernel->answered = true;
    return static_cast<ssize_t>(size);
}

ssize_t FakeRecvmsg(int fd, msghdr* message, int flags) {
    if ((flags & MSG_ERRQUEUE) != 0) {
        ++kernel->errorQueueReads;
        return Fail(kernel->endlessErrno != 0 && kernel->readErrors.empty() ? kernel->endlessErrno : EAGAIN);
    }
    const std::size_t turn = static_cast<std::size_t>(kernel->plainReads++);
    if (turn < kernel->readErrors.size() && kernel->readErrors[turn] != 0) return Fail(kernel->readErrors[turn]);
    if (turn >= kernel->readErrors.size() && kernel->endlessErrno != 0) return Fail(kernel->endlessErrno);
    if (kernel->answers && !kernel->answered && !kernel->sends.empty()) return Deliver(fd, message);
    return Fail(EAGAIN);
}

// Always ready at once: a loop that never stops reading shows as a count
// of reads, bounded only by the deadline.
int FakePpoll(pollfd* fds, nfds_t, const timespec*, const sigset_t*) {
    fds[0].revents = POLLIN;
    return 1;
}

int FakeClose(int fd) {
    kernel->closed.push_back(fd);
    return 0;
}

void* FakeAllocate(std::size_t size) {
    return kernel->outOfMemory ? nullptr : platform::RealSystemCalls().allocate(size);
}

void FakeRelease(void* memory) { platform::RealSystemCalls().release(memory); }

// The helper connection's send and recv stay real: no helper runs here.
constexpr platform::SystemCalls kScriptedCalls{FakeSocket,  FakeSetsockopt, FakeSendto, FakeGetsockname,
                                               FakeRecvmsg, ::send,         ::recv,     FakePpoll,
                                               FakeClose,   FakeAllocate,   FakeRelease};

class ScriptedKernel : public ::testing::Test {
protected:
    ScriptedKernel() {
        kernel = &kernel_;
        helperLookups = 0;
    }
    ~ScriptedKernel() override { kernel = nullptr; }

    // One probe of 127.0.0.1 through a fresh handle into the area given,
    // and the record it left there.
    struct Probe {
        bool handle = false;
        std::uint32_t replies = 0;
        platform::ReplyRecord record;
        platform::ReplyDetails details;
    };
    Probe ProbeOnce(std::span<std::uint8_t> area, std::span<const std::uint8_t> payload = kHello,
                    const platform::IpOptionInformation* options = nullptr, std::uint32_t timeoutMs = 1000) {
        if (rawEngine_) return ProbeOnRawSocket(area, payload, timeoutMs);
        Probe probe;
        platform::IcmpHandle handle = platform::IcmpCreateFile();
        if (handle == nullptr) return probe;
        probe.handle = true;
        probe.replies =
            platform::IcmpSendEcho(handle, Loopback(), payload.data(), static_cast<std::uint16_t>(payload.size()),
                                   options, area.data(), static_cast<std::uint32_t>(area.size()), timeoutMs);
        platform::IcmpCloseHandle(handle);
        probe.record = platform::DecodeReplyRecord(area);
        probe.details = platform::DecodeReplyDetails(probe.record.FurtherReplyFields);
        return probe;
    }
    Probe ProbeOnce() { return ProbeOnce(area_); }

    // The same on a raw socket, through the probe engine as the helper
    // runs it.
    Probe ProbeOnRawSocket(std::span<std::uint8_t> area, std::span<const std::uint8_t> payload,
                           std::uint32_t timeoutMs) {
        Probe probe;
        platform::engine::EchoSocket socket{platform::engine::OpenRawSocket(), SocketKind::Raw};
        if (socket.fd.get() < 0) return probe;
        probe.handle = true;
        probe.replies = platform::engine::EchoOnSocket(socket, Loopback(), payload.data(),
                                                       static_cast<std::uint16_t>(payload.size()), nullptr, area.data(),
                                                       static_cast<std::uint32_t>(area.size()), timeoutMs);
        socket.fd.reset();
        probe.record = platform::DecodeReplyRecord(area);
        probe.details = platform::DecodeReplyDetails(probe.record.FurtherReplyFields);
        return probe;
    }

    bool rawEngine_ = false;  // probe on a raw socket through the engine

    Kernel kernel_;
    std::vector<std::uint8_t> area_ = std::vector<std::uint8_t>(Module1::kReplySize);  // as the probe lends it
    test_support::ScopedSystemCalls calls_{kScriptedCalls};
    test_support::ScopedHelperPlaces helperPlaces_{kNoHelper};
};

// --- Opening a handle -------------------------------------------------

struct OpenCase {
    const char* name;
    int datagramSocketErrno;
    std::map<int, int> optionErrno;
    SocketKind expected;  // None: no handle
    bool asksForHelper;   // only a raw socket could help
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

class OpeningAHandle : public ScriptedKernel, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpeningAHandle, UsesTheRightKindAndClosesWhatItDoesNotKeep) {
    const OpenCase& c = GetParam();
    kernel_.datagramSocketErrno = c.datagramSocketErrno;
    kernel_.optionErrno = c.optionErrno;

    const Probe probe = ProbeOnce();

    EXPECT_EQ(probe.handle, c.expected != SocketKind::None);
    EXPECT_THAT(kernel_.socketTypes, ElementsAre(SOCK_DGRAM)) << "the window opens no raw socket";
    EXPECT_EQ(helperLookups, c.asksForHelper ? 1 : 0);
    EXPECT_THAT(kernel_.closed, UnorderedElementsAreArray(kernel_.opened)) << "every socket opened is closed";
    if (c.expected != SocketKind::None) {
        EXPECT_EQ(probe.record.Status, status::kSuccess);
        EXPECT_EQ(probe.details.Kind, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, OpeningAHandle,
    ::testing::Values(OpenCase{"DatagramSocket", 0, {}, SocketKind::Datagram, false},
                      OpenCase{"OutsidePingGroupRangeAsksForTheHelper", EACCES, {}, SocketKind::None, true},
                      OpenCase{"NoPingSocketFamilyAsksForTheHelper", EAFNOSUPPORT, {}, SocketKind::None, true},
                      OpenCase{"NoPingSocketProtocolAsksForTheHelper", EPROTONOSUPPORT, {}, SocketKind::None, true},
                      OpenCase{"TooManyOpenFilesGivesNoHandle", EMFILE, {}, SocketKind::None, false},
                      OpenCase{"SystemFileTableFullGivesNoHandle", ENFILE, {}, SocketKind::None, false},
                      OpenCase{"NoMemoryGivesNoHandle", ENOMEM, {}, SocketKind::None, false},
                      OpenCase{"OtherRefusalGivesNoHandle", EINVAL, {}, SocketKind::None, false},
                      OpenCase{
                          "NoErrorReportingMeansUnusable", 0, {{IP_RECVERR, ENOPROTOOPT}}, SocketKind::None, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptedKernel, EveryOptionIsAskedFor) {
    ProbeOnce();
    EXPECT_THAT(kernel_.optionsSet, ElementsAre(IP_RECVERR));
    kernel_ = Kernel{};
    rawEngine_ = true;
    ProbeOnce();
    EXPECT_THAT(kernel_.optionsSet, ElementsAre(ICMP_FILTER));
}

TEST_F(ScriptedKernel, ARawSocketWithoutTypeFilterServes) {
    rawEngine_ = true;
    kernel_.optionErrno = {{ICMP_FILTER, EINVAL}};
    const Probe probe = ProbeOnce();
    ASSERT_TRUE(probe.handle);
    EXPECT_EQ(probe.record.Status, status::kSuccess);
    EXPECT_EQ(probe.details.Kind, SocketKind::Raw);
    EXPECT_THAT(kernel_.closed, UnorderedElementsAreArray(kernel_.opened));
}

// --- Waiting for the answer -------------------------------------------

struct ReadCase {
    const char* name;
    SocketKind kind;  // Raw: on a raw socket through the engine
    std::vector<int> readErrors;
    int endlessErrno;
    std::int32_t expected;
    int maxPlainReads;  // 0: no bound checked (the loop ran to the deadline)
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class ReadingTheAnswer : public ScriptedKernel, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadingTheAnswer, EndsAsExpected) {
    const ReadCase& c = GetParam();
    rawEngine_ = c.kind == SocketKind::Raw;
    kernel_.readErrors = c.readErrors;
    kernel_.endlessErrno = c.endlessErrno;
    kernel_.answers = c.endlessErrno == 0;
    // Long for the cases that must end early, short for those that wait.
    const std::uint32_t timeoutMs = c.maxPlainReads > 0 ? 60'000 : 30;

    const Probe probe = ProbeOnce(area_, kHello, nullptr, timeoutMs);

    EXPECT_EQ(probe.record.Status, c.expected);
    EXPECT_EQ(probe.replies, c.expected == status::kSuccess ? 1u : 0u);
    if (c.maxPlainReads > 0) {
        EXPECT_LE(kernel_.plainReads, c.maxPlainReads) << "kept reading a failing socket";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ReadingTheAnswer,
    ::testing::Values(
        ReadCase{
            "RepeatedErrorIsGeneralFailureAtOnceDatagram", SocketKind::Datagram, {}, EIO, status::kGeneralFailure, 2},
        ReadCase{"RepeatedErrorIsGeneralFailureAtOnceRaw", SocketKind::Raw, {}, EIO, status::kGeneralFailure, 2},
        ReadCase{"BadDescriptorIsGeneralFailureAtOnce", SocketKind::Datagram, {}, EBADF, status::kGeneralFailure, 2},
        ReadCase{"OnePendingSocketErrorThenTheAnswer", SocketKind::Datagram, {EHOSTUNREACH, 0}, 0, status::kSuccess, 2},
        ReadCase{"OneErrorOnRawThenTheAnswer", SocketKind::Raw, {ENOMEM, 0}, 0, status::kSuccess, 2},
        ReadCase{"SignalsThenTheAnswer", SocketKind::Datagram, {EINTR, EINTR, EINTR, 0}, 0, status::kSuccess, 4},
        ReadCase{"NothingWaitingThenTheAnswer", SocketKind::Datagram, {EAGAIN, EAGAIN, 0}, 0, status::kSuccess, 3},
        ReadCase{"SignalsUntilTheDeadlineTimeOut", SocketKind::Datagram, {}, EINTR, status::kRequestTimedOut, 0},
        ReadCase{"NothingUntilTheDeadlineTimesOut", SocketKind::Datagram, {}, EAGAIN, status::kRequestTimedOut, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Sending ----------------------------------------------------------

TEST_F(ScriptedKernel, ASendInterruptedBySignalsIsRetried) {
    for (const int interruptions : {1, 3}) {
        SCOPED_TRACE(interruptions);
        kernel_ = Kernel{};
        kernel_.sendInterruptions = interruptions;
        const Probe probe = ProbeOnce();
        EXPECT_EQ(probe.record.Status, status::kSuccess);
        ASSERT_EQ(kernel_.sends.size(), static_cast<std::size_t>(interruptions) + 1);
        EXPECT_THAT(kernel_.sends, Each(kernel_.sends.front())) << "each try sends the same request";
    }
}

TEST_F(ScriptedKernel, RefusedRequestOptionsAreBadOptionAndSendNothing) {
    for (const int option : {IP_TTL, IP_TOS}) {
        SCOPED_TRACE(option);
        kernel_ = Kernel{};
        kernel_.optionErrno = {{option, EINVAL}};
        const platform::IpOptionInformation options{0, 0};
        const Probe probe = ProbeOnce(area_, kHello, &options);
        EXPECT_EQ(probe.record.Status, status::kBadOption);
        EXPECT_TRUE(kernel_.sends.empty());
    }
}

// Whoever calls the routine, no request goes where no single host could
// answer, nor to 0.0.0.0, which would reach this host.
TEST_F(ScriptedKernel, AnAddressNoSingleHostAnswersIsBadDestinationAndSendsNothing) {
    for (const char* address : {"0.0.0.0", "224.0.0.1", "239.255.255.250", "240.0.0.1", "255.255.255.255"}) {
        SCOPED_TRACE(address);
        kernel_ = Kernel{};
        platform::IcmpHandle handle = platform::IcmpCreateFile();
        ASSERT_NE(handle, nullptr);
        const std::uint32_t replies = platform::IcmpSendEcho(
            handle, ::inet_addr(address), kHello.data(), static_cast<std::uint16_t>(kHello.size()), nullptr,
            area_.data(), static_cast<std::uint32_t>(area_.size()), 1000);
        platform::IcmpCloseHandle(handle);
        EXPECT_EQ(replies, 0u);
        EXPECT_EQ(platform::DecodeReplyRecord(area_).Status, 11018) << "Bad Destination";
        EXPECT_TRUE(kernel_.sends.empty());
    }
}

// --- No memory for the probe's buffers --------------------------------

// The buffers are had before anything goes out: a shortage is No
// Resources, on either socket kind, and no request is sent.
TEST_F(ScriptedKernel, NoMemoryForTheBuffersIsNoResourcesAndSendsNothing) {
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw socket" : "datagram socket");
        kernel_ = Kernel{};
        kernel_.outOfMemory = true;
        rawEngine_ = raw;
        const Probe probe = ProbeOnce();
        ASSERT_TRUE(probe.handle);
        EXPECT_EQ(probe.replies, 0u);
        EXPECT_EQ(probe.record.Status, 11006) << "No Resources";
        EXPECT_TRUE(kernel_.sends.empty());
    }
}

// --- The reply record at every reply size -----------------------------

// The smallest reply area a request of this payload size may be given,
// written out in bytes rather than taken from the layer's constants, so
// that a wrong constant fails: the 32-byte record (Address, Status,
// RoundTripTime, the 20 further bytes), the 8 bytes of an ICMP error
// header, and the payload.
struct RequestSize {
    const char* name;
    std::size_t payload;
    std::size_t minimumArea;
};

void PrintTo(const RequestSize& size, std::ostream* out) { *out << size.name; }

// Each reply size gets a heap block of exactly that size, so that
// AddressSanitizer reports a single byte written past it; a second run
// with a guard pattern past the size shows the same in any build.
class EveryReplySize : public ScriptedKernel, public ::testing::WithParamInterface<RequestSize> {
protected:
    std::vector<std::uint8_t> Payload() const { return std::vector<std::uint8_t>(GetParam().payload, 'p'); }
    std::size_t Minimum() const { return GetParam().minimumArea; }

    std::vector<std::size_t> Sizes() const {
        std::vector<std::size_t> sizes;
        for (std::size_t size = 0; size <= 40; ++size) sizes.push_back(size);
        for (std::size_t size = Minimum() - 2; size <= Minimum() + 2; ++size) sizes.push_back(size);
        return sizes;
    }

    void ExpectRecordFor(std::size_t size, const Probe& probe) {
        if (size < platform::reply_layout::kStatusEnd) {
            EXPECT_EQ(probe.replies, 0u);
        } else if (size < Minimum()) {
            EXPECT_EQ(probe.replies, 0u);
            EXPECT_EQ(probe.record.Status, status::kBufferTooSmall);
            EXPECT_TRUE(kernel_.sends.empty()) << "nothing is sent for an area too small";
        } else {
            EXPECT_EQ(probe.replies, 1u);
            EXPECT_EQ(probe.record.Status, status::kSuccess);
            EXPECT_EQ(probe.record.Address, Loopback());
            EXPECT_EQ(probe.details.Kind, SocketKind::Datagram);
            EXPECT_EQ(probe.details.DataSize, GetParam().payload);
        }
    }
};

TEST_P(EveryReplySize, TheRecordFillsExactlyTheAreaGiven) {
    const std::vector<std::uint8_t> payload = Payload();
    for (const std::size_t size : Sizes()) {
        SCOPED_TRACE("reply size " + std::to_string(size));
        kernel_ = Kernel{};
        const auto exact = std::make_unique<std::uint8_t[]>(size);
        const std::span<std::uint8_t> area(exact.get(), size);
        std::fill(area.begin(), area.end(), 0xA5);
        const Probe probe = ProbeOnce(area, payload);
        ExpectRecordFor(size, probe);
        if (size < platform::reply_layout::kStatusEnd) {
            EXPECT_THAT(area, Each(0xA5)) << "an area without room for Status is left alone";
        }
        if (size >= Minimum()) {
            const std::span<const std::uint8_t> data = platform::DecodeReplyData(area);
            EXPECT_THAT(std::vector<std::uint8_t>(data.begin(), data.end()), ElementsAreArray(payload));
        }
    }
}

TEST_P(EveryReplySize, NothingIsWrittenPastTheSize) {
    constexpr std::size_t kGuardSize = 64;
    for (const std::size_t size : Sizes()) {
        SCOPED_TRACE("reply size " + std::to_string(size));
        kernel_ = Kernel{};
        std::vector<std::uint8_t> block(size + kGuardSize, 0xA5);
        const Probe probe = ProbeOnce(std::span(block).first(size), Payload());
        ExpectRecordFor(size, probe);
        EXPECT_THAT(std::vector<std::uint8_t>(block.begin() + static_cast<std::ptrdiff_t>(size), block.end()),
                    Each(0xA5));
    }
}

INSTANTIATE_TEST_SUITE_P(RequestSizes, EveryReplySize,
                         ::testing::Values(RequestSize{"Payload0", 0, 32 + 8 + 0},
                                           RequestSize{"Payload5", 5, 32 + 8 + 5},
                                           RequestSize{"Payload64", 64, 32 + 8 + 64}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
