// SPDX-License-Identifier: MIT
#include "icmp_helper/seccomp_rules.h"

#include <netinet/in.h>
#include <seccomp.h>
#include <sys/mman.h>

#include <cerrno>
#include <initializer_list>
#include <memory>

namespace icmp_helper {
namespace {

struct ReleaseFilter {
    void operator()(void* context) const { seccomp_release(context); }
};
using Filter = std::unique_ptr<void, ReleaseFilter>;

// Calls allowed whatever their arguments: the probe's reads, sends and
// waits, the clock, the identifier's randomness, memory for the C++
// runtime, and the ways a process ends. Sends go through sendto only:
// sendmsg could pass the raw socket to another process (SCM_RIGHTS).
constexpr int kAlwaysAllowed[] = {
    SCMP_SYS(recvfrom),     SCMP_SYS(recvmsg),        SCMP_SYS(sendto),       SCMP_SYS(poll),
    SCMP_SYS(ppoll),        SCMP_SYS(clock_gettime),  SCMP_SYS(gettimeofday), SCMP_SYS(clock_nanosleep),
    SCMP_SYS(nanosleep),    SCMP_SYS(getrandom),      SCMP_SYS(getpid),       SCMP_SYS(brk),
    SCMP_SYS(munmap),       SCMP_SYS(mremap),         SCMP_SYS(madvise),      SCMP_SYS(futex),
    SCMP_SYS(close),        SCMP_SYS(fstat),          SCMP_SYS(newfstatat),   SCMP_SYS(restart_syscall),
    SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(gettid),       SCMP_SYS(exit),
    SCMP_SYS(exit_group),
};

bool Allow(void* filter, int call) { return seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0; }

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

bool AllowWhen(void* filter, int call, std::initializer_list<scmp_arg_cmp> conditions) {
    return seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, static_cast<unsigned>(conditions.size()),
                                  conditions.begin()) == 0;
}

bool AddRules(void* filter) {
    for (const int call : kAlwaysAllowed) {
        if (!Allow(filter, call)) return false;
    }
    // Memory, but never executable memory: no code can be brought in.
    if (!AllowWhen(filter, SCMP_SYS(mmap), {ArgumentLacks(2, PROT_EXEC)}) ||
        !AllowWhen(filter, SCMP_SYS(mprotect), {ArgumentLacks(2, PROT_EXEC)})) {
        return false;
    }
    // Messages go to standard error only.
    if (!AllowWhen(filter, SCMP_SYS(write), {ArgumentIs(0, 2)})) return false;
    // The request's TTL and TOS, nothing else: IP_HDRINCL would let the
    // socket send any IP packet, and clearing ICMP_FILTER would let it read
    // all ICMP of the machine.
    for (const int option : {IP_TTL, IP_TOS}) {
        if (!AllowWhen(filter, SCMP_SYS(setsockopt),
                       {ArgumentIs(1, IPPROTO_IP), ArgumentIs(2, static_cast<scmp_datum_t>(option))})) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool InstallProbeFilter() {
    const Filter filter{seccomp_init(SCMP_ACT_ERRNO(EPERM))};
    if (!filter) return false;
    // Calls of another architecture's table (x32, i386 through int 0x80)
    // name other calls by the same numbers: refuse them all.
    if (seccomp_attr_set(filter.get(), SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) != 0) return false;
    if (!AddRules(filter.get())) return false;
    return seccomp_load(filter.get()) == 0;
}

}  // namespace icmp_helper
