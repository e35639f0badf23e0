// SPDX-License-Identifier: MIT
// Where the window finds its helper, for the layouts a program can lie in:
// an installed tree, a build tree with its marker, a copy on its own, and
// markers that are broken or hostile. Each row builds its folders in a
// temporary folder of its own and asks for the helper of one program there.
// The folders lie in the build tree, whose folders pass the ownership rules
// (a folder under /tmp never would). This file is built twice: once with
// the build tree's helper search, once with the installed program's
// (QUORVALE_TEST_INSTALLED_SEARCH), which must never read a marker.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/helper/helper_location.h"
#include "platform/linux/helper/trusted_file.h"

namespace {

#ifdef QUORVALE_TEST_INSTALLED_SEARCH
constexpr bool kReadsMarker = false;
#else
constexpr bool kReadsMarker = true;
#endif

namespace fs = std::filesystem;
using platform::helper::FindHelperFor;
using platform::helper::kBuildTreeMarker;

enum class Kind { Program, PlainFile, Folder };

struct Entry {
    Entry(std::string entryPath, Kind entryKind = Kind::Program, std::string fileContent = {})
        : path(std::move(entryPath)), kind(entryKind), content(std::move(fileContent)) {}
    std::string path;  // relative to the row's folder
    Kind kind;
    std::string content;  // "@ROOT@" becomes the row's folder
};

struct LayoutCase {
    const char* name;
    std::vector<Entry> entries;
    std::string program;
    std::string expected;  // empty: no helper
};

Entry Marker(const std::string& folder, std::string content) {
    return {folder + "/" + kBuildTreeMarker, Kind::PlainFile, std::move(content)};
}

constexpr char kInstalledHelper[] = "usr/libexec/quorvale/quorvale-icmp-helper";
constexpr char kBuildHelper[] = "build/icmp_helper/quorvale-icmp-helper";

std::string Repeated(const std::string& part, std::size_t times) {
    std::string whole;
    for (std::size_t i = 0; i < times; ++i) whole += part;
    return whole;
}

std::vector<LayoutCase> Layouts() {
    const Entry window{"build/quorvale"};
    const Entry buildHelper{kBuildHelper};
    const std::string toBuildHelper = "icmp_helper/quorvale-icmp-helper\n";
    return {
        {"copy_on_its_own", {{"elsewhere/quorvale"}}, "elsewhere/quorvale", ""},
        {"installed_tree", {{"usr/bin/quorvale"}, {kInstalledHelper}}, "usr/bin/quorvale", kInstalledHelper},
        {"build_tree", {window, buildHelper, Marker("build", toBuildHelper)}, "build/quorvale", kBuildHelper},
        {"build_tree_test_folder",
         {{"build/tests/platform/a_test"}, buildHelper, Marker("build/tests/platform", "../../" + toBuildHelper)},
         "build/tests/platform/a_test",
         kBuildHelper},
        {"marker_without_final_newline",
         {window, buildHelper, Marker("build", "icmp_helper/quorvale-icmp-helper")},
         "build/quorvale",
         kBuildHelper},
        {"installed_helper_before_marker",
         {{"usr/bin/quorvale"},
          {kInstalledHelper},
          {"usr/bin/icmp_helper/quorvale-icmp-helper"},
          Marker("usr/bin", toBuildHelper)},
         "usr/bin/quorvale",
         kInstalledHelper},
        {"no_marker_beside_the_program",
         {{"build/sub/quorvale"}, buildHelper, Marker("build", toBuildHelper)},
         "build/sub/quorvale",
         ""},
        {"absolute_marker_names_a_helper_elsewhere",
         {{"elsewhere/quorvale"}, buildHelper, Marker("elsewhere", "@ROOT@/" + std::string(kBuildHelper))},
         "elsewhere/quorvale",
         kBuildHelper},
        {"marker_names_nothing", {window, Marker("build", toBuildHelper)}, "build/quorvale", ""},
        {"marker_names_a_plain_file",
         {window, {kBuildHelper, Kind::PlainFile}, Marker("build", toBuildHelper)},
         "build/quorvale",
         ""},
        {"marker_names_a_folder",
         {window, {kBuildHelper, Kind::Folder}, Marker("build", toBuildHelper)},
         "build/quorvale",
         ""},
        {"installed_helper_is_a_folder",
         {{"usr/bin/quorvale"}, {kInstalledHelper, Kind::Folder}},
         "usr/bin/quorvale",
         ""},
        {"empty_marker", {window, buildHelper, Marker("build", "")}, "build/quorvale", ""},
        {"marker_of_a_newline_only", {window, buildHelper, Marker("build", "\n")}, "build/quorvale", ""},
        {"marker_of_two_lines",
         {window, buildHelper, Marker("build", toBuildHelper + "icmp_helper/quorvale-icmp-helper\n")},
         "build/quorvale",
         ""},
        {"marker_with_a_nul",
         {window, buildHelper, Marker("build", "icmp_helper/quorvale-icmp-helper" + std::string(1, '\0') + "x")},
         "build/quorvale",
         ""},
        {"marker_longer_than_a_path",
         {window, buildHelper, Marker("build", Repeated("./", PATH_MAX / 2 + 8) + toBuildHelper)},
         "build/quorvale",
         ""},
        {"marker_is_a_folder",
         {window, buildHelper, {std::string("build/") + kBuildTreeMarker, Kind::Folder}},
         "build/quorvale",
         ""},
    };
}

// A fresh folder in the build tree, made as the ownership rules want it
// whatever the user's umask.
fs::path MakeWorkFolder() {
    umask(022);
    std::string pattern = std::string(QUORVALE_TEST_WORK_DIR) + "/qv-helper-location.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return {};
    fs::permissions(pattern, fs::perms(0755));
    return pattern;
}

class HelperLocation : public ::testing::TestWithParam<LayoutCase> {
protected:
    void SetUp() override {
        root_ = MakeWorkFolder();
        ASSERT_FALSE(root_.empty());
    }
    void TearDown() override {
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
        std::string content = entry.content;
        if (const std::size_t at = content.find("@ROOT@"); at != std::string::npos) {
            content.replace(at, 6, root_.string());
        }
        std::ofstream(path, std::ios::binary) << content;
        fs::permissions(path, entry.kind == Kind::Program ? fs::perms(0755) : fs::perms(0644));
    }

