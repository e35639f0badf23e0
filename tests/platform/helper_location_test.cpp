// SPDX-License-Identifier: MIT
// Where the window finds its helper, for the layouts a program can lie in:
// an installed tree, a build tree with its marker, a copy on its own, and
// markers that are broken or hostile. Each row builds its folders in a
// temporary folder of its own and asks for the helper of one program there.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/helper_client.h"

namespace {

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
        {"copy_taken_out_with_an_absolute_marker",
         {{"elsewhere/quorvale"}, buildHelper, Marker("elsewhere", "@ROOT@/" + std::string(kBuildHelper))},
         "elsewhere/quorvale",
         ""},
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

class HelperLocation : public ::testing::TestWithParam<LayoutCase> {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qv-helper-location.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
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
    if (GetParam().expected.empty()) {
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
TEST(HelperLocation, ThisBuildTreesProgramFindsThisBuildTreesHelper) {
    const std::string found = platform::helper::FindHelper();
    ASSERT_NE(found, "");
    EXPECT_EQ(fs::canonical(found), fs::canonical(QUORVALE_BUILD_TREE_HELPER)) << found;
}

}  // namespace
