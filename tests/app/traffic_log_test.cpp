/*
 * Tests TTrafficLog, a bounded store of exchanges. It keeps the newest entries within a count
 * limit and a byte limit and counts the rest as dropped. It shows the entries that pass the
 * current filter, holds new ones while paused, and keeps counters by result, command and fault
 * kind. It can also save the shown rows to a file. The helpers build real request and answer
 * frames, so the log can read commands and answers from them.
 */
#include "app/traffic_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "comm/frame.h"

namespace qvs {
namespace {

// A plain request frame for the packet bytes (checksum added) to module address byte 0xA1 | module.
std::string RequestFrame(std::vector<std::uint8_t> packet, int module = 0xA1) {
    // The checksum is the XOR of the packet bytes, appended as the last packet byte before
    // encoding.
    std::uint8_t sum = 0;
    for (auto b : packet) sum ^= b;
    packet.push_back(sum);
    // Frame layout is SOH, the module address byte, each packet byte encoded, then EOT.
    std::string frame{SOH, static_cast<char>(module)};
    for (auto b : packet) frame += EncodeByte(b);
    return frame + EOT;
}

// Reuses the request layout with the default module, swapping the end markers for STX and ETX.
std::string AnswerFrame(std::vector<std::uint8_t> packet) {
    std::string frame = RequestFrame(std::move(packet));
    frame.front() = STX;
    frame.back() = ETX;
    return frame;
}

// TimeUs is seq whole seconds. Only a ceOK exchange gets an answer, which echoes the first two
// request bytes, so every request passed here needs at least two bytes.
TExchange Exchange(std::uint64_t seq, std::vector<std::uint8_t> request, int result = ceOK,
                   int module = 0xA1) {
    TExchange e;
    e.Seq = seq;
    e.TimeUs = 1'000'000 * static_cast<std::int64_t>(seq);
    e.Module = module;
    e.Request = RequestFrame(request, module);
    e.Result = result;
    if (result == ceOK) {
        e.Answer = AnswerFrame({request[0], request[1], 0, 5});
        e.TurnaroundMs = 0.5;
    }
    return e;
}

TEST(TrafficLog, keeps_the_newest_up_to_its_limit_and_counts_the_dropped) {
    // With a limit of three and five added, seqs 1 and 2 are evicted and counted as dropped.
    TTrafficLog log(3);
    for (std::uint64_t i = 1; i <= 5; ++i) log.Add(Exchange(i, {0x51, 10}));
    EXPECT_EQ(log.Kept(), 3u);
    EXPECT_EQ(log.Dropped(), 2u);
    ASSERT_EQ(log.ShownCount(), 3u);
    EXPECT_EQ(log.Shown(0).Seq, 3u);
    EXPECT_EQ(log.Shown(2).Seq, 5u);
    // Exchanges counts every exchange added, dropped ones included.
    EXPECT_EQ(log.Counters().Exchanges, 5u);
    EXPECT_NE(log.CountersText().find("Odbačeno: 2"), std::string::npos);
}

// Line garbage makes long requests: the log is bounded by what it holds, not only by how many.
TEST(TrafficLog, a_flood_of_long_requests_is_bounded_in_bytes_live_and_paused) {
    // The count limit of 100000 is never reached. With 4096-byte requests, a 1 MiB byte bound
    // holds at most 256, so only the byte limit evicts.
    constexpr std::size_t ByteLimit = 1 << 20;
    TTrafficLog log(100000, ByteLimit);
    TExchange garbage;
    garbage.Request.assign(4096, '\x55');
    for (std::uint64_t seq = 1; seq <= 2000; ++seq) {
        garbage.Seq = seq;
        log.Add(garbage);
        // From seq 1001 on the log is paused, and held exchanges must count toward the byte bound
        // too.
        if (seq == 1000) log.SetPaused(true);
    }
    EXPECT_LE(log.KeptBytes(), ByteLimit);
    log.SetPaused(false);
    EXPECT_LE(log.KeptBytes(), ByteLimit);
    EXPECT_GT(log.Kept(), 200u);
    // Each of the 2000 is either kept or counted as dropped; none is lost silently.
    EXPECT_EQ(log.Kept() + log.Dropped(), 2000u) << "every exchange kept or counted";
    ASSERT_EQ(log.ShownCount(), log.Kept());
    EXPECT_EQ(log.Shown(log.ShownCount() - 1).Seq, 2000u) << "the newest stays";

    TExchange huge = garbage;
    huge.Seq = 2001;
    // This single request is twice the byte bound, so every older entry is evicted to make room
    // for it.
    huge.Request.assign(2 * ByteLimit, 'x');
    log.Add(huge);
    EXPECT_EQ(log.Kept(), 1u) << "one larger than the bound is still shown, alone";
}

TEST(TrafficLog, exchanges_that_never_arrived_are_counted_from_the_gaps_in_seq) {
    TTrafficLog log;
    // The gaps are 3 and 4 (two) and 7, 8 and 9 (three), giving five missed, and missed exchanges
    // add to Dropped.
    for (std::uint64_t seq : {1, 2, 5, 6, 10}) log.Add(Exchange(seq, {0x51, 10}));
    EXPECT_EQ(log.Counters().Missed, 5u);
    EXPECT_EQ(log.Dropped(), 5u);
    EXPECT_NE(log.CountersText().find("Odbačeno: 5"), std::string::npos);
    // Clearing forgets the count, not where the line is: the next one is no gap.
    log.Clear();
    // Clear keeps seq 10 as the last seen, so 11 follows with no gap.
    log.Add(Exchange(11, {0x51, 10}));
    EXPECT_EQ(log.Counters().Missed, 0u);
}

TEST(TrafficLog, filters_by_module_command_errors_and_text) {
    TTrafficLog log;
    log.Add(Exchange(1, {0x51, 10}));
    log.Add(Exchange(2, {0x22, 1, 0}, ceOK, 0xA2));
    log.Add(Exchange(3, {0x51, 11}, ceChecksum));
    log.Add(Exchange(4, {0x51, 255}));  // answered, but see below: a refusal is an error
    // Seq 6 comes from a module not on the line and has its answer removed and a fault attached,
    // so it shows in the module, error and fault-text rows.
    TExchange faulted = Exchange(6, {0x51, 13}, ceOK, 0xA7);
    faulted.Answer.clear();  // a silent answer
    faulted.Fault = "fault 1: silent:addr=0xA7";
    log.Add(faulted);

    struct Row {
        const char* name;
        TTrafficFilter filter;
        std::vector<std::uint64_t> seqs;
    };
    TTrafficFilter byModule, byCommand, errors, text, others, faultText;
    byModule.Module = 0xA2;
    // OtherModules with an OnLine list keeps only exchanges whose module is not on that list; here
    // that is 0xA7.
    others.Module = TTrafficFilter::OtherModules;
    others.OnLine = {0xA1, 0xA2};
    faultText.Text = "silent";
    byCommand.Command = 0x51;
    errors.ErrorsOnly = true;
    // Upper case still matches the lowercase result text of seq 3.
    text.Text = "CHECKSUM";
    // Seq 3 failed its checksum, so it drops out when filtering by command but stays among the
    // errors.
    const Row rows[] = {
        {"everything", {}, {1, 2, 3, 4, 6}},
        {"by_module", byModule, {2}},
        {"other_addresses", others, {6}},
        {"by_command_leaves_out_requests_not_taken_in", byCommand, {1, 4, 6}},
        {"errors_only_keeps_faults", errors, {3, 6}},
        {"free_text_finds_the_fault_kind", faultText, {6}},
        {"free_text_ignores_case", text, {3}},
    };
    for (const auto& row : rows) {
        log.SetFilter(row.filter);
        std::vector<std::uint64_t> seqs;
        for (std::size_t i = 0; i < log.ShownCount(); ++i) seqs.push_back(log.Shown(i).Seq);
        EXPECT_EQ(seqs, row.seqs) << row.name;
    }
    // New exchanges go through the filter in force.
    log.Add(Exchange(5, {0x51, 12}, ceChecksum));
    // The last filter set, the text CHECKSUM, is still in force, so seq 5 joins seq 3.
    EXPECT_EQ(log.ShownCount(), 2u);
    // A faulted exchange is counted by its fault's kind.
    EXPECT_EQ(log.Counters().PerFault.at("silent"), 1u);
    EXPECT_NE(log.ResultCountsText().find(", fault silent 1"), std::string::npos) << log.ResultCountsText();
}

TEST(TrafficLog, pause_holds_exchanges_until_resume_and_clear_starts_over) {
    TTrafficLog log;
    log.Add(Exchange(1, {0x51, 10}));
    log.SetPaused(true);
    log.Add(Exchange(2, {0x51, 10}));
    // While paused, the new exchange is held and not shown.
    EXPECT_EQ(log.ShownCount(), 1u);
    log.SetPaused(false);
    EXPECT_EQ(log.ShownCount(), 2u);
    // The held exchange was already counted as answered.
    EXPECT_EQ(log.Counters().Answered, 2u);
    EXPECT_EQ(log.CommandCountsText(), "0x51 2");
    log.Clear();
    EXPECT_EQ(log.ShownCount(), 0u);
    EXPECT_EQ(log.Counters().Exchanges, 0u);
    log.Add(Exchange(3, {0x00, 1}, ceAddress));
    // A request rejected for its address counts under "-" instead of a command byte.
    EXPECT_EQ(log.ResultCountsText(), "wrong address 1");
    EXPECT_EQ(log.CommandCountsText(), "- 1");
}

TEST(TrafficLog, polls_per_second_counts_the_last_second) {
    TTrafficLog log;
    for (std::uint64_t i = 0; i < 30; ++i) {
        TExchange e = Exchange(1, {0x51, 10});
        // Thirty exchanges 100 ms apart span 0 to 2.9 s of exchange time, and only the ten in the
        // last second count. All share seq 1, so none is seen as a gap.
        e.TimeUs = static_cast<std::int64_t>(i) * 100'000;  // ten a second
        log.Add(e);
    }
    EXPECT_EQ(log.PollsPerSecond(), 10.0);
}

TEST(TrafficLog, saves_the_rows_shown_as_json_lines_or_csv) {
    TTrafficLog log;
    log.Add(Exchange(1, {0x51, 10}));
    log.Add(Exchange(2, {0x51, 11}, ceChecksum));
    TTrafficFilter errors;
    errors.ErrorsOnly = true;
    // SaveShown writes only the rows the filter lets through, so here only seq 2.
    log.SetFilter(errors);
    const auto dir = std::filesystem::temp_directory_path();
    const auto jsonl = dir / "qvs-traffic-test.jsonl";
    const auto csv = dir / "qvs-traffic-test.csv";
    log.SaveShown(jsonl.string(), TTrafficFormat::JsonLines);
    log.SaveShown(csv.string(), TTrafficFormat::Csv);
    std::stringstream jStream, cStream;
    jStream << std::ifstream(jsonl).rdbuf();
    cStream << std::ifstream(csv).rdbuf();
    const std::string j = jStream.str(), c = cStream.str();
    EXPECT_EQ(j.rfind('{', 0), 0u);
    // One JSON object per line, ending in a newline.
    EXPECT_EQ(std::count(j.begin(), j.end(), '\n'), 1);
    EXPECT_NE(j.find("\"seq\":2"), std::string::npos);
    EXPECT_EQ(c.rfind("seq,time_us,", 0), 0u);
    // A header line plus one row.
    EXPECT_EQ(std::count(c.begin(), c.end(), '\n'), 2);
    std::filesystem::remove(jsonl);
    std::filesystem::remove(csv);
    // A path that cannot be opened throws instead of failing quietly.
    EXPECT_THROW(log.SaveShown("/nonexistent/dir/x.jsonl", TTrafficFormat::JsonLines), std::runtime_error);
}

}  // namespace
}  // namespace qvs
