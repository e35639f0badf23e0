// SPDX-License-Identifier: MIT
// The system calls the helper may make once its raw socket is open: those
// one echo probe and its reply need, and nothing else. Every other call
// fails with EPERM: no new sockets of any family (AF_PACKET among them),
// no socket options (so never IP_HDRINCL, and the ICMP type filter set
// before stays), no sendmsg (which could pass the raw socket out), no
// files, no new processes or programs.
//
// The calls are named in each architecture's own form (mmap2 and the
// 64-bit time calls on 32-bit systems, ppoll where there is no poll), and
// each socket call is allowed both as a call of its own and through
// socketcall, where the C library multiplexes them (i386, s390x). No rule
// checks the arguments of a socket call, since socketcall keeps them in
// memory, out of the filter's sight. A call the rules name that the
// architecture lacks, or an architecture without rules, is an error: the
// filter is then not built at all.
#pragma once

#include <cstdint>

namespace icmp_helper {

// A build with the sanitizers (QUORVALE_SANITIZE) lets their runtime make
// a few calls more.
#ifdef QUORVALE_SANITIZED_BUILD
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// Loads the filter of the running architecture into the calling process
// for good (no_new_privs must be set). False when it could not be built or
// loaded; a call or architecture the rules do not fit is named on
// standard error.
bool InstallProbeFilter();

// Writes the filter the helper would load on `architecture` (a libseccomp
// SCMP_ARCH_ token) to fd as a classic BPF program, for checking the rules
// of every architecture on one machine. False as InstallProbeFilter.
bool ExportProbeFilter(std::uint32_t architecture, int fd);

}  // namespace icmp_helper
