// SPDX-License-Identifier: MIT
// Opening a file that nobody but root or the running user can change, so
// that what the window reads or runs is what its user (or root) put there.
// A file passes when it and every folder from / down to it are owned by
// root or by the effective user and writable by neither group nor others,
// and when no step on the way is a symbolic link. A sticky folder others
// may write, such as /tmp, is passed on the way to a folder of root's or
// the user's below it (a checkout in /tmp), never as the file's own
// folder. The walk goes from / one folder descriptor at a time, so a
// folder swapped for a link while it runs is caught rather than followed,
// and the descriptor it gives is of the very file it checked.
#pragma once

#include <string>

#include "platform/linux/descriptor.h"

namespace platform::trust {

enum class FileUse {
    Run,   // opened O_PATH: only to be run through /proc/self/fd
    Read,  // opened for reading
};

enum class Verdict {
    Trusted,
    Missing,    // some step does not exist
    Untrusted,  // some step fails the ownership rules
};

struct TrustedFile {
    Descriptor fd;  // close-on-exec; none unless Trusted
    Verdict verdict = Verdict::Missing;
    std::string problem;  // "<path>: <reason>" unless Trusted
};

// Opens the regular file at absolutePath for use. "." and ".." steps are
// walked as the kernel walks them, each folder they reach checked again.
TrustedFile OpenTrusted(const std::string& absolutePath, FileUse use);

}  // namespace platform::trust
