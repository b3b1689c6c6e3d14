/*
 * Tests the text forms of one logged exchange: JsonLine, ConsoleLine and CsvLine, plus the helpers
 * ResultText, IsErrorExchange, ExchangeCommand and FaultKindOf. Two fixed exchanges feed every
 * test. Answered is a full answered read, and Rejected is a line rejection with no module, answer
 * or turnaround.
 */
#include "app/traffic_format.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <string>

#include "comm/frame.h"

namespace qvs {
namespace {

// Builds a string from byte values given as ints, casting each one to char.
std::string Text(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// 0x51 read word 10 to module 0xA1, answered 0x1234.
TExchange Answered() {
    TExchange e;
    e.Seq = 7;
    e.TimeUs = 1'700'000'000'123'456;
    e.Module = 0xA1;
    e.Request = Text({0x01, 0xA1, 0x35, 0x31, 0x30, 0x3A, 0x35, 0x3B, 0x04});
    e.Result = ceOK;
    e.Answer = Text({0x02, 0xA1, 0x35, 0x31, 0x30, 0x3A, 0x31, 0x32, 0x33, 0x34, 0x37, 0x3D, 0x03});
    e.TurnaroundMs = 0.256;
    return e;
}

// The module stays -1, and no answer or turnaround is set, so the formats must show these as
// absent.
TExchange Rejected() {
    TExchange e;
    e.Seq = 8;
    e.TimeUs = 1'700'000'000'223'456;
    e.Module = -1;
    e.Request = Text({0x30, 0x30, 0x04});
    e.Result = ceFrame;
    return e;
}

TEST(TrafficFormat, json_line_parses_back_with_every_documented_field) {
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(JsonLine(Answered())));
    ASSERT_TRUE(doc.isObject());
    const QJsonObject o = doc.object();
    EXPECT_EQ(o["seq"].toInteger(), 7);
    EXPECT_EQ(o["time_us"].toInteger(), 1'700'000'000'123'456);
    EXPECT_EQ(o["module"].toInt(), 0xA1);
    // The request is written as lowercase hex pairs joined by single spaces, not as raw bytes.
    EXPECT_EQ(o["request"].toString(), "01 a1 35 31 30 3a 35 3b 04");
    EXPECT_EQ(o["command"].toString(), "0x51 read word 10");
    EXPECT_EQ(o["result"].toInt(), 0);
    EXPECT_EQ(o["result_text"].toString(), "ok");
    EXPECT_EQ(o["answer_decoded"].toString(), "word 10 = 0x1234 (4660)");
    EXPECT_DOUBLE_EQ(o["turnaround_ms"].toDouble(), 0.256);
    // With Fault left empty, the key is left out altogether rather than written empty.
    EXPECT_FALSE(o.contains("fault"));

    // Module -1 and the missing decoded answer and turnaround become JSON null, while the missing
    // answer bytes become an empty string.
    const QJsonObject r = QJsonDocument::fromJson(QByteArray::fromStdString(JsonLine(Rejected()))).object();
    EXPECT_TRUE(r["module"].isNull());
    EXPECT_TRUE(r["answer_decoded"].isNull());
    EXPECT_TRUE(r["turnaround_ms"].isNull());
    EXPECT_EQ(r["answer"].toString(), "");
    EXPECT_EQ(r["result_text"].toString(), "no frame");
}

TEST(TrafficFormat, console_and_csv_lines) {
    const std::string console = ConsoleLine(Answered());
    // Console columns are joined by two spaces, and the turnaround of 0.256 prints rounded to two
    // decimals, as 0.26.
    EXPECT_NE(console.find("  0xA1  0x51 read word 10  ok  word 10 = 0x1234 (4660)  0.26"), std::string::npos)
        << console;
    // A request that was not taken in shows as bracketed hex, and each absent column prints as
    // "-".
    EXPECT_NE(ConsoleLine(Rejected()).find("  -  [30 30 04]  no frame  -  -"), std::string::npos);

    // A row starts with seq and time_us, unquoted.
    EXPECT_EQ(CsvLine(Rejected()).substr(0, 19), "8,1700000000223456,");
    // A decoded text with a comma is quoted, so the row keeps its twelve fields.
    TExchange e = Answered();
    e.Fault = "say \"hi\", twice";
    // Inside a quoted field, each quote is doubled.
    EXPECT_NE(CsvLine(e).find(",\"say \"\"hi\"\", twice\""), std::string::npos) << CsvLine(e);
}

TEST(TrafficFormat, every_result_code_has_words) {
    for (int code : {ceOK, ceNoEnd, ceChecksum, ceRedirect, ceAddress, ceFrame, ceNoData, ceWrite, ceRead}) {
        EXPECT_EQ(ResultText(code).find("result"), std::string::npos) << code;
    }
    // A code without words falls back to "result" followed by its number.
    EXPECT_EQ(ResultText(42), "result 42");
}

TEST(TrafficFormat, errors_are_line_rejections_and_refusing_answers) {
    EXPECT_FALSE(IsErrorExchange(Answered()));
    EXPECT_TRUE(IsErrorExchange(Rejected()));
    TExchange refused = Answered();
    refused.Answer = Text({0x02, 0xA1, 0x3B, 0x31, 0x3B, 0x31, 0x03});  // 0xB1
    EXPECT_TRUE(IsErrorExchange(refused));
    // The command comes from the request even when the answer is a refusal; a request rejected at
    // the line gives -1.
    EXPECT_EQ(ExchangeCommand(refused), 0x51);
    EXPECT_EQ(ExchangeCommand(Rejected()), -1);

    // A fault put on an answer counts as an error and tells its kind.
    TExchange faulted = Answered();
    // With no fault, the kind is empty.
    EXPECT_EQ(FaultKindOf(faulted), "");
    for (const auto& [fault, kind] : {std::pair{"fault 1: silent", "silent"},
                                      std::pair{"fault 12: checksum:cmd=0x51,p=0.5", "checksum"}}) {
        faulted.Fault = fault;
        EXPECT_TRUE(IsErrorExchange(faulted)) << fault;
        EXPECT_EQ(FaultKindOf(faulted), kind);
    }
}

}  // namespace
}  // namespace qvs
