// SPDX-License-Identifier: MIT
// Reading a routine's forward from a library's export table: a small PE
// image built byte by byte, whole and damaged in each way a bad image can
// be, and the system's own icmp.dll.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "win32_support/export_forward.h"
#include "win32_support/routine_binding.h"

namespace {

using win32_support::ExportForward;
using win32_support::ForwardOf;
using win32_support::ImageSize;

// Offsets of the image below. The export directory spans 0x200 to 0x300;
// "Forwarded" points at a text inside it, "Plain" at code outside it.
constexpr std::size_t kPeHeader = 0x40;
constexpr std::size_t kOptional = kPeHeader + 24;
constexpr std::size_t kExports = 0x200;
constexpr std::size_t kExportsSize = 0x100;
constexpr std::size_t kFunctions = 0x240;
constexpr std::size_t kNames = 0x250;
constexpr std::size_t kOrdinals = 0x260;
constexpr std::size_t kForwardText = 0x280;
constexpr std::size_t kImageSize = 0x400;

// The bytes a cut image leaves out are still there behind its end, as they
// are in a mapped library, so a read past the end finds what a whole image
// would hold and shows as a forward found.
class Image {
public:
    explicit Image(bool wide = false) : bytes_(kImageSize, 0), size_(kImageSize) {
        Put(0, 0x5A4D, 2);  // "MZ"
        Put(0x3C, kPeHeader, 4);
        Put(kPeHeader, 0x4550, 4);  // "PE\0\0"
        Put(kOptional, wide ? 0x20B : 0x10B, 2);
        Put(kOptional + 56, kImageSize, 4);
        const std::size_t directories = kOptional + (wide ? 108 : 92);
        Put(directories, 16, 4);
        Put(directories + 4, kExports, 4);
        Put(directories + 8, kExportsSize, 4);
        Put(kExports + 20, 2, 4);  // functions
        Put(kExports + 24, 2, 4);  // names
        Put(kExports + 28, kFunctions, 4);
        Put(kExports + 32, kNames, 4);
        Put(kExports + 36, kOrdinals, 4);
        Put(kFunctions, kForwardText, 4);
        Put(kFunctions + 4, 0x1000, 4);
        Put(kNames, 0x270, 4);
        Put(kNames + 4, 0x330, 4);
        Put(kOrdinals, 0, 2);
        Put(kOrdinals + 2, 1, 2);
        PutText(0x270, "Forwarded");
        PutText(0x330, "Plain");
        PutText(kForwardText, "IPHLPAPI.IcmpCreateFile");
    }

