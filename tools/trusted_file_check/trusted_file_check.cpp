// SPDX-License-Identifier: MIT
// Says whether a file passes the ownership rules of trusted_file.h for the
// user running this program: nobody but root or that user can change the
// file or a folder from / down to it, and no step is a symbolic link. Run
// by root, that is: the file and its folders are root's alone.
//   trusted_file_check ABSOLUTE_PATH
// Exits 0 when it passes; else prints the first step that fails and why
// ("<path>: <reason>") and exits 1. Exits 2 on wrong usage.
#include <cstdio>

#include "platform/linux/helper/trusted_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: trusted_file_check ABSOLUTE_PATH\n", stderr);
        return 2;
    }
    const platform::trust::TrustedFile file = platform::trust::OpenTrusted(argv[1], platform::trust::FileUse::Run);
    if (file.verdict == platform::trust::Verdict::Trusted) return 0;
    std::printf("%s\n", file.problem.c_str());
    return 1;
}
