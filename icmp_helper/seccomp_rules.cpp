// SPDX-License-Identifier: MIT
#include "icmp_helper/seccomp_rules.h"

#include <seccomp.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <span>

namespace icmp_helper {
namespace {

struct ReleaseFilter {
    void operator()(void* context) const { seccomp_release(context); }
};
using Filter = std::unique_ptr<void, ReleaseFilter>;

// What sets the names of an architecture's calls apart.
struct Architecture {
    const char* name;     // Debian's name for it
    std::uint32_t token;  // SCMP_ARCH_...
    bool time32;          // 32-bit: mmap2, and each time call also in a 64-bit time form
    bool hasPoll;         // else the C library's poll() is ppoll
};

// Debian's release architectures (armel and armhf share one system call
// table).
constexpr Architecture kArchitectures[] = {
    {"amd64", SCMP_ARCH_X86_64, false, true},      {"arm64", SCMP_ARCH_AARCH64, false, false},
    {"armel/armhf", SCMP_ARCH_ARM, true, true},    {"i386", SCMP_ARCH_X86, true, true},
    {"mips64el", SCMP_ARCH_MIPSEL64, false, true}, {"ppc64el", SCMP_ARCH_PPC64LE, false, true},
    {"riscv64", SCMP_ARCH_RISCV64, false, false},  {"s390x", SCMP_ARCH_S390X, false, true},
};

const Architecture* Find(std::uint32_t token) {
    for (const Architecture& architecture : kArchitectures) {
        if (architecture.token == token) return &architecture;
    }
    return nullptr;
}

// Calls allowed whatever their arguments, on every architecture: the
// probe's and the connection's sends and reads (sendto and recvfrom stand
// for send and recv, which some architectures lack), the identifier's
// randomness, the heap (brk, and munmap for what malloc maps when the heap
// cannot grow), the signal mask (glibc 2.41 blocks signals while it
// sets up the vDSO's randomness state), a wait stopped and continued
// (restart_syscall), and the end (close, as the raw socket's owner closes
// it on the way out). Sends go through sendto only: sendmsg could pass the
// raw socket to another process (SCM_RIGHTS).
constexpr const char* kEverywhere[] = {
    "sendto", "recvfrom",       "recvmsg",         "getrandom", "brk",
    "munmap", "rt_sigprocmask", "restart_syscall", "close",     "exit_group",
};

// The waits (the probe's ppoll, the spacing between probes) and the clock
// (read through the vDSO, by the call only where the clock source has no
// vDSO reading). On 32-bit systems each has two calls: the C library
// makes the older one when the time fits in 32 bits (Debian 12's glibc
// does so for every wait of the helper), and the one with 64-bit time when
// it does not.
constexpr const char* kTime64[] = {"clock_gettime", "clock_nanosleep", "ppoll"};
constexpr const char* kTime32[] = {"clock_gettime",   "clock_nanosleep",        "ppoll",
                                   "clock_gettime64", "clock_nanosleep_time64", "ppoll_time64"};

// The call that maps memory with arguments in registers: 32-bit systems
// name it mmap2 (i386's mmap is the old call whose arguments lie in memory,
// out of the filter's sight).
const char* MapCall(const Architecture& architecture) { return architecture.time32 ? "mmap2" : "mmap"; }

// Argument `index` equals value.
scmp_arg_cmp ArgumentIs(unsigned index, scmp_datum_t value) {
    scmp_arg_cmp comparison{};
    comparison.arg = index;
    comparison.op = SCMP_CMP_EQ;
    comparison.datum_a = value;
    return comparison;
}

// Argument `index` has none of the bits of mask.
scmp_arg_cmp ArgumentLacks(unsigned index, scmp_datum_t mask) {
    scmp_arg_cmp comparison{};
    comparison.arg = index;
    comparison.op = SCMP_CMP_MASKED_EQ;
    comparison.datum_a = mask;
    comparison.datum_b = 0;
    return comparison;
}

// Allows the call of that name when the conditions hold. The number is
// the running system's (libseccomp translates it into the filter's
// architecture by name); a name libseccomp does not know, or one the
// filter's architecture lacks, is said on standard error and fails.
bool AllowWhen(void* filter, const Architecture& architecture, const char* name,
               std::initializer_list<scmp_arg_cmp> conditions = {}) {
    const int call = seccomp_syscall_resolve_name(name);
    const int added = call == __NR_SCMP_ERROR
                          ? -ENOENT
                          : seccomp_rule_add_exact_array(filter, SCMP_ACT_ALLOW, call,
                                                         static_cast<unsigned>(conditions.size()), conditions.begin());
    if (added == 0) return true;
    std::fprintf(stderr, "quorvale-icmp-helper: seccomp filter: no system call %s on %s\n", name, architecture.name);
    errno = -added;
    return false;
}

bool AllowAll(void* filter, const Architecture& architecture, std::span<const char* const> names) {
    for (const char* name : names) {
        if (!AllowWhen(filter, architecture, name)) return false;
    }
    return true;
}

// What the sanitizers' runtime makes besides, in a build with them only:
// its allocator's and its fault reports' calls, so that a fault in the
// helper is still reported. (Its leak check at exit needs more, and ends
// the helper with 1.)
constexpr const char* kSanitizerRuntime[] = {"madvise", "mremap", "futex", "getpid", "gettid", "rt_sigreturn", "exit"};

bool AddRules(void* filter, const Architecture& architecture) {
    if (!AllowAll(filter, architecture, kEverywhere)) return false;
    if (kSanitizedBuild) {
        if (!AllowAll(filter, architecture, kSanitizerRuntime) ||
            !AllowWhen(filter, architecture, "mprotect", {ArgumentLacks(2, PROT_EXEC)})) {
            return false;
        }
    }
    if (!AllowAll(filter, architecture,
                  architecture.time32 ? std::span<const char* const>{kTime32} : std::span<const char* const>{kTime64}))
        return false;
    if (architecture.hasPoll && !AllowWhen(filter, architecture, "poll")) return false;
    // Memory for malloc, but never executable memory: no code can be
    // brought in.
    if (!AllowWhen(filter, architecture, MapCall(architecture), {ArgumentLacks(2, PROT_EXEC)})) return false;
    // Standard error only, so that a fault report (the C++ runtime's, a
    // sanitizer's) is still seen.
    return AllowWhen(filter, architecture, "write", {ArgumentIs(0, 2)});
}

// The filter for one architecture, refusing every other: calls of another
// table (x32, or i386 through int 0x80 on amd64) name other calls by the
// same numbers.
Filter BuildFilter(std::uint32_t token) {
    const Architecture* architecture = Find(token);
    if (architecture == nullptr) {
        std::fprintf(stderr, "quorvale-icmp-helper: seccomp filter: no rules for architecture %#x\n",
                     static_cast<unsigned>(token));
        errno = ENOSYS;
        return nullptr;
    }
    Filter filter{seccomp_init(SCMP_ACT_ERRNO(EPERM))};
    if (!filter) return nullptr;
    // Native first out: libseccomp keeps one byte order per filter.
    if (token != seccomp_arch_native() &&
        (seccomp_arch_remove(filter.get(), SCMP_ARCH_NATIVE) != 0 || seccomp_arch_add(filter.get(), token) != 0)) {
        return nullptr;
    }
    if (seccomp_attr_set(filter.get(), SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) != 0) return nullptr;
    if (!AddRules(filter.get(), *architecture)) return nullptr;
    return filter;
}

}  // namespace

bool InstallProbeFilter() {
    const Filter filter = BuildFilter(seccomp_arch_native());
    return filter && seccomp_load(filter.get()) == 0;
}

bool ExportProbeFilter(std::uint32_t architecture, int fd) {
    const Filter filter = BuildFilter(architecture);
    return filter && seccomp_export_bpf(filter.get(), fd) == 0;
}

}  // namespace icmp_helper