    void Put(std::size_t at, std::uint32_t value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) bytes_.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
    void PutText(std::size_t at, const std::string& text) {
        for (std::size_t i = 0; i <= text.size(); ++i) bytes_.at(at + i) = i < text.size() ? text[i] : 0;
    }
    void CutTo(std::size_t size) { size_ = size; }
    std::span<const std::uint8_t> bytes() const { return std::span<const std::uint8_t>(bytes_).first(size_); }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t size_;
};

// The damages and boundaries below move one table entry or the forward text
// to where a bound lies.
void MoveFunctionEntryTo(Image& image, std::size_t at) {
    image.Put(kExports + 28, at, 4);
    image.Put(at, kForwardText, 4);
}

// A forward text that fills the export directory up to its last byte, so
// that its NUL, if any, lies right behind the directory.
void FillDirectoryWithForwardText(Image& image) {
    const std::string text = "IPHLPAPI.IcmpCreateFile";
    for (std::size_t at = kForwardText; at < kExports + kExportsSize; ++at) {
        image.Put(at, at - kForwardText < text.size() ? text[at - kForwardText] : 'A', 1);
    }
}

// A directory of declared size holding the forward text in the header's
// first twelve bytes, which the reader does not use.
void PutForwardTextInTheHeader(Image& image, std::uint32_t declaredSize) {
    image.Put(kOptional + 100, declaredSize, 4);
    image.PutText(kExports, "IPHL.Icmp");
    image.Put(kFunctions, kExports, 4);
}

std::string Shown(const std::optional<ExportForward>& forward) {
    return forward ? forward->library + "." + forward->routine : "no forward";
}

TEST(ExportForward, AWholeImage) {
    struct Row {
        const char* name;
        bool wide;
        const char* routine;
        const char* forward;
    };
    for (const Row row : {Row{"a forwarded routine", false, "Forwarded", "IPHLPAPI.IcmpCreateFile"},
                          Row{"the same in a 64-bit image", true, "Forwarded", "IPHLPAPI.IcmpCreateFile"},
                          Row{"a routine of its own", false, "Plain", "no forward"},
                          Row{"a routine it does not export", false, "Missing", "no forward"},
                          Row{"a name that only begins like one", false, "Forward", "no forward"},
                          Row{"no name", false, "", "no forward"}}) {
        SCOPED_TRACE(row.name);
        const Image image(row.wide);
        EXPECT_EQ(Shown(ForwardOf(image.bytes(), row.routine)), row.forward);
        EXPECT_EQ(ImageSize(image.bytes()), kImageSize);
    }
}

// Just inside each bound the damaged images below cross, the forward is
// still found: the bounds are where they belong, not one byte early.
TEST(ExportForward, AnImageRightAtEachBoundStillForwards) {
    struct Row {
        const char* name;
        std::function<void(Image&)> change;
        std::string forward;
    };
    const Row rows[] = {
        {"a function entry ending at the image's last byte",
         [](Image& image) { MoveFunctionEntryTo(image, kImageSize - 4); }, "IPHLPAPI.IcmpCreateFile"},
        {"a forward text whose NUL is the directory's last byte",
         [](Image& image) {
             FillDirectoryWithForwardText(image);
             image.Put(kExports + kExportsSize - 1, 0, 1);
         },
         "IPHLPAPI.IcmpCreateFile" + std::string(kExports + kExportsSize - 1 - kForwardText - 23, 'A')},
        {"an ordinal one below the function count",
         [](Image& image) {
             image.Put(kOrdinals, 1, 2);
             image.Put(kFunctions + 4, kForwardText, 4);
         },
         "IPHLPAPI.IcmpCreateFile"},
        {"a directory exactly as large as its header", [](Image& image) { PutForwardTextInTheHeader(image, 40); },
         "IPHL.Icmp"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Image image;
        row.change(image);
        EXPECT_EQ(Shown(ForwardOf(image.bytes(), "Forwarded")), row.forward);
    }
}

// Each way an image can be damaged gives "no forward", never a read outside
// the bytes (the sanitizers do not run on this build: the bytes end where
// each damage puts the end, and what lies behind that end would make a
// forward).
TEST(ExportForward, ADamagedImageGivesNoForward) {
    struct Row {
        const char* name;
        std::function<void(Image&)> damage;
    };
    const Row rows[] = {
        {"not an image", [](Image& image) { image.Put(0, 0x4D5A, 2); }},
        {"no PE signature", [](Image& image) { image.Put(kPeHeader, 0x4551, 4); }},
        {"PE header past the end", [](Image& image) { image.Put(0x3C, 0xFFFFFFF0, 4); }},
        {"an unknown optional header", [](Image& image) { image.Put(kOptional, 0x107, 2); }},
        {"no data directories", [](Image& image) { image.Put(kOptional + 92, 0, 4); }},
        {"cut before the export directory", [](Image& image) { image.CutTo(kExports); }},
        {"cut inside the export directory", [](Image& image) { image.CutTo(kExports + 30); }},
        {"export directory past the end", [](Image& image) { image.Put(kOptional + 96, 0xFFFFFF00, 4); }},
        {"export directory longer than the image", [](Image& image) { image.Put(kOptional + 100, 0xFFFFFFFF, 4); }},
        {"name table past the end", [](Image& image) { image.Put(kExports + 32, 0xFFFFFFFC, 4); }},
        {"a name past the end", [](Image& image) { image.Put(kNames, 0xFFFFFFFF, 4); }},
        {"ordinal table past the end", [](Image& image) { image.Put(kExports + 36, 0xFFFFFFFF, 4); }},
        {"an ordinal beyond the functions", [](Image& image) { image.Put(kOrdinals, 2, 2); }},
        {"function table past the end", [](Image& image) { image.Put(kExports + 28, 0xFFFFFFFE, 4); }},
        {"cut inside the forward text", [](Image& image) { image.CutTo(kForwardText + 5); }},
        {"a forward text without its end",
         [](Image& image) {
             for (std::size_t at = kForwardText; at < kExports + kExportsSize; ++at) image.Put(at, 'A', 1);
         }},
        {"a function entry one byte past the image",
         [](Image& image) {
             MoveFunctionEntryTo(image, kImageSize - 4);
             image.CutTo(kImageSize - 1);
         }},
        {"a forward text with no NUL before the directory's end, which ends the image",
         [](Image& image) {
             FillDirectoryWithForwardText(image);
             image.CutTo(kExports + kExportsSize);
         }},
        {"a forward text whose NUL lies past the directory",
         [](Image& image) {
             FillDirectoryWithForwardText(image);
             for (std::size_t at = kExports + kExportsSize; at < kExports + kExportsSize + 8; ++at) {
                 image.Put(at, 'A', 1);
             }
         }},
        {"an ordinal equal to the function count",
         [](Image& image) {
             image.Put(kOrdinals, 2, 2);
             image.Put(kFunctions + 8, kForwardText, 4);
         }},
        {"a directory declared smaller than its 40-byte header",
         [](Image& image) { PutForwardTextInTheHeader(image, 39); }},
        {"a forward without a dot", [](Image& image) { image.PutText(kForwardText, "IPHLPAPI"); }},
        {"a forward without a library", [](Image& image) { image.PutText(kForwardText, ".IcmpCreateFile"); }},
        {"a forward without a routine", [](Image& image) { image.PutText(kForwardText, "IPHLPAPI."); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Image image;
        row.damage(image);
        EXPECT_EQ(Shown(ForwardOf(image.bytes(), "Forwarded")), "no forward");
    }
}

// A forward by ordinal ("IPHLPAPI.#12") leads to the export of that
// ordinal: the directory's ordinal base is the first, and there are as many
// as the function count, here three: a forward, code, a forward. The entry
// one past the last holds a forward too, so that reading it shows.
TEST(ExportForward, ByOrdinal) {
    struct Row {
        const char* name;
        std::uint32_t base;
        std::uint16_t ordinal;
        const char* forward;
    };
    for (const Row row :
         {Row{"the base", 1, 1, "IPHLPAPI.IcmpCreateFile"}, Row{"one of code", 1, 2, "no forward"},
          Row{"the last", 1, 3, "IPHLPAPI.IcmpCreateFile"}, Row{"one below the base", 1, 0, "no forward"},
          Row{"the base plus the function count", 1, 4, "no forward"},
          Row{"the highest, as the base", 0xFFFF, 0xFFFF, "IPHLPAPI.IcmpCreateFile"},
          Row{"a base above every ordinal", 0x10000, 0, "no forward"}}) {
        SCOPED_TRACE(row.name);
        Image image;
        image.Put(kExports + 16, row.base, 4);
        image.Put(kExports + 20, 3, 4);
        image.Put(kFunctions + 8, kForwardText, 4);
        image.Put(kFunctions + 12, kForwardText, 4);
        EXPECT_EQ(Shown(win32_support::ForwardOfOrdinal(image.bytes(), row.ordinal)), row.forward);
    }
}

// A name count far beyond the image ends the search where the name table
// leaves the image, without wrapping around into it.
TEST(ExportForward, ANameCountBeyondTheImageEndsTheSearch) {
    Image image;
    image.Put(kExports + 24, 0xFFFFFFFF, 4);
    EXPECT_EQ(Shown(ForwardOf(image.bytes(), "Forwarded")), "IPHLPAPI.IcmpCreateFile");
    EXPECT_EQ(Shown(ForwardOf(image.bytes(), "Missing")), "no forward");
}

// The system's icmp.dll forwards its routines to IPHLPAPI.DLL (on Windows
// and under Wine): the reader finds that in the loaded image.
TEST(ExportForward, TheSystemsIcmpDllForwardsToIphlpapi) {
    ASSERT_NE(win32_support::BindRoutine(L"icmp.dll", "IcmpCreateFile"), nullptr);
    const HMODULE icmp = GetModuleHandleW(L"icmp.dll");
    ASSERT_NE(icmp, nullptr);
    const auto* base = reinterpret_cast<const std::uint8_t*>(icmp);
    const std::optional<std::uint32_t> size = ImageSize({base, win32_support::kImageHeaderBytes});
    ASSERT_TRUE(size.has_value());
    const std::optional<ExportForward> forward = ForwardOf({base, *size}, "IcmpCreateFile");
    ASSERT_TRUE(forward.has_value());
    std::string library = forward->library;
    for (char& unit : library) unit = unit >= 'a' && unit <= 'z' ? static_cast<char>(unit - 'a' + 'A') : unit;
    EXPECT_EQ(library, "IPHLPAPI");
    EXPECT_EQ(forward->routine, "IcmpCreateFile");
}

}  // namespace
