#include "app/trace_file.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/traffic_format.h"
#include "comm/frame.h"

namespace qvs {
namespace {

TEST(TraceFile, records_read_back_as_they_were_written) {
    TExchange answered;
    answered.Seq = 7;
    answered.TimeUs = 1'700'000'000'123'456;
    answered.Module = 0xA1;
    answered.Request = std::string{SOH, '\xA1'} + "5:0:5;" + EOT;
    answered.Answer = std::string{STX, '\xA1'} + "5:0:00055>" + ETX;
    answered.TurnaroundMs = 0.25;
    answered.Fault = "fault 1: delay:ms=5";
    TExchange refused;
    refused.Seq = 8;
    refused.Request = "\x7f\x30";
    refused.Result = ceFrame;

    const auto records = ParseTraceText(JsonLine(answered) + "\n\n" + JsonLine(refused) + "\n");
    ASSERT_EQ(records.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const TExchange& want = i == 0 ? answered : refused;
        const TExchange& got = records[i];
        EXPECT_EQ(got.Seq, want.Seq);
        EXPECT_EQ(got.TimeUs, want.TimeUs);
        EXPECT_EQ(got.Module, want.Module);
        EXPECT_EQ(got.Request, want.Request);
        EXPECT_EQ(got.Result, want.Result);
        EXPECT_EQ(got.Answer, want.Answer);
        EXPECT_DOUBLE_EQ(got.TurnaroundMs, want.TurnaroundMs);
        EXPECT_EQ(got.Fault, want.Fault);
    }
}

TEST(TraceFile, a_note_of_missed_exchanges_is_no_record) {
    const auto records = ParseTraceText(
        "{\"seq\":1,\"request\":\"01\",\"answer\":\"\"}\n{\"dropped\":3}\n"
        "{\"seq\":5,\"request\":\"02\",\"answer\":\"\"}\n");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Seq, 1u);
    EXPECT_EQ(records[1].Seq, 5u);
}

// A trace torn by a kill or a full disk still reads: each damaged line is skipped, counted and named,
// and a field of the wrong type damages its line rather than reading as a default.
TEST(TraceFile, damaged_lines_are_skipped_counted_and_named) {
    const std::string good = "{\"seq\":1,\"request\":\"01\"}";
    const char* damaged[] = {
        "not json",
        "[1]",
        "{\"request\":\"0g\"}",
        "{\"answer\":17}",
        "{\"seq\":\"x\",\"request\":\"01\"}",
        "{\"seq\":1.5,\"request\":\"01\"}",
        "{\"seq\":-1,\"request\":\"01\"}",
        "{\"time_us\":\"abc\",\"request\":\"01\"}",
        "{\"module\":\"0xA1\",\"request\":\"01\"}",
        "{\"result\":\"ok\",\"request\":\"01\"}",
        "{\"turnaround_ms\":\"1\",\"request\":\"01\"}",
        "{\"fault\":3,\"request\":\"01\"}",
        "{\"seq\":2,\"request\":\"01 a1 3",  // torn
    };
    for (const char* bad : damaged) {
        TTraceSkips skips;
        const auto records = ParseTraceText(good + "\n" + bad + "\n" + good + "\n", &skips);
        EXPECT_EQ(records.size(), 2u) << bad;
        EXPECT_EQ(skips.Count, 1u) << bad;
        EXPECT_EQ(skips.Text(), "1 damaged line skipped (line 2)") << bad;
    }
    // A last line cut short has no line end; a line longer than any record is never held whole.
    TTraceSkips skips;
    std::string text = good + "\n" + std::string(TTraceReader::MaxLine + 10, 'x') + "\n";
    for (int i = 0; i < 12; ++i) text += "junk\n";
    text += good + "\n{\"seq\":3,\"req";
    EXPECT_EQ(ParseTraceText(text, &skips).size(), 2u);
    EXPECT_EQ(skips.Count, 14u);
    EXPECT_EQ(skips.Text(), "14 damaged lines skipped (lines 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, ...)");
}

TEST(TraceFile, only_a_readable_regular_file_is_read) {
    EXPECT_THROW(ReadTraceFile("/nonexistent/trace.jsonl"), std::runtime_error);
    // A device never ends: refused at once rather than read for ever.
    TTraceReader reader;
    EXPECT_FALSE(reader.Open("/dev/zero"));
    EXPECT_EQ(reader.Error(), "not a regular file");
}

}  // namespace
}  // namespace qvs
