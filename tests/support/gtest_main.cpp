// SPDX-License-Identifier: MIT
// The main of every GoogleTest program. GoogleTest reports a skipped test
// as passed, so the skip rule of tests/support/skip.h is applied here, to
// the whole run: when every test that ran was skipped (a test that needs
// root, run without it) the program exits as skipped, and under CI any
// skipped test fails the program. The skip line names the skipped tests'
// own reasons, so that a summary that shows only that line still says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/skip.h"

namespace {

// Keeps the message of every GTEST_SKIP() of the run, each text once.
class SkipReasons : public ::testing::EmptyTestEventListener {
public:
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.skipped()) return;
        const std::string reason = OneLine(result.message());
        if (std::find(reasons_.begin(), reasons_.end(), reason) == reasons_.end()) reasons_.push_back(reason);
    }

    // "REASON; REASON (N test(s) skipped)", or the count alone where no
    // skip gave a reason.
    std::string Text(int skipped) const {
        std::string text;
        for (const std::string& reason : reasons_) {
            if (reason.empty()) continue;
            if (!text.empty()) text += "; ";
            text += reason;
        }
        const std::string count = std::to_string(skipped) + " test(s) skipped";
        return text.empty() ? count : text + " (" + count + ")";
    }

private:
    // The message on one line, without the line ends and blanks some
    // GoogleTest versions put around it.
    static std::string OneLine(const std::string& message) {
        std::string line;
        bool blank = false;
        for (const char c : message) {
            if (c == '\n' || c == '\r' || c == ' ' || c == '\t') {
                blank = !line.empty();
                continue;
            }
            if (blank) line += ' ';
            blank = false;
            line += c;
        }
        return line;
    }

    std::vector<std::string> reasons_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // GoogleTest owns and deletes the listeners it is given.
    auto* reasons = new SkipReasons;
    ::testing::UnitTest::GetInstance()->listeners().Append(reasons);
    const int result = RUN_ALL_TESTS();
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (result != 0 || run.skipped_test_count() == 0) return result;
    // Outside CI a run that also passed tests keeps its pass; the skipped
    // ones are listed above with their reasons.
    if (!test_support::SkipsAreFailures() && run.successful_test_count() > 0) return result;
    return test_support::ExitSkipping(reasons->Text(run.skipped_test_count()));
}
