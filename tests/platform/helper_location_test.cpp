// SPDX-License-Identifier: MIT
// Where the window finds its helper, for the layouts a program can lie in:
// an installed tree, the build tree, a copy on its own, with and without
// the package's helper. Each row builds its folders in a temporary folder
// of its own, stands them in for the running program and the package
// (ScopedHelperPlaces) and searches. The folders lie in the build tree,
// whose folders pass the ownership rules (a folder under /tmp never would).
// Then the rules themselves (trusted_file.h).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/helper/helper_location.h"
#include "platform/linux/helper/trusted_file.h"
#include "tests/support/helper_places_override.h"

namespace {

namespace fs = std::filesystem;

// Program and PlainFile are both regular files and differ only in mode, 0755 against 0644; Folder
// puts a directory where a file is looked for.
enum class Kind { Program, PlainFile, Folder };

struct Entry {
    Entry(std::string entryPath, Kind entryKind = Kind::Program, std::string fileContent = {})
        : path(std::move(entryPath)), kind(entryKind), content(std::move(fileContent)) {}
    std::string path;  // relative to the row's folder
    Kind kind;
    std::string content;
};

struct LayoutCase {
    const char* name;
    std::vector<Entry> entries;
    std::string program;   // relative to the row's folder; "": unknown
    std::string expected;  // relative to the row's folder; empty: no helper
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

constexpr char kInstalledHelper[] = "usr/local/libexec/quorvale/quorvale-icmp-helper";
constexpr char kBuildHelper[] = "build/libexec/quorvale/quorvale-icmp-helper";
// Where each row's package puts its helper (the row's stand-in for
// /usr/libexec/quorvale/quorvale-icmp-helper).
constexpr char kPackagedHelper[] = "pkg/libexec/quorvale/quorvale-icmp-helper";

std::vector<LayoutCase> Layouts() {
    const Entry window{"build/bin/quorvale"};
    const Entry buildHelper{kBuildHelper};
    const Entry packaged{kPackagedHelper};
    return {
        {"build_tree", {window, buildHelper}, "build/bin/quorvale", kBuildHelper},
        {"installed_tree",
         {{"usr/local/bin/quorvale"}, {kInstalledHelper}},
         "usr/local/bin/quorvale",
         kInstalledHelper},
        {"helper_beside_before_the_packaged_one", {window, buildHelper, packaged}, "build/bin/quorvale", kBuildHelper},
        {"copy_on_its_own", {{"elsewhere/quorvale"}}, "elsewhere/quorvale", ""},
        {"copy_on_its_own_with_the_package", {{"elsewhere/quorvale"}, packaged}, "elsewhere/quorvale", kPackagedHelper},
        {"unknown_program_with_the_package", {packaged}, "", kPackagedHelper},
        {"unknown_program_without_the_package", {}, "", ""},
        {"helper_beside_is_a_folder", {window, {kBuildHelper, Kind::Folder}}, "build/bin/quorvale", ""},
        {"helper_beside_is_a_folder_with_the_package",
         {window, {kBuildHelper, Kind::Folder}, packaged},
         "build/bin/quorvale",
         kPackagedHelper},
        {"helper_beside_may_not_be_run", {window, {kBuildHelper, Kind::PlainFile}}, "build/bin/quorvale", ""},
        {"packaged_helper_is_a_folder",
         {{"elsewhere/quorvale"}, {kPackagedHelper, Kind::Folder}},
         "elsewhere/quorvale",
         ""},
        // The layout of old build trees: a window at the top of the tree and
        // a file beside it that named the helper. Nothing reads that file.
        {"old_build_tree_layout",
         {{"build/quorvale"},
          {"build/icmp_helper/quorvale-icmp-helper"},
          {"build/quorvale-build-tree-helper", Kind::PlainFile, "icmp_helper/quorvale-icmp-helper\n"}},
         "build/quorvale",
         ""},
    };
}

// A fresh folder in the build tree, made as the ownership rules want it
// whatever the user's umask.
fs::path MakeWorkFolder() {
    // Applies to the whole process and stays in force after the return. Make relies on that: the
    // parent folders it creates get 0777 without 022, so 0755, and are never given a mode
    // explicitly.
    umask(022);
    std::string pattern = std::string(QUORVALE_TEST_WORK_DIR) + "/qv-helper-location.XXXXXX";
    // mkdtemp replaces the six X in place, which is why the pattern is a modifiable string. On
    // failure the caller gets an empty path and must check for it.
    if (mkdtemp(pattern.data()) == nullptr) return {};
    // mkdtemp creates the folder with mode 0700; this gives it the same 0755 as the folders below
    // it.
    fs::permissions(pattern, fs::perms(0755));
    return pattern;
}

// The running row's places (the search calls plain functions).
std::string rowsProgram;         // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
std::string rowsPackagedHelper;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
std::string RowsProgram() { return rowsProgram; }
std::string RowsPackagedHelper() { return rowsPackagedHelper; }
const platform::helper::HelperPlaces kRowsPlaces{RowsProgram, RowsPackagedHelper};

class HelperLocation : public ::testing::TestWithParam<LayoutCase> {
protected:
    void SetUp() override {
        root_ = MakeWorkFolder();
        // A fatal failure in SetUp keeps the test body from running, so no row is built under an
        // empty root.
        ASSERT_FALSE(root_.empty());
    }
    void TearDown() override {
        // The overload with an error code keeps a failed removal from throwing out of the
        // teardown.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    void Make(const Entry& entry) const {
        const fs::path path = root_ / entry.path;
        fs::create_directories(path.parent_path());
        if (entry.kind == Kind::Folder) {
            fs::create_directories(path);
            return;
        }
        std::ofstream(path, std::ios::binary) << entry.content;
        fs::permissions(path, entry.kind == Kind::Program ? fs::perms(0755) : fs::perms(0644));
    }

