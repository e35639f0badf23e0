// SPDX-License-Identifier: MIT
// The reply record's codec against literal bytes, and its bounds: an area
// of any size is written up to its end and never past it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/linux/reply_details.h"

namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Every field distinct, so a field written at the wrong offset or width
// shows in the bytes.
platform::ReplyRecord SampleRecord() {
    platform::ReplyDetails details;
    details.DataSize = 0x0102;
    details.Kind = platform::SocketKind::Raw;
    return {0x44332211, -2, 0x7A6B5C4D, platform::EncodeReplyDetails(details)};
}

const std::vector<std::uint8_t> kSampleBytes = {
    0x11, 0x22, 0x33, 0x44,  // Address
    0xFE, 0xFF, 0xFF, 0xFF,  // Status -2
    0x4D, 0x5C, 0x6B, 0x7A,  // RoundTripTime
    0x02, 0x01,              // DataSize
    0x02,                    // Kind: raw
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // unused
};

TEST(ReplyRecordCodec, EncodesEveryFieldLittleEndianAtItsOffset) {
    std::vector<std::uint8_t> area(platform::reply_layout::kData);
    platform::EncodeReplyRecord(SampleRecord(), area);
    EXPECT_THAT(area, ElementsAreArray(kSampleBytes));
}

TEST(ReplyRecordCodec, DecodesWhatItEncodes) {
    const platform::ReplyRecord record = platform::DecodeReplyRecord(kSampleBytes);
    EXPECT_EQ(record.Address, 0x44332211u);
    EXPECT_EQ(record.Status, -2);
    EXPECT_EQ(record.RoundTripTime, 0x7A6B5C4D);
    const platform::ReplyDetails details = platform::DecodeReplyDetails(record.FurtherReplyFields);
    EXPECT_EQ(details.DataSize, 0x0102);
    EXPECT_EQ(details.Kind, platform::SocketKind::Raw);
}

TEST(ReplyRecordCodec, AKindByteNeverWrittenDecodesAsNone) {
    for (const std::uint8_t byte : {0, 3, 0xFF}) {
        platform::FurtherReplyBytes further{};
        further[platform::reply_layout::kSocketKind - platform::reply_layout::kFurther] = byte;
        EXPECT_EQ(platform::DecodeReplyDetails(further).Kind, platform::SocketKind::None) << int{byte};
    }
}

// Each size gets a heap block of exactly that size, so AddressSanitizer
// reports a write or read one byte too far; the guarded copy shows the
// same in a plain build.
TEST(ReplyRecordCodec, AnAreaOfAnySizeIsFilledUpToItsEndAndNoFurther) {
    constexpr std::uint8_t kGuard = 0xA5;
    for (std::size_t size = 0; size <= platform::reply_layout::kData + 8; ++size) {
        SCOPED_TRACE(size);
        const auto exact = std::make_unique<std::uint8_t[]>(size);
        const std::span<std::uint8_t> area(exact.get(), size);
        platform::EncodeReplyRecord(SampleRecord(), area);
        const std::size_t written = std::min(size, kSampleBytes.size());
        EXPECT_THAT(std::vector<std::uint8_t>(area.begin(), area.begin() + written),
                    ElementsAreArray(kSampleBytes.begin(), kSampleBytes.begin() + written));

        std::vector<std::uint8_t> guarded(size + 16, kGuard);
        platform::EncodeReplyRecord(SampleRecord(), std::span(guarded).first(size));
        EXPECT_THAT(std::vector<std::uint8_t>(guarded.begin() + size, guarded.end()), Each(kGuard));

        // Reading a short area gives the fields it holds, zero for the rest.
        const platform::ReplyRecord back = platform::DecodeReplyRecord(area);
        std::vector<std::uint8_t> expected(kSampleBytes.begin(), kSampleBytes.begin() + written);
        expected.resize(kSampleBytes.size(), 0);
        std::vector<std::uint8_t> reencoded(kSampleBytes.size());
        platform::EncodeReplyRecord(back, reencoded);
        EXPECT_EQ(reencoded, expected);
    }
}

TEST(ReplyRecordCodec, DataGoesAfterTheRecordAsFarAsItFits) {
    const std::vector<std::uint8_t> data = {'h', 'e', 'l', 'l', 'o'};
    for (std::size_t size = 0; size <= platform::reply_layout::kData + data.size() + 1; ++size) {
        SCOPED_TRACE(size);
        const auto exact = std::make_unique<std::uint8_t[]>(size);
        const std::span<std::uint8_t> area(exact.get(), size);
        const std::size_t copied = platform::EncodeReplyData(data, area);
        EXPECT_EQ(copied, platform::ReplyDataRoom(size) < data.size() ? platform::ReplyDataRoom(size) : data.size());
        platform::ReplyDetails details;
        details.DataSize = static_cast<std::uint16_t>(copied);
        platform::EncodeReplyRecord({0, 0, 0, platform::EncodeReplyDetails(details)}, area);
        const std::span<const std::uint8_t> back = platform::DecodeReplyData(area);
        EXPECT_THAT(std::vector<std::uint8_t>(back.begin(), back.end()),
                    ElementsAreArray(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(copied)));
    }
}

// A record that announces more data than its area holds gives only what
// is there.
TEST(ReplyRecordCodec, AnnouncedDataIsCutToTheArea) {
    platform::ReplyDetails details;
    details.DataSize = 0xFFFF;
    std::vector<std::uint8_t> area(platform::reply_layout::kData + 3, 'x');
    platform::EncodeReplyRecord({0, 0, 0, platform::EncodeReplyDetails(details)}, area);
    const std::span<const std::uint8_t> data = platform::DecodeReplyData(area);
    EXPECT_THAT(std::vector<std::uint8_t>(data.begin(), data.end()), ElementsAre('x', 'x', 'x'));
}

}  // namespace
