/*
 * Checks frame parsing, the bounded exchange queue, and the recorder that pairs requests with
 * answers. A table test feeds whole and damaged frames to FrameModuleAddress and FramePacketBytes.
 * Three queue tests push numbered exchanges and then pop them, either from the same thread or
 * concurrently. They check order, the drop count, and that a refused push never displaces a queued
 * record. The recorder test calls Received and Sent in the orders a line produces, then pops what
 * each sequence of calls has queued.
 */
#include "comm/exchange.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "comm/frame.h"

namespace qvs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the string one value at a time so that frame characters and bytes above 0x7F can be
// written as plain numbers; each int is narrowed to a char.
std::string Text(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

TEST(ExchangeFrames, module_address_and_packet_of_plain_and_redirect_frames) {
    struct Row {
        const char* name;
        std::string frame;
        int module;
        Bytes packet;
    };
    // The expectations show that garbage before the start character is skipped. A frame with no
    // start gives module -1 and an empty packet. A frame with a start but no end still gives its
    // module, but no packet.
    const Row rows[] = {
        {"plain_request",
         Text({0x01, 0xA1, 0x31, 0x31, 0x30, 0x30, 0x31, 0x31, 0x04}),
         0xA1,
         {0x11, 0, 0x11}},
        {"plain_answer",
         Text({0x02, 0xA1, 0x31, 0x31, 0x30, 0x30, 0x32, 0x3B, 0x3C, 0x38, 0x3F, 0x32, 0x03}),
         0xA1,
         {0x11, 0, 0x2B, 0xC8, 0xF2}},
        {"redirect_request",
         Text({0x01, 0x41, 0x3F, 0x3F, 0x3A, 0x31, 0x31, 0x31, 0x30, 0x30, 0x31, 0x31, 0x35, 0x3E, 0x04}),
         0xA1,
         {0x11, 0, 0x11}},
        {"garbage_before_start", "xx" + Text({0x01, 0xA2, 0x30, 0x30, 0x30, 0x30, 0x04}), 0xA2, {0, 0}},
        {"no_end_has_module_but_no_packet", Text({0x01, 0xA1, 0x30}), 0xA1, {}},
        {"no_start_has_neither", Text({0x30, 0x30, 0x04}), -1, {}},
    };
    for (const auto& row : rows) {
        // The row name is streamed into each failure, so a mismatch reports which frame broke.
        EXPECT_EQ(FrameModuleAddress(row.frame), row.module) << row.name;
        EXPECT_EQ(FramePacketBytes(row.frame), row.packet) << row.name;
    }
}

// Each exchange carries its sequence number so that pops can be checked for order and for gaps.
TExchange Numbered(std::uint64_t seq) {
    TExchange e;
    e.Seq = seq;
    e.Request = std::string(40, 'r');  // beyond the short-string buffer: the move must carry it
    return e;
}

TEST(ExchangeQueue, burst_below_the_bound_loses_nothing_and_keeps_order) {
    constexpr std::uint64_t Count = 5000;
    // The bound equals the count, so the whole burst fits and Dropped must stay zero.
    TExchangeQueue queue(Count);
    std::thread producer([&] {
        for (std::uint64_t i = 1; i <= Count; ++i) queue.Push(Numbered(i));
    });
    // The producer is joined before any pop, so the pops see the queue exactly as it was filled.
    producer.join();
    TExchange e;
    for (std::uint64_t i = 1; i <= Count; ++i) {
        ASSERT_TRUE(queue.Pop(e));
        ASSERT_EQ(e.Seq, i);
        ASSERT_EQ(e.Request.size(), 40u);
    }
    EXPECT_FALSE(queue.Pop(e));
    EXPECT_EQ(queue.Dropped(), 0u);
}

TEST(ExchangeQueue, above_the_bound_drops_are_counted_and_the_oldest_kept) {
    TExchangeQueue queue(100);
    // There are 130 pushes against a bound of 100. Pushes 101 to 130 are refused, giving 30 drops,
    // and the first pop is still sequence 1. So the queue refuses new records rather than evicting
    // old ones.
    for (std::uint64_t i = 1; i <= 130; ++i) queue.Push(Numbered(i));
    EXPECT_EQ(queue.Dropped(), 30u);
    TExchange e;
    ASSERT_TRUE(queue.Pop(e));
    EXPECT_EQ(e.Seq, 1u);
    // Room again after a pop.
    EXPECT_TRUE(queue.Push(Numbered(131)));
}

TEST(ExchangeQueue, concurrent_producer_and_consumer_account_for_every_record) {
    constexpr std::uint64_t Count = 200000;
    // With a bound of 256 and 200000 pushes, the producer can outrun the consumer, so drops are
    // allowed. The test demands only that popped plus dropped equals Count and that the popped
    // sequences rise.
    TExchangeQueue queue(256);
    std::thread producer([&] {
        for (std::uint64_t i = 1; i <= Count; ++i) queue.Push(Numbered(i));
    });
    std::uint64_t popped = 0, last = 0;
    bool ordered = true;
    TExchange e;
    auto drain = [&] {
        while (queue.Pop(e)) {
            // Sequences must rise strictly even when drops occur, because a drop removes numbers
            // without reordering the survivors.
            ordered = ordered && e.Seq > last;
            last = e.Seq;
            ++popped;
        }
    };
    while (last < Count && popped + queue.Dropped() < Count) drain();
    // The producer may still be pushing when the loop stops, so it is joined and the queue drained
    // once more to collect its last records.
    producer.join();
    drain();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(popped + queue.Dropped(), Count);
}

TEST(ExchangeRecorder, pairs_requests_with_answers_and_completes_rejections_at_once) {
    TExchangeQueue queue(16);
    TExchangeRecorder recorder(queue);
    const std::string request = Text({0x01, 0xA1, 0x30, 0x30, 0x30, 0x30, 0x04});
    const std::string answer = Text({0x02, 0xA1, 0x30, 0x30, 0x30, 0x30, 0x03});

    // A request received with ceOK is held until its answer is sent, so nothing is queued yet.
    recorder.Received(request, ceOK);
    TExchange e;
    EXPECT_FALSE(queue.Pop(e)) << "waits for its answer";
    recorder.Sent(answer, ceOK);
    ASSERT_TRUE(queue.Pop(e));
    EXPECT_EQ(e.Seq, 1u);
    EXPECT_EQ(e.Module, 0xA1);
    EXPECT_EQ(e.Request, request);
    EXPECT_EQ(e.Answer, answer);
    EXPECT_EQ(e.Result, ceOK);
    EXPECT_GE(e.TurnaroundMs, 0.0);
    EXPECT_GT(e.TimeUs, 0);

    recorder.Received("", ceNoData);  // silence is no exchange
    // A request received with an error result is queued at once, with no answer and a negative
    // turnaround. It gets Seq 2 because the empty ceNoData call before it took no number.
    recorder.Received(request, ceChecksum);
    ASSERT_TRUE(queue.Pop(e));
    EXPECT_EQ(e.Seq, 2u);
    EXPECT_EQ(e.Result, ceChecksum);
    EXPECT_TRUE(e.Answer.empty());
    EXPECT_LT(e.TurnaroundMs, 0.0);

    // A request taken in whose answer never went out is kept, without an answer.
    recorder.Received(request, ceOK);
    // A second request arriving while the first still waits pushes the first out unanswered as Seq
    // 3. The Sent that follows completes the second request with ceWrite.
    recorder.Received(request, ceOK);
    ASSERT_TRUE(queue.Pop(e));
    EXPECT_EQ(e.Seq, 3u);
    EXPECT_TRUE(e.Answer.empty());
    recorder.Sent(answer, ceWrite);
    ASSERT_TRUE(queue.Pop(e));
    EXPECT_EQ(e.Result, ceWrite);
    EXPECT_FALSE(queue.Pop(e));

    // A silent answer sends nothing: no turnaround to report.
    recorder.Received(request, ceOK);
    recorder.Sent("", ceOK);
    ASSERT_TRUE(queue.Pop(e));
    EXPECT_TRUE(e.Answer.empty());
    EXPECT_LT(e.TurnaroundMs, 0.0);
}

}  // namespace
}  // namespace qvs