    fs::path root_;
};

TEST_P(HelperLocation, FindsTheHelperOfTheProgramsOwnTreeOnly) {
    for (const Entry& entry : GetParam().entries) Make(entry);
    const std::string found = FindHelperFor((root_ / GetParam().program).string());
    const bool throughMarker = GetParam().expected != kInstalledHelper;
    if (GetParam().expected.empty() || (throughMarker && !kReadsMarker)) {
        EXPECT_EQ(found, "");
    } else {
        ASSERT_NE(found, "");
        EXPECT_EQ(fs::canonical(found), fs::canonical(root_ / GetParam().expected)) << found;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, HelperLocation, ::testing::ValuesIn(Layouts()),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST(HelperLocation, NoProgramPathFindsNoHelper) { EXPECT_EQ(FindHelperFor(""), ""); }

// The marker that the build writes beside this test finds the build tree's
// own helper: the build and the program agree on the marker's name and form.
// The installed program's search, beside the same marker, finds nothing.
TEST(HelperLocation, ThisBuildTreesProgramFindsThisBuildTreesHelper) {
    const std::string found = platform::helper::FindHelper();
    if (!kReadsMarker) {
        EXPECT_EQ(found, "");
        return;
    }
    ASSERT_NE(found, "");
    EXPECT_EQ(fs::canonical(found), fs::canonical(QUORVALE_BUILD_TREE_HELPER)) << found;
}

#ifndef QUORVALE_TEST_INSTALLED_SEARCH
// --- the ownership rules --------------------------------------------------
// Each row makes a small trusted tree (folder a/, file a/file, mode 0755),
// breaks it in one way and opens a path in it as a helper or marker is
// opened. Rows marked root change an owner, which only root can.

enum class NeedsRoot { No, Yes };

struct OwnershipCase {
    const char* name;
    NeedsRoot needsRoot;
    std::function<std::string(const fs::path& root)> breakTree;  // gives the path to open, relative to root
    platform::trust::Verdict verdict;
    std::string problemStep;  // relative to root; "" for the root itself
    std::string reason;       // a part of the problem's text
};

void PrintTo(const OwnershipCase& c, std::ostream* out) { *out << c.name; }

constexpr uid_t kOtherUser = 4242;  // no account needed: only the number is compared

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
                             return std::string(info.param.name) +
                                    (info.param.needsRoot == NeedsRoot::Yes ? "_root" : "");
                         });

TEST(OwnershipRules, RelativePathIsRefused) {
    const platform::trust::TrustedFile opened = platform::trust::OpenTrusted("a/file", platform::trust::FileUse::Run);
    EXPECT_NE(opened.verdict, platform::trust::Verdict::Trusted);
    EXPECT_EQ(opened.fd.get(), -1);
}

// A marker the rules refuse is not read: no helper, and the problem names
// the step and why, as the window's stderr line does.
struct MarkerCase {
    const char* name;
    NeedsRoot needsRoot;
    std::function<void(const fs::path& root)> breakTree;
    std::string problem;  // with "@ROOT@" for the row's folder
};

void PrintTo(const MarkerCase& c, std::ostream* out) { *out << c.name; }

std::vector<MarkerCase> MarkerCases() {
    const std::string notUsed = "; the helper it names is not run";
    return {
        {"marker_writable_by_its_group", NeedsRoot::No,
         [](const fs::path& root) { fs::permissions(root / "build" / kBuildTreeMarker, fs::perms(0664)); },
         "@ROOT@/build/quorvale-build-tree-helper: writable by its group (mode 0664)" + notUsed},
        {"program_folder_writable_by_everyone", NeedsRoot::No,
         [](const fs::path& root) { fs::permissions(root / "build", fs::perms(01777)); },
         "@ROOT@/build: writable by others (mode 1777)" + notUsed},
        {"marker_is_a_symlink", NeedsRoot::No,
         [](const fs::path& root) {
             fs::rename(root / "build" / kBuildTreeMarker, root / "build/real-marker");
             fs::create_symlink("real-marker", root / "build" / kBuildTreeMarker);
         },
         "@ROOT@/build/quorvale-build-tree-helper: a symbolic link" + notUsed},
        {"marker_owned_by_another_user", NeedsRoot::Yes,
         [](const fs::path& root) { Chown(root / "build" / kBuildTreeMarker, kOtherUser); },
         "@ROOT@/build/quorvale-build-tree-helper: owned by uid 4242, neither root nor the running user" + notUsed},
        {"program_folder_owned_by_another_user", NeedsRoot::Yes,
         [](const fs::path& root) { Chown(root / "build", kOtherUser); },
         "@ROOT@/build: owned by uid 4242, neither root nor the running user" + notUsed},
    };
}

class MarkerRules : public ::testing::TestWithParam<MarkerCase> {
protected:
    void SetUp() override {
        if (GetParam().needsRoot == NeedsRoot::Yes && geteuid() != 0) {
            GTEST_SKIP() << "needs root to give a file to another user";
        }
        root_ = MakeWorkFolder();
        ASSERT_FALSE(root_.empty());
        fs::create_directories(root_ / "build/icmp_helper");
        for (const char* program : {"build/quorvale", kBuildHelper}) {
            std::ofstream(root_ / program) << "#!/bin/sh\n";
            fs::permissions(root_ / program, fs::perms(0755));
        }
        std::ofstream(root_ / "build" / kBuildTreeMarker) << "icmp_helper/quorvale-icmp-helper\n";
        fs::permissions(root_ / "build" / kBuildTreeMarker, fs::perms(0644));
    }
    void TearDown() override {
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }
    fs::path root_;
};

TEST_P(MarkerRules, AMarkerOthersCanChangeIsNotRead) {
    ASSERT_NE(FindHelperFor((root_ / "build/quorvale").string()), "") << "the intact tree must find its helper";
    GetParam().breakTree(root_);
    const platform::helper::HelperSearch search =
        platform::helper::SearchHelperFor((root_ / "build/quorvale").string());
    EXPECT_EQ(search.path, "");
    std::string problem = GetParam().problem;
    problem.replace(problem.find("@ROOT@"), 6, root_.string());
    EXPECT_EQ(search.problem, problem);
}

INSTANTIATE_TEST_SUITE_P(Markers, MarkerRules, ::testing::ValuesIn(MarkerCases()),
                         [](const ::testing::TestParamInfo<MarkerCase>& info) {
                             return std::string(info.param.name) +
                                    (info.param.needsRoot == NeedsRoot::Yes ? "_root" : "");
                         });

#endif

}  // namespace