    fs::path root_;
};

TEST_P(HelperLocation, FindsTheHelperBesideTheProgramElseThePackagedOne) {
    const LayoutCase& c = GetParam();
    for (const Entry& entry : c.entries) Make(entry);
    rowsProgram = c.program.empty() ? std::string() : (root_ / c.program).string();
    rowsPackagedHelper = (root_ / kPackagedHelper).string();
    const test_support::ScopedHelperPlaces places(kRowsPlaces);
    const std::string found = platform::helper::SearchHelper();
    if (c.expected.empty()) {
        EXPECT_EQ(found, "");
    } else {
        ASSERT_NE(found, "");
        EXPECT_EQ(fs::canonical(found), fs::canonical(root_ / c.expected)) << found;
    }
}

// Row names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, HelperLocation, ::testing::ValuesIn(Layouts()),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

// This build tree's window finds this build tree's helper: the build lays
// them out as the search expects.
TEST(HelperLocation, ThisBuildTreesWindowFindsThisBuildTreesHelper) {
    rowsProgram = QUORVALE_BUILD_WINDOW;
    rowsPackagedHelper = "";
    const test_support::ScopedHelperPlaces places(kRowsPlaces);
    const std::string found = platform::helper::SearchHelper();
    ASSERT_NE(found, "");
    EXPECT_EQ(fs::canonical(found), fs::canonical(QUORVALE_BUILD_TREE_HELPER)) << found;
}

// The real places: the package's helper where the package puts it, and
// the running program as the kernel names it.
TEST(HelperLocation, RealPlacesAreThePackagesAndTheRunningProgram) {
    const platform::helper::HelperPlaces& real = platform::helper::RealHelperPlaces();
    EXPECT_EQ(real.packagedHelper(), "/usr/libexec/quorvale/quorvale-icmp-helper");
    EXPECT_EQ(fs::canonical(real.runningProgram()), fs::canonical("/proc/self/exe"));
}

// --- the ownership rules --------------------------------------------------
// Each row makes a small trusted tree (folder a/, file a/file, mode 0755),
// breaks it in one way and opens a path in it as a helper or marker is
// opened. Rows marked root change an owner, which only root can.

enum class NeedsRoot { No, Yes };

// One way to break the tree and the answer expected for it. The last two fields are looked at only
// when the verdict is not Trusted.
struct OwnershipCase {
    const char* name;
    NeedsRoot needsRoot;
    // Runs after the intact tree is made, and returns the path because some rows open a link or a
    // detour instead of a/file.
    std::function<std::string(const fs::path& root)> breakTree;  // gives the path to open, relative to root
    platform::trust::Verdict verdict;
    std::string problemStep;  // relative to root; "" for the root itself
    // Everything that follows the step and ": ". It is compared for equality, so a changed wording
    // fails the row.
    std::string reason;       // a part of the problem's text
};

// Without this, GoogleTest would describe a failing row by dumping the bytes of the struct.
void PrintTo(const OwnershipCase& c, std::ostream* out) { *out << c.name; }

constexpr uid_t kOtherUser = 4242;  // no account needed: only the number is compared

// lchown changes a link itself and not its target, and a group of -1 leaves the group alone. The
// function returns void because ASSERT_EQ needs that; a failure leaves this helper but not its
// caller.
void Chown(const fs::path& path, uid_t owner) {
    ASSERT_EQ(lchown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path;
}

// A row's tree with a/file moved down into a new folder a/b, a and b given
// these modes and b this owner: rows about a folder on the way.
std::function<std::string(const fs::path&)> FileBelow(fs::perms modeOfA, fs::perms modeOfB = fs::perms(0755),
                                                      uid_t ownerOfB = static_cast<uid_t>(-1)) {
    return [=](const fs::path& root) {
        fs::create_directory(root / "a/b");
        fs::rename(root / "a/file", root / "a/b/file");
        fs::permissions(root / "a", modeOfA);
        fs::permissions(root / "a/b", modeOfB);
        if (ownerOfB != static_cast<uid_t>(-1)) Chown(root / "a/b", ownerOfB);
        return std::string("a/b/file");
    };
}

std::vector<OwnershipCase> OwnershipCases() {
    using platform::trust::Verdict;
    return {
        {"owned_by_the_running_user_and_read_only_to_others", NeedsRoot::No,
         [](const fs::path&) { return std::string("a/file"); }, Verdict::Trusted, "", ""},
        {"file_writable_by_its_group", NeedsRoot::No,
         [](const fs::path& root) {
             fs::permissions(root / "a/file", fs::perms(0775));
             return std::string("a/file");
         },
         Verdict::Untrusted, "a/file", "writable by its group (mode 0775)"},
        {"file_writable_by_others", NeedsRoot::No,
         [](const fs::path& root) {
             fs::permissions(root / "a/file", fs::perms(0757));
             return std::string("a/file");
         },
         Verdict::Untrusted, "a/file", "writable by others (mode 0757)"},
        {"folder_writable_by_its_group", NeedsRoot::No,
         [](const fs::path& root) {
             fs::permissions(root / "a", fs::perms(0775));
             return std::string("a/file");
         },
         Verdict::Untrusted, "a", "writable by its group (mode 0775)"},
        {"sticky_folder_writable_by_everyone_holding_the_file", NeedsRoot::No,
         [](const fs::path& root) {
             fs::permissions(root / "a", fs::perms(01777));
             return std::string("a/file");
         },
         Verdict::Untrusted, "a", "writable by others (mode 1777)"},
        // As a checkout in /tmp: nobody else can rename or remove the
        // user's folder in a sticky one, and that folder is checked.
        {"sticky_folder_writable_by_everyone_on_the_way", NeedsRoot::No, FileBelow(fs::perms(01777)), Verdict::Trusted,
         "", ""},
        {"sticky_folder_writable_by_its_group_on_the_way", NeedsRoot::No, FileBelow(fs::perms(01775)), Verdict::Trusted,
         "", ""},
        {"folder_writable_by_everyone_on_the_way_without_sticky_bit", NeedsRoot::No, FileBelow(fs::perms(0777)),
         Verdict::Untrusted, "a", "writable by others (mode 0777)"},
        {"sticky_folder_on_the_way_to_a_writable_folder", NeedsRoot::No, FileBelow(fs::perms(01777), fs::perms(0777)),
         Verdict::Untrusted, "a/b", "writable by others (mode 0777)"},
        {"symlink_at_the_last_step", NeedsRoot::No,
         [](const fs::path& root) {
             fs::create_symlink("file", root / "a/link");
             return std::string("a/link");
         },
         Verdict::Untrusted, "a/link", "a symbolic link"},
        {"symlinked_folder_on_the_way", NeedsRoot::No,
         [](const fs::path& root) {
             fs::create_directory_symlink("a", root / "b");
             return std::string("b/file");
         },
         Verdict::Untrusted, "b", "a symbolic link"},
        {"dot_dot_out_of_a_folder_writable_by_others", NeedsRoot::No,
         [](const fs::path& root) {
             fs::create_directory(root / "a/open");
             fs::permissions(root / "a/open", fs::perms(0777));
             return std::string("a/open/../file");
         },
         Verdict::Untrusted, "a/open", "writable by others (mode 0777)"},
        {"dot_dot_through_trusted_folders", NeedsRoot::No,
         [](const fs::path& root) {
             fs::create_directory(root / "a/sub");
             return std::string("a/sub/.././file");
         },
         Verdict::Trusted, "", ""},
        {"folder_at_the_last_step", NeedsRoot::No, [](const fs::path&) { return std::string("a"); }, Verdict::Untrusted,
         "a", "not a regular file"},
        {"missing_file", NeedsRoot::No, [](const fs::path&) { return std::string("a/none"); }, Verdict::Missing,
         "a/none", "does not exist"},
        {"file_owned_by_another_user", NeedsRoot::Yes,
         [](const fs::path& root) {
             Chown(root / "a/file", kOtherUser);
             return std::string("a/file");
         },
         Verdict::Untrusted, "a/file", "owned by uid 4242, neither root nor the running user"},
        {"folder_of_another_user_in_a_sticky_folder", NeedsRoot::Yes,
         FileBelow(fs::perms(01777), fs::perms(0755), kOtherUser), Verdict::Untrusted, "a/b",
         "owned by uid 4242, neither root nor the running user"},
        {"folder_owned_by_another_user", NeedsRoot::Yes,
         [](const fs::path& root) {
             Chown(root / "a", kOtherUser);
             return std::string("a/file");
         },
         Verdict::Untrusted, "a", "owned by uid 4242, neither root nor the running user"},
        {"symlink_owned_by_root_to_a_file_of_another_user", NeedsRoot::Yes,
         [](const fs::path& root) {
             Chown(root / "a/file", kOtherUser);
             fs::create_symlink("file", root / "a/link");
             return std::string("a/link");
         },
         Verdict::Untrusted, "a/link", "a symbolic link"},
    };
}

class OwnershipRules : public ::testing::TestWithParam<OwnershipCase> {
protected:
    void SetUp() override {
        // Skipping leaves SetUp before any folder exists and prevents the test body from running,
        // but TearDown still runs.
        if (GetParam().needsRoot == NeedsRoot::Yes && geteuid() != 0) {
            GTEST_SKIP() << "needs root to give a file to another user";
        }
        root_ = MakeWorkFolder();
        ASSERT_FALSE(root_.empty());
        fs::create_directory(root_ / "a");
        fs::permissions(root_ / "a", fs::perms(0755));
        std::ofstream(root_ / "a/file") << "#!/bin/sh\n";
        fs::permissions(root_ / "a/file", fs::perms(0755));
    }
    void TearDown() override {
        std::error_code ignored;
        // The root is empty when the row was skipped or the folder could not be made.
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }
    fs::path root_;
};

TEST_P(OwnershipRules, OpensOnlyWhatNobodyElseCanChange) {
    const OwnershipCase& c = GetParam();
    const std::string relative = c.breakTree(root_);
    for (const auto use : {platform::trust::FileUse::Run, platform::trust::FileUse::Read}) {
        const platform::trust::TrustedFile opened = platform::trust::OpenTrusted((root_ / relative).string(), use);
        EXPECT_EQ(opened.verdict, c.verdict) << opened.problem;
        if (c.verdict == platform::trust::Verdict::Trusted) {
            EXPECT_GE(opened.fd.get(), 0);
            struct stat got {};
            struct stat expected {};
            ASSERT_EQ(fstat(opened.fd.get(), &got), 0);
            ASSERT_EQ(stat((root_ / relative).c_str(), &expected), 0);
            EXPECT_EQ(got.st_ino, expected.st_ino);
        } else {
            EXPECT_EQ(opened.fd.get(), -1);
            EXPECT_EQ(opened.problem, (root_ / c.problemStep).string() + ": " + c.reason) << opened.problem;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, OwnershipRules, ::testing::ValuesIn(OwnershipCases()),
                         [](const ::testing::TestParamInfo<OwnershipCase>& info) {
                             // The suffix marks in the test list which rows are skipped for an
                             // ordinary user.
                             return std::string(info.param.name) +
                                    (info.param.needsRoot == NeedsRoot::Yes ? "_root" : "");
                         });

TEST(OwnershipRules, RelativePathIsRefused) {
    const platform::trust::TrustedFile opened = platform::trust::OpenTrusted("a/file", platform::trust::FileUse::Run);
    EXPECT_NE(opened.verdict, platform::trust::Verdict::Trusted);
    EXPECT_EQ(opened.fd.get(), -1);
}

}  // namespace
