// SPDX-License-Identifier: MIT
// The helper's seccomp filter on every Debian release architecture, read
// back by running the classic BPF program libseccomp builds for each, on
// this machine: the calls it allows, by the architecture's own names (a
// socket call through socketcall as socketcall:NAME), and what it does
// with the argument checks and with calls of another architecture. Each
// row lists what the helper makes after the filter on that architecture
// (the C library's calls for its sends, reads, waits and memory), so a
// new C library or architecture that needs another call shows here as a
// failing row rather than as a helper that dies at its first send.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "icmp_helper/seccomp_rules.h"

namespace {

using Names = std::set<std::string>;

// The bytes of a filter program, or of the data it reads, in the order of
// the architecture it was built for.
struct TargetBytes {
    std::vector<std::uint8_t> bytes;
    bool bigEndian = false;

    std::uint32_t Load(std::size_t at, std::size_t size) const {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t index = bigEndian ? at + i : at + size - 1 - i;
            value = value << 8 | bytes.at(index);
        }
        return value;
    }
    void Store(std::size_t at, std::uint64_t value, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t index = bigEndian ? at + size - 1 - i : at + i;
            bytes.at(index) = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }
};

bool IsBigEndian(std::uint32_t architecture) { return (architecture & __AUDIT_ARCH_LE) == 0; }

std::optional<TargetBytes> ExportedProgram(std::uint32_t architecture) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return std::nullopt;
    const bool exported = icmp_helper::ExportProbeFilter(architecture, fileno(file));
    TargetBytes program{{}, IsBigEndian(architecture)};
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
        program.bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
    if (!exported || program.bytes.empty() || program.bytes.size() % sizeof(sock_filter) != 0) return std::nullopt;
    return program;
}

// The seccomp_data the kernel hands the filter for one call.
TargetBytes CallData(std::uint32_t auditArchitecture, bool bigEndian, std::uint32_t call,
                     const std::array<std::uint64_t, 6>& arguments) {
    TargetBytes data{std::vector<std::uint8_t>(sizeof(seccomp_data), 0), bigEndian};
    data.Store(offsetof(seccomp_data, nr), call, 4);
    data.Store(offsetof(seccomp_data, arch), auditArchitecture, 4);
    for (std::size_t i = 0; i < arguments.size(); ++i)
        data.Store(offsetof(seccomp_data, args) + 8 * i, arguments[i], 8);
    return data;
}

