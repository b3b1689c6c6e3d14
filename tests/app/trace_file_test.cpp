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

TEST(TraceFile, a_line_that_is_no_record_is_named) {
    for (const char* bad : {"not json", "[1]", "{\"request\":\"0g\"}", "{\"answer\":17}"}) {
        try {
            ParseTraceText(std::string("{\"request\":\"01\"}\n") + bad + "\n");
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("line 2"), std::string::npos)
                << bad << ": " << error.what();
        }
    }
    EXPECT_THROW(ReadTraceFile("/nonexistent/trace.jsonl"), std::runtime_error);
}

}  // namespace
}  // namespace qvs
