// SPDX-License-Identifier: MIT
// The helper's request and answer format against literal bytes: what a
// well-formed request decodes to, and a defined refusal for each way a
// request can be malformed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/helper/helper_protocol.h"

namespace platform::helper_protocol {
namespace {

using Message = std::vector<std::uint8_t>;

// 127.0.0.1, 1000 ms, reply size 280, no options, payload "hello".
Message WellFormed() {
    // Layout, with multi-byte numbers low byte first: magic at 0 to 3, destination at 4, timeout
    // at 8 (0xE8, 0x03 is 0x03E8, 1000), reply size at 12 (0x18, 0x01 is 0x0118, 280), option
    // flag, TTL and TOS at 16 to 18, a reserved zero at 19, payload size at 20 and 21, payload
    // from 22. The whole is 27 bytes. The helpers below patch these offsets by number, so a change
    // of layout has to reach them too.
    return {'Q', 'V', 'Q', '1', 127, 0, 0, 1, 0xE8, 0x03, 0,   0,   0x18, 0x01,
            0,   0,   0,   0,   0,   0, 5, 0, 'h',  'e',  'l', 'l', 'o'};
}

// Changes a single byte of a request that is otherwise accepted, so a refusal can only come from
// that byte. at() throws when the offset is outside the 27 bytes, instead of writing past them.
Message With(std::size_t at, std::uint8_t value) {
    Message message = WellFormed();
    message.at(at) = value;
    return message;
}

TEST(HelperRequest, WellFormedRequestDecodesFieldByField) {
    const Message message = WellFormed();
    const ParsedRequest parsed = ParseRequest(message);
    ASSERT_EQ(parsed.error, RequestError::None);
    const std::uint8_t address[] = {127, 0, 0, 1};
    std::uint32_t expected = 0;
    std::memcpy(&expected, address, sizeof expected);
    EXPECT_EQ(parsed.request.destination, expected);
    EXPECT_EQ(parsed.request.timeoutMs, 1000u);
    EXPECT_EQ(parsed.request.replySize, 280u);
    EXPECT_EQ(std::string(parsed.request.payload.begin(), parsed.request.payload.end()), "hello");
}

TEST(HelperRequest, EncodingGivesTheLiteralBytesBack) {
    const Message message = WellFormed();
    EXPECT_EQ(EncodeRequest(ParseRequest(message).request), message);
}

struct Malformed {
    // Becomes the last part of the test's name, so it has to be unique among the cases and made of
    // letters and digits.
    const char* name;
    Message message;
    RequestError error;
};

// Cuts the end off but leaves the payload size field at 5. 21 bytes is one short of the header; 26
// has a whole header but only four of the five payload bytes.
Message Truncated(std::size_t size) {
    Message message = WellFormed();
    message.resize(size);
    return message;
}

// The size field and the real length agree, so an oversized payload is refused for its bound and
// not as WrongSize. The field has 16 bits, so size must stay below 65536.
Message WithPayloadSize(std::size_t size) {
    Message message = WellFormed();
    message.resize(kRequestHeaderSize);
    message[20] = static_cast<std::uint8_t>(size);
    message[21] = static_cast<std::uint8_t>(size >> 8);
    // resize fills only the bytes it adds, so the header written above stays; with size 0 the
    // message is the header alone.
    message.resize(kRequestHeaderSize + size, 'x');
    return message;
}

Message WithReplySize(std::uint32_t size) {
    Message message = WellFormed();
    // Low byte first: 280 (0x118) gives 0x18 at offset 12, 0x01 at 13 and zeros at 14 and 15.
    for (std::size_t i = 0; i < 4; ++i) message[12 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return message;
}

Message WithTimeout(std::uint32_t ms) {
    Message message = WellFormed();
    for (std::size_t i = 0; i < 4; ++i) message[8 + i] = static_cast<std::uint8_t>(ms >> (8 * i));
    return message;
}

Message WithDestination(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    Message message = WellFormed();
    message[4] = a;
    message[5] = b;
    message[6] = c;
    message[7] = d;
    return message;
}

class HelperRequestRefusal : public ::testing::TestWithParam<Malformed> {};

TEST_P(HelperRequestRefusal, GivesItsDefinedError) {
    const ParsedRequest parsed = ParseRequest(GetParam().message);
    EXPECT_EQ(parsed.error, GetParam().error);
    EXPECT_TRUE(parsed.request.payload.empty()) << "a refused request leaves no view into the message";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HelperRequestRefusal,
    ::testing::Values(Malformed{"Empty", {}, RequestError::WrongSize},
                      Malformed{"HeaderCutShort", Truncated(21), RequestError::WrongSize},
                      Malformed{"PayloadCutShort", Truncated(26), RequestError::WrongSize},
                      Malformed{"TrailingByte",
                                [] {
                                    Message m = WellFormed();
                                    m.push_back(0);
                                    return m;
                                }(),
                                RequestError::WrongSize},
                      Malformed{"OtherMagic", With(3, '2'), RequestError::BadMagic},
                      Malformed{"PayloadAboveBound", WithPayloadSize(kMaxPayload + 1), RequestError::PayloadTooLarge},
                      Malformed{"ReplySizeBelowStatus", WithReplySize(kMinReplySize - 1), RequestError::BadReplySize},
                      Malformed{"ReplySizeAboveBound", WithReplySize(kMaxReplySize + 1), RequestError::BadReplySize},
                      Malformed{"HugeReplySize", WithReplySize(0xFFFFFFFFu), RequestError::BadReplySize},
                      Malformed{"TimeoutAboveBound", WithTimeout(kMaxTimeoutMs + 1), RequestError::TimeoutTooLong},
                      Malformed{"MulticastDestination", With(4, 224), RequestError::BadDestination},
                      // The two addresses the window refuses before asking.
                      Malformed{"UnspecifiedAddress", WithDestination(0, 0, 0, 0), RequestError::NotAnAddress},
                      Malformed{"LimitedBroadcast", WithDestination(255, 255, 255, 255), RequestError::NotAnAddress},
                      Malformed{"ReservedBlock", With(4, 240), RequestError::BadDestination},
                      // Bytes 16-18 once carried a TTL flag, TTL and TOS:
                      // such a request is refused, never half applied.
                      Malformed{"FormerOptionFlag", With(16, 1), RequestError::BadReserved},
                      Malformed{"FormerTtl", With(17, 64), RequestError::BadReserved},
                      Malformed{"FormerTos", With(18, 0x10), RequestError::BadReserved},
                      Malformed{"LastReservedByte", With(19, 1), RequestError::BadReserved}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HelperRequest, BoundsThemselvesAreAccepted) {
    for (const Message& message :
         {WithPayloadSize(kMaxPayload), WithPayloadSize(0), WithReplySize(kMinReplySize), WithReplySize(kMaxReplySize),
          WithTimeout(kMaxTimeoutMs), WithTimeout(0), With(4, 223), WithDestination(0, 0, 0, 1),
          WithDestination(1, 0, 0, 0), WithDestination(223, 255, 255, 255)}) {
        EXPECT_EQ(ParseRequest(message).error, RequestError::None);
    }
}

TEST(HelperRequest, RefusalStatusesAreDefinedFailures) {
    // What the window itself gives for 0.0.0.0 and 255.255.255.255.
    EXPECT_EQ(StatusForRefusal(RequestError::NotAnAddress), -1);
    // A bad destination keeps a status of its own, while a wrong size and a too long timeout share
    // one.
    EXPECT_EQ(StatusForRefusal(RequestError::BadDestination), 11018);
    EXPECT_EQ(StatusForRefusal(RequestError::WrongSize), 11011);
    EXPECT_EQ(StatusForRefusal(RequestError::TimeoutTooLong), 11011);
}

TEST(HelperAnswer, RoundTripsThroughItsBytes) {
    const std::uint8_t record[] = {1, 2, 3, 4, 0, 0, 0, 0, 9};
    Answer answer;
    // Kind Result and the untouched refusal are the zeros at offsets 4 and 5 of the expected
    // header; the reply count follows at 8 and the record size, 9, at 12.
    answer.kind = AnswerKind::Result;
    answer.replies = 1;
    answer.record = record;
    const Message bytes = EncodeAnswer(answer);
    const Message expectedHeader = {'Q', 'V', 'A', '1', 0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0};
    // Must stop the test on failure: the comparison below takes its length from the expected
    // header and would read past a shorter message.
    ASSERT_EQ(bytes.size(), expectedHeader.size() + sizeof record);
    EXPECT_TRUE(std::equal(expectedHeader.begin(), expectedHeader.end(), bytes.begin()));
    const auto parsed = ParseAnswer(bytes);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->kind, AnswerKind::Result);
    EXPECT_EQ(parsed->replies, 1u);
    EXPECT_TRUE(std::equal(parsed->record.begin(), parsed->record.end(), std::begin(record)));
}

// Each refusal the helper can give must reach the window as that refusal,
// so the window shows its status instead of a General Failure.
TEST(HelperAnswer, EveryRefusalRoundTripsAndNoneBeyond) {
    const std::uint8_t record[] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    for (const RequestError error :
         {RequestError::WrongSize, RequestError::BadMagic, RequestError::PayloadTooLarge, RequestError::BadReplySize,
          RequestError::TimeoutTooLong, RequestError::BadDestination, RequestError::BadReserved,
          RequestError::NotAnAddress}) {
        SCOPED_TRACE(static_cast<int>(error));
        const auto parsed = ParseAnswer(EncodeAnswer(Answer{AnswerKind::Refused, error, 0, record}));
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->refusal, error);
    }
    Message unknown = EncodeAnswer(Answer{AnswerKind::Refused, RequestError::NotAnAddress, 0, record});
    unknown[5] = static_cast<std::uint8_t>(RequestError::NotAnAddress) + 1;
    EXPECT_FALSE(ParseAnswer(unknown).has_value());
}

TEST(HelperAnswer, MalformedAnswersAreRejected) {
    Answer ready;
    ready.kind = AnswerKind::Ready;
    const Message good = EncodeAnswer(ready);
    // Shows that the unchanged answer parses, so each one-byte change below is itself the cause of
    // the rejection.
    ASSERT_TRUE(ParseAnswer(good).has_value());
    const auto changed = [&good](std::size_t at, std::uint8_t value) {
        Message message = good;
        message.at(at) = value;
        return message;
    };
    Message longer = good;
    longer.push_back(0);
    // In order: empty, one byte short, one byte long, wrong magic, unknown kind, unknown refusal,
    // a non-zero byte at 6, a reply count of 2 in a Ready answer, a record size of 1 with no
    // record behind it, and a message above the size bound.
    for (const Message& bad :
         {Message{}, Message(good.begin(), good.end() - 1), longer, changed(0, 'X'), changed(4, 4), changed(5, 99),
          changed(6, 1), changed(8, 2), changed(12, 1), Message(kMaxAnswerSize + 1, 0)}) {
        EXPECT_FALSE(ParseAnswer(bad).has_value());
    }
}

}  // namespace
}  // namespace platform::helper_protocol