// Runs the program the way the kernel does; nullopt for an instruction
// libseccomp is not expected to emit, or a jump out of the program.
std::optional<std::uint32_t> Run(const TargetBytes& program, const TargetBytes& data) {
    const std::size_t length = program.bytes.size() / sizeof(sock_filter);
    std::uint32_t a = 0;
    std::uint32_t x = 0;
    std::array<std::uint32_t, BPF_MEMWORDS> memory{};
    for (std::size_t pc = 0; pc < length; ++pc) {
        const std::size_t at = pc * sizeof(sock_filter);
        const auto code = static_cast<std::uint16_t>(program.Load(at, 2));
        const std::uint32_t jt = program.bytes[at + 2];
        const std::uint32_t jf = program.bytes[at + 3];
        const std::uint32_t k = program.Load(at + 4, 4);
        const auto jump = [&](bool taken) { pc += taken ? jt : jf; };
        switch (code) {
            case BPF_LD | BPF_W | BPF_ABS:
                if (k + 4 > data.bytes.size()) return std::nullopt;
                a = data.Load(k, 4);
                break;
            case BPF_LD | BPF_IMM:
                a = k;
                break;
            case BPF_LDX | BPF_IMM:
                x = k;
                break;
            case BPF_LD | BPF_MEM:
                a = memory.at(k);
                break;
            case BPF_LDX | BPF_MEM:
                x = memory.at(k);
                break;
            case BPF_ST:
                memory.at(k) = a;
                break;
            case BPF_STX:
                memory.at(k) = x;
                break;
            case BPF_ALU | BPF_AND | BPF_K:
                a &= k;
                break;
            case BPF_ALU | BPF_OR | BPF_K:
                a |= k;
                break;
            case BPF_MISC | BPF_TAX:
                x = a;
                break;
            case BPF_MISC | BPF_TXA:
                a = x;
                break;
            case BPF_JMP | BPF_JA:
                pc += k;
                break;
            case BPF_JMP | BPF_JEQ | BPF_K:
                jump(a == k);
                break;
            case BPF_JMP | BPF_JGT | BPF_K:
                jump(a > k);
                break;
            case BPF_JMP | BPF_JGE | BPF_K:
                jump(a >= k);
                break;
            case BPF_JMP | BPF_JSET | BPF_K:
                jump((a & k) != 0);
                break;
            case BPF_JMP | BPF_JEQ | BPF_X:
                jump(a == x);
                break;
            case BPF_JMP | BPF_JGT | BPF_X:
                jump(a > x);
                break;
            case BPF_JMP | BPF_JGE | BPF_X:
                jump(a >= x);
                break;
            case BPF_RET | BPF_K:
                return k;
            case BPF_RET | BPF_A:
                return a;
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

constexpr std::uint32_t kRefused = SECCOMP_RET_ERRNO | EPERM;

// socketcall's first argument, SYS_SOCKET to SYS_SENDMMSG (linux/net.h).
constexpr const char* kSocketCalls[] = {"socket",      "bind",        "connect",    "listen",     "accept",
                                        "getsockname", "getpeername", "socketpair", "send",       "recv",
                                        "sendto",      "recvfrom",    "shutdown",   "setsockopt", "getsockopt",
                                        "sendmsg",     "recvmsg",     "accept4",    "recvmmsg",   "sendmmsg"};

// The architecture's highest call number is below this (mips64el's n64
// calls start at 5000).
constexpr std::uint32_t kCallNumbersBelow = 6000;

class Filter {
public:
    explicit Filter(std::uint32_t architecture)
        : architecture_(architecture), program_(ExportedProgram(architecture)) {}

    bool Built() const { return program_.has_value(); }

    std::optional<std::uint32_t> Action(std::uint32_t call, const std::array<std::uint64_t, 6>& arguments,
                                        std::uint32_t auditArchitecture = 0) const {
        const std::uint32_t as = auditArchitecture != 0 ? auditArchitecture : architecture_;
        return Run(*program_, CallData(as, IsBigEndian(architecture_), call, arguments));
    }

    std::optional<std::uint32_t> ActionOf(const char* name, const std::array<std::uint64_t, 6>& arguments) const {
        const int call = seccomp_syscall_resolve_name_arch(architecture_, name);
        if (call < 0) return std::nullopt;
        return Action(static_cast<std::uint32_t>(call), arguments);
    }

    // Every call the filter allows with arguments that pass its checks
    // (standard error's descriptor first, nothing else set), by name;
    // "?" for a number without one, which must never be allowed.
    Names Allowed(std::vector<std::string>& faults) const {
        Names allowed;
        const int socketcall = seccomp_syscall_resolve_name_arch(architecture_, "socketcall");
        for (std::uint32_t call = 0; call < kCallNumbersBelow; ++call) {
            if (static_cast<int>(call) == socketcall) {
                AddSocketCalls(allowed, call, faults);
                continue;
            }
            const auto action = Action(call, {2, 0, 0, 0, 0, 0});
            if (!action) {
                faults.push_back("call " + std::to_string(call) + ": the program did not end");
            } else if (*action == SCMP_ACT_ALLOW) {
                allowed.insert(NameOf(call));
            } else if (*action != kRefused) {
                faults.push_back("call " + std::to_string(call) + ": action " + std::to_string(*action));
            }
        }
        return allowed;
    }

private:
    std::string NameOf(std::uint32_t call) const {
        char* name = seccomp_syscall_resolve_num_arch(architecture_, static_cast<int>(call));
        std::string text = name != nullptr ? name : "?" + std::to_string(call);
        std::free(name);
        return text;
    }

    void AddSocketCalls(Names& allowed, std::uint32_t socketcall, std::vector<std::string>& faults) const {
        for (std::uint32_t which = 0; which <= std::size(kSocketCalls) + 1; ++which) {
            const auto action = Action(socketcall, {which, 0, 0, 0, 0, 0});
            if (action == SCMP_ACT_ALLOW) {
                const bool known = which >= 1 && which <= std::size(kSocketCalls);
                allowed.insert(std::string("socketcall:") + (known ? kSocketCalls[which - 1] : std::to_string(which)));
            } else if (action != kRefused) {
                faults.push_back("socketcall " + std::to_string(which));
            }
        }
    }

    std::uint32_t architecture_;
    std::optional<TargetBytes> program_;
};

struct Row {
    const char* name;
    std::uint32_t architecture;
    Names allowed;
};

// The calls every architecture allows under its own name.
Names Common(Names more) {
    for (const char* name : {"sendto", "recvfrom", "recvmsg", "getrandom", "brk", "munmap", "rt_sigprocmask",
                             "restart_syscall", "close", "exit_group", "write"}) {
        more.insert(name);
    }
    if (icmp_helper::kSanitizedBuild) {
        for (const char* name :
             {"madvise", "mremap", "futex", "getpid", "gettid", "rt_sigreturn", "exit", "mprotect"}) {
            more.insert(name);
        }
    }
    return more;
}

const Names k64BitTime{"mmap", "clock_gettime", "clock_nanosleep", "ppoll"};
const Names k32BitTime{"mmap2",           "clock_gettime",          "clock_nanosleep", "ppoll",
                       "clock_gettime64", "clock_nanosleep_time64", "ppoll_time64"};
const Names kThroughSocketcall{"socketcall:sendto", "socketcall:recvfrom", "socketcall:recvmsg"};

Names Join(std::initializer_list<Names> parts) {
    Names all;
    for (const Names& part : parts) all.insert(part.begin(), part.end());
    return all;
}

std::vector<Row> Rows() {
    return {
        {"amd64", SCMP_ARCH_X86_64, Common(Join({k64BitTime, {"poll"}}))},
        {"arm64", SCMP_ARCH_AARCH64, Common(k64BitTime)},
        {"armel_armhf", SCMP_ARCH_ARM, Common(Join({k32BitTime, {"poll"}}))},
        {"i386", SCMP_ARCH_X86, Common(Join({k32BitTime, {"poll"}, kThroughSocketcall}))},
        {"mips64el", SCMP_ARCH_MIPSEL64, Common(Join({k64BitTime, {"poll"}}))},
        {"ppc64el", SCMP_ARCH_PPC64LE, Common(Join({k64BitTime, {"poll"}, kThroughSocketcall}))},
        {"riscv64", SCMP_ARCH_RISCV64, Common(k64BitTime)},
        {"s390x", SCMP_ARCH_S390X, Common(Join({k64BitTime, {"poll"}, kThroughSocketcall}))},
    };
}

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class HelperFilterOn : public ::testing::TestWithParam<Row> {};

TEST_P(HelperFilterOn, AllowsExactlyTheHelpersCalls) {
    const Filter filter(GetParam().architecture);
    ASSERT_TRUE(filter.Built());
    std::vector<std::string> faults;
    EXPECT_EQ(filter.Allowed(faults), GetParam().allowed);
    EXPECT_EQ(faults, std::vector<std::string>{});
}

TEST_P(HelperFilterOn, KeepsItsArgumentChecks) {
    const Filter filter(GetParam().architecture);
    ASSERT_TRUE(filter.Built());
    const bool time32 = GetParam().allowed.count("mmap2") != 0;
    const char* map = time32 ? "mmap2" : "mmap";
    EXPECT_EQ(filter.ActionOf(map, {0, 4096, PROT_READ | PROT_WRITE, 0, 0, 0}), SCMP_ACT_ALLOW);
    EXPECT_EQ(filter.ActionOf(map, {0, 4096, PROT_READ | PROT_EXEC, 0, 0, 0}), kRefused);
    EXPECT_EQ(filter.ActionOf("mprotect", {0, 4096, PROT_READ | PROT_EXEC, 0, 0, 0}), kRefused);
    EXPECT_EQ(filter.ActionOf("write", {1, 0, 1, 0, 0, 0}), kRefused) << "standard output";
    EXPECT_EQ(filter.ActionOf("write", {2, 0, 1, 0, 0, 0}), SCMP_ACT_ALLOW);
    // A 64-bit argument whose low half alone would pass.
    if (!time32) {
        EXPECT_EQ(filter.ActionOf("write", {0x100000002u, 0, 1, 0, 0, 0}), kRefused);
    }
}

TEST_P(HelperFilterOn, EndsACallOfAnotherArchitecture) {
    const Filter filter(GetParam().architecture);
    ASSERT_TRUE(filter.Built());
    const std::uint32_t other = GetParam().architecture == SCMP_ARCH_X86 ? SCMP_ARCH_X86_64 : SCMP_ARCH_X86;
    EXPECT_EQ(filter.Action(0, {2, 0, 0, 0, 0, 0}, other), SCMP_ACT_KILL_PROCESS);
}

INSTANTIATE_TEST_SUITE_P(Debian, HelperFilterOn, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HelperFilter, AmdSixtyFourRefusesX32Calls) {
    const Filter filter(SCMP_ARCH_X86_64);
    ASSERT_TRUE(filter.Built());
    // x32's sendto: the same table, with bit 30 set.
    const auto action = filter.Action(0x40000000u | 44u, {2, 0, 0, 0, 0, 0});
    ASSERT_TRUE(action.has_value());
    EXPECT_NE(*action, SCMP_ACT_ALLOW);
}

TEST(HelperFilter, IsNotBuiltForAnArchitectureWithoutRules) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(icmp_helper::ExportProbeFilter(SCMP_ARCH_X32, fileno(file)));
    std::fseek(file, 0, SEEK_END);
    EXPECT_EQ(std::ftell(file), 0) << "nothing is written for it";
    std::fclose(file);
}

}  // namespace
