// SPDX-License-Identifier: MIT
#include "byte_order/little_endian.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace {

namespace le = byte_order::little_endian;
using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

const Bytes kArea = {0x01, 0x02, 0x03, 0x04, 0xF0, 0xFF};

std::uint32_t ReadClipped(std::size_t width, std::span<const std::uint8_t> area, std::size_t at) {
    switch (width) {
        case 1:
            return le::ReadClipped<1>(area, at);
        case 2:
            return le::ReadClipped<2>(area, at);
        default:
            return le::ReadClipped<4>(area, at);
    }
}

std::optional<std::uint32_t> Read(std::size_t width, std::span<const std::uint8_t> area, std::uint64_t at) {
    switch (width) {
        case 1:
            return le::Read<1>(area, at);
        case 2:
            return le::Read<2>(area, at);
        default:
            return le::Read<4>(area, at);
    }
}

struct ReadRow {
    const char* name;
    std::size_t width;
    std::uint64_t at;
    std::uint32_t clipped;               // what ReadClipped gives
    std::optional<std::uint32_t> whole;  // what Read gives
};

void PrintTo(const ReadRow& row, std::ostream* out) { *out << row.name; }

class ReadingANumber : public ::testing::TestWithParam<ReadRow> {};

TEST_P(ReadingANumber, TakesTheLowByteFirst) {
    const ReadRow& row = GetParam();
    if (row.at <= kArea.size() + 4) {
        EXPECT_EQ(ReadClipped(row.width, kArea, static_cast<std::size_t>(row.at)), row.clipped);
    }
    EXPECT_EQ(Read(row.width, kArea, row.at), row.whole);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadingANumber,
                         ::testing::Values(ReadRow{"OneByte", 1, 4, 0xF0, 0xF0},
                                           ReadRow{"TwoBytesAtTheStart", 2, 0, 0x0201, 0x0201},
                                           ReadRow{"FourBytesAtTheStart", 4, 0, 0x04030201, 0x04030201},
                                           ReadRow{"FourBytesEndingAtTheEnd", 4, 2, 0xFFF00403, 0xFFF00403},
                                           ReadRow{"TwoBytesEndingAtTheEnd", 2, 4, 0xFFF0, 0xFFF0},
                                           ReadRow{"FourBytesOneShort", 4, 3, 0x00FFF004, std::nullopt},
                                           ReadRow{"TwoBytesOneShort", 2, 5, 0x000000FF, std::nullopt},
                                           ReadRow{"AtTheEnd", 2, 6, 0, std::nullopt},
                                           ReadRow{"PastTheEnd", 4, 8, 0, std::nullopt},
                                           // An offset that a 32-bit size_t would wrap round to 2.
                                           ReadRow{"OffsetBeyond32Bits", 4, 0x1'0000'0002, 0, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadingANumber, FromAnEmptyAreaGivesZeroOrNothing) {
    EXPECT_EQ(le::ReadClipped<4>({}, 0), 0u);
    EXPECT_EQ(le::Read<1>({}, 0), std::nullopt);
}

TEST(WritingANumber, PutsTheLowByteFirst) {
    Bytes area(6, 0xEE);
    le::WriteClipped<4>(area, 1, 0x11223344);
    EXPECT_THAT(area, ElementsAre(0xEE, 0x44, 0x33, 0x22, 0x11, 0xEE));
    le::WriteClipped<2>(area, 0, 0xABCD);
    EXPECT_THAT(area, ElementsAre(0xCD, 0xAB, 0x33, 0x22, 0x11, 0xEE));
    le::WriteClipped<1>(area, 5, 0x1234);
    EXPECT_THAT(area, ElementsAre(0xCD, 0xAB, 0x33, 0x22, 0x11, 0x34));
}

// The area is a view into a larger buffer: the bytes past its end are
// guards that must keep their value.
TEST(WritingANumber, DropsWhatLiesPastTheEnd) {
    Bytes buffer(8, 0xEE);
    const std::span<std::uint8_t> area(buffer.data(), 6);
    le::WriteClipped<4>(area, 4, 0x11223344);
    le::WriteClipped<4>(area, 6, 0x55667788);
    le::WriteClipped<2>(area, 9, 0x99AA);
    EXPECT_THAT(buffer, ElementsAre(0xEE, 0xEE, 0xEE, 0xEE, 0x44, 0x33, 0xEE, 0xEE));
}

TEST(AppendingANumber, AddsItsBytesLowFirst) {
    Bytes out = {0x51};
    le::Append<2>(out, 0x00001472);
    le::Append<4>(out, 0xDEADBEEF);
    le::Append<1>(out, 0x1FF);
    EXPECT_THAT(out, ElementsAre(0x51, 0x72, 0x14, 0xEF, 0xBE, 0xAD, 0xDE, 0xFF));
}

}  // namespace
