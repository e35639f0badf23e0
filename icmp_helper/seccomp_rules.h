// SPDX-License-Identifier: MIT
// The system calls the helper may make once its raw socket is open: those
// one echo probe and its reply need, and nothing else. Every other call
// fails with EPERM: no new sockets of any family (AF_PACKET among them),
// no socket option but IP_TTL and IP_TOS (so never IP_HDRINCL, and the ICMP
// type filter set before stays), no sendmsg (which could pass the raw
// socket out), no files, no new processes or programs.
#pragma once

namespace icmp_helper {

// Loads the filter into the calling process for good (no_new_privs must be
// set). False when it could not be built or loaded.
bool InstallProbeFilter();

}  // namespace icmp_helper
