// The master's side below the program: request frames, answers read through a scripted port, the
// command line, the monitor's framing and pairing, trace files and capture blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <sstream>

#include "comm/frame.h"
#include "comm/pcapng_writer.h"
#include "master/line_monitor.h"
#include "master/master_line.h"
#include "master/master_options.h"
#include "master/master_run.h"
#include "support/option_docs.h"

namespace qvs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each value is cast to char, so a value above 127 keeps only its low eight bits; this lets the
// tables below write bytes such as 0xFF as plain integers.
std::string Text(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// A port whose far end answers each written request through a function; no waiting ever happens.
class ScriptedPort : public TSerialPort {
public:
    // Called once per WriteAll with the exact request bytes. Whatever it returns joins the pending
    // input at once, so the reply is readable on the first read. When it is empty, the far end
    // stays silent.
    std::function<std::string(const std::string&)> Answer;
    // Every successful write is appended in order. The tests compare its size with the number of
    // tries the line reports.
    std::vector<std::string> Written;
    // When set, WriteAll returns false before recording or timing anything.
    bool FailWrites = false;
    // Bytes that arrive once, this long after the first request was written.
    std::string Late;
    // Measured from the first write only, because firstWrite_ is stamped once; retries do not
    // restart the delay.
    std::chrono::milliseconds LateAfter{0};

    // Ignores the name and always succeeds, so TMasterLine::Open on "/dev/null" works whatever the
    // path.
    bool Open(const std::string&) override { return open_ = true; }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    bool Configure(const TPortParams&) override { return true; }
    // First releases Late into the pending input once the first write is LateAfter old. Then it
    // copies up to size bytes from the front and erases them. It never waits and ignores the
    // deadline, returning 0 when nothing is pending.
    long ReadSome(std::uint8_t* buffer, std::size_t size, TDeadline) override {
        if (!Late.empty() && !Written.empty() &&
            std::chrono::steady_clock::now() >= firstWrite_ + LateAfter) {
            pending_ += Late;
            Late.clear();
        }
        const std::size_t n = std::min(size, pending_.size());
        for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(pending_[i]);
        pending_.erase(0, n);
        return static_cast<long>(n);
    }
    // Reports Ready only for bytes already pending; Late bytes not yet released by ReadSome do not
    // count.
    TInputWait WaitForInput(TDeadline) override {
        return pending_.empty() ? TInputWait::Quiet : TInputWait::Ready;
    }
    void Wake() override {}
    bool WriteAll(const std::uint8_t* data, std::size_t size, TDeadline) override {
        if (FailWrites) return false;
        const std::string request(reinterpret_cast<const char*>(data), size);
        // Only the first write sets the time that the Late delay counts from.
        if (Written.empty()) firstWrite_ = std::chrono::steady_clock::now();
        Written.push_back(request);
        // The answer is queued after the request is recorded, so it is already waiting when the
        // line starts reading.
        if (Answer) pending_ += Answer(request);
        return true;
    }
    // Drops every queued byte, including answers that Answer already added. Late bytes that have
    // not been released yet are kept.
    bool Purge() override {
        pending_.clear();
        return true;
    }

private:
    bool open_ = false;
    std::string pending_;
    std::chrono::steady_clock::time_point firstWrite_;
};

// The answer the simulator's codec builds for packet.
std::string AnswerFrame(const Bytes& packet, const TFrameSettings& frame) {
    // The answer is built by the module-side BuildFrame, so the master's parser is checked against
    // the simulator's own encoder rather than a second copy of the format.
    TCommPacket p;
    p.Len = static_cast<std::uint16_t>(packet.size());
    std::copy(packet.begin(), packet.end(), p.Data.begin());
    return BuildFrame(p, frame);
}

TEST(MasterRequest, frames_match_the_module_side_codec) {
    // Default settings give the plain frame. The expected bytes are fixed literals, so any change
    // in the codec's framing shows up here.
    TFrameSettings plain;
    EXPECT_EQ(RequestFrame(Bytes{0x11, 0x00}, plain),
              Text({0x01, 0xA1, 0x31, 0x31, 0x30, 0x30, 0x31, 0x31, 0x04}));
    TFrameSettings redirect;
    redirect.EnableRedirect = true;
    EXPECT_EQ(RequestFrame(Bytes{0x11, 0x00}, redirect), Text({0x01, 0x41, 0x3F, 0x3F, 0x3A, 0x31, 0x31, 0x31,
                                                               0x30, 0x30, 0x31, 0x31, 0x35, 0x3E, 0x04}));
    // What the master sends, the module's receive path takes in.
    TCommPacket received;
    // Round trip: a request framed with redirect goes through the module's ReceiveFrame, which
    // must accept it and report length 3 for this two-byte request.
    EXPECT_EQ(ReceiveFrame(RequestFrame(Bytes{0x51, 10}, redirect), redirect, received), ceOK);
    EXPECT_EQ(received.Len, 3);
    // IsEnvelopeFrame must tell the redirect form apart from the plain one for the same packet.
    EXPECT_TRUE(IsEnvelopeFrame(RequestFrame(Bytes{0x00, 1}, redirect)));
    EXPECT_FALSE(IsEnvelopeFrame(RequestFrame(Bytes{0x00, 1}, plain)));
}

TEST(MasterLine, answers_refusals_silence_damage_and_echo) {
    TFrameSettings plain;
    TFrameSettings redirect;
    redirect.EnableRedirect = true;
    // The damaged answer flips the low bit of byte 4. The row expects ceChecksum after all tries,
    // so the flip must be caught by the checksum and not taken as some other fault.
    std::string damaged = AnswerFrame({0x51, 10, 0, 5}, plain);
    damaged[4] ^= 0x01;
    struct Row {
        const char* name;
        TFrameSettings frame;
        std::function<std::string(const std::string&)> answer;
        TAskStatus status;
        int tries;
        int result;
    };
    // Each row is one far-end behaviour. It gives the status, the number of tries, and the result
    // of the last exchange the line must report.
    const Row rows[] = {
        {"answered", plain,
         [&](const std::string&) {
             // A stray 0x7F byte before the frame must be skipped, and the frame after it still
             // taken in one try.
             return "\x7f" + AnswerFrame({0x51, 10, 0, 5}, plain);
         },
         TAskStatus::Answered, 1, ceOK},
        {"refused", plain, [&](const std::string&) { return AnswerFrame({0xB1}, plain); },
         TAskStatus::Refused, 1, ceOK},
        {"silent_after_retries", plain, nullptr, TAskStatus::NoAnswer, 3, ceNoData},
        {"damaged_after_retries", plain, [&](const std::string&) { return damaged; }, TAskStatus::Invalid, 3,
         ceChecksum},
        {"other_module", plain,
         [&](const std::string&) {
             // The answer is framed for module 2 while the request went to the default address.
             // Every try is therefore rejected, ending in ceAddress after three writes.
             TFrameSettings other;
             other.Address = 2;
             return AnswerFrame({0x51, 10, 0, 5}, other);
         },
         TAskStatus::Invalid, 3, ceAddress},
        {"envelope_echo_skipped", redirect,
         [&](const std::string& request) {
             // The reply starts with the request itself, as a line that echoes hands it back. The
             // default echo mode must skip that copy and take the answer that follows.
             return request + AnswerFrame({0x51, 10, 0, 5}, redirect);
         },
         TAskStatus::Answered, 1, ceOK},
        {"second_try_answered", plain,
         [&, n = 0](const std::string&) mutable {
             // n is captured by value in a mutable lambda, so it counts this row's calls. The
             // first write gets nothing and the second gets the frame, which gives Tries 2 and two
             // writes.
             return ++n == 1 ? std::string() : AnswerFrame({0x51, 10, 0, 5}, plain);
         },
         TAskStatus::Answered, 2, ceOK},
    };
    for (const Row& row : rows) {
        // A fresh port and line for each row, so no pending bytes or learnt echo state carry over.
        // raw keeps access to the port after ownership moves into TMasterLine.
        auto port = std::make_unique<ScriptedPort>();
        port->Answer = row.answer;
        ScriptedPort* raw = port.get();
        TMasterLine line(std::move(port));
        ASSERT_TRUE(line.Open("/dev/null", {})) << row.name;
        // The silent rows show that a second value of 2 gives three tries, one plus the retries.
        // The short first value keeps the silent rows quick.
        const TAskResult r = line.Ask(Bytes{0x51, 10}, row.frame, {5, 2});
        EXPECT_EQ(r.Status, row.status) << row.name;
        EXPECT_EQ(r.Tries, row.tries) << row.name;
        // One write per try: a retry sends the request again and never reuses an earlier write.
        EXPECT_EQ(raw->Written.size(), static_cast<std::size_t>(row.tries)) << row.name;
        // Exchange.Result describes the last try, which is why the failing rows end in ceNoData,
        // ceChecksum or ceAddress.
        EXPECT_EQ(r.Exchange.Result, row.result) << row.name;
        if (row.status == TAskStatus::Answered) {
            EXPECT_EQ(r.Answer, (Bytes{0x51, 10, 0, 5})) << row.name;
        }
    }
}

TEST(MasterLine, a_port_that_fails_is_a_line_fault_at_once) {
    auto port = std::make_unique<ScriptedPort>();
    port->FailWrites = true;
    TMasterLine line(std::move(port));
    ASSERT_TRUE(line.Open("/dev/null", {}));
    // Three retries would allow four tries, but a failed write ends the ask at once with Tries 1
    // and a non-empty Error.
    const TAskResult r = line.Ask(Bytes{0x00, 0}, {}, {5, 3});
    EXPECT_EQ(r.Status, TAskStatus::LineFault);
    EXPECT_EQ(r.Tries, 1);
    EXPECT_FALSE(line.Error().empty());
}

// In the envelope a write's answer is byte for byte its request: only a line that echoes hands back a
// copy before the answer, and a copy alone is the answer unless the line is known to echo.
TEST(MasterLine, an_answer_equal_to_its_request_is_no_echo) {
    TFrameSettings redirect;
    redirect.EnableRedirect = true;
    // In the envelope the answer to this write equals the write byte for byte. A copy and the real
    // answer therefore look the same, and only the echo setting decides.
    const Bytes write{0x52, 31, 0xAB, 0xCD};
    const Bytes read{0x51, 10};
    const std::string readAnswer = AnswerFrame({0x51, 10, 0, 5}, redirect);
    // mirror returns one copy and echoThenMirror returns two. echoThenRead returns the echo
    // followed by the read's answer.
    auto mirror = [](const std::string& request) { return request; };
    auto echoThenMirror = [](const std::string& request) { return request + request; };
    auto echoThenRead = [&](const std::string& request) { return request + readAnswer; };
    struct Step {
        std::function<std::string(const std::string&)> answer;
        Bytes packet;
        TAskStatus status;
    };
    struct Row {
        const char* name;
        TEchoMode mode;
        std::vector<Step> steps;
        int learnt;  // what auto made of the line at the end
    };
    const Row rows[] = {
        {"auto_silent_line_write_answered", TEchoMode::Auto, {{mirror, write, TAskStatus::Answered}}, -1},
        {"auto_learns_no_echo_then_write",
         TEchoMode::Auto,
         {{[&](const std::string&) { return readAnswer; }, read, TAskStatus::Answered},
          {mirror, write, TAskStatus::Answered}},
         0},
        {"auto_learns_echo_then_write",
         TEchoMode::Auto,
         {{echoThenRead, read, TAskStatus::Answered}, {echoThenMirror, write, TAskStatus::Answered}},
         1},
        {"auto_echo_learnt_from_the_write_itself",
         TEchoMode::Auto,
         {{echoThenMirror, write, TAskStatus::Answered}},
         1},
        {"off_takes_the_copy", TEchoMode::Off, {{mirror, write, TAskStatus::Answered}}, -1},
        {"on_skips_the_copy", TEchoMode::On, {{echoThenMirror, write, TAskStatus::Answered}}, -1},
        {"on_with_only_the_echo_is_unanswered", TEchoMode::On, {{mirror, write, TAskStatus::NoAnswer}}, -1},
    };
    for (const Row& row : rows) {
        auto port = std::make_unique<ScriptedPort>();
        ScriptedPort* raw = port.get();
        TMasterLine line(std::move(port));
        // The mode is set before Open. The same line serves every step of a row, so what Auto
        // learns in one step applies to the next.
        line.SetEcho(row.mode);
        ASSERT_TRUE(line.Open("/dev/null", {})) << row.name;
        for (const Step& step : row.steps) {
            // Written is cleared and Answer swapped for each step on the same port, so the
            // asked-once check covers that step alone.
            raw->Written.clear();
            raw->Answer = step.answer;
            // One retry is allowed, yet each answered step must use a single write: the copy has
            // to be settled on the first try, not by retrying.
            const TAskResult r = line.Ask(step.packet, redirect, {100, 1});
            EXPECT_EQ(r.Status, step.status) << row.name;
            if (step.status == TAskStatus::Answered) {
                // A write's answer is the write itself; a read's answer is the four-byte reply.
                EXPECT_EQ(r.Answer, step.packet == write ? write : (Bytes{0x51, 10, 0, 5})) << row.name;
                EXPECT_EQ(raw->Written.size(), 1u) << row.name << ": asked once";
                EXPECT_GE(r.Exchange.TurnaroundMs, 0) << row.name;
            }
        }
        // LineEchoes gives -1 while nothing is known, 0 for no echo and 1 for echo. A lone copy
        // under Auto leaves it at -1 because it cannot tell an echo from an answer, and On or Off
        // never learn.
        EXPECT_EQ(line.LineEchoes(), row.learnt) << row.name;
    }
}

// An answer to the first try that comes after its timeout is not the retry's answer.
TEST(MasterLine, a_late_answer_to_the_first_try_is_not_the_retrys) {
    auto port = std::make_unique<ScriptedPort>();
    // The first try's 50 ms window closes before the frame is released at 70 ms, which falls
    // inside the retry's window. NoAnswer after 2 tries means the line did not accept it as the
    // retry's answer.
    port->Late = AnswerFrame({0x51, 10, 0, 5}, {});
    port->LateAfter = std::chrono::milliseconds(70);
    TMasterLine line(std::move(port));
    ASSERT_TRUE(line.Open("/dev/null", {}));
    const TAskResult r = line.Ask(Bytes{0x51, 10}, {}, {50, 1});
    EXPECT_EQ(r.Status, TAskStatus::NoAnswer);
    EXPECT_EQ(r.Tries, 2);
}

TEST(MasterOptions, commands_options_and_their_faults) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string error;  // a part of the message; empty when the line parses
    };
    const Row rows[] = {
        {"scan_range", {"scan", "/dev/ttyUSB0", "--from", "1", "--to=9"}, ""},
        {"send_hex_and_decimal", {"send", "pty:/tmp/x", "--address", "2", "0x51", "10"}, ""},
        {"line_settings",
         {"read", "COM1", "--baud", "9600", "--parity", "none", "--data-bits", "7", "--stop-bits", "2"},
         ""},
        {"no_command", {}, "no command"},
        {"unknown_command", {"probe", "COM1"}, "unknown command"},
        {"no_port", {"scan"}, "needs a port"},
        {"bad_parity", {"scan", "COM1", "--parity", "mark"}, "--parity"},
        {"byte_out_of_range", {"send", "COM1", "0x100"}, "not a byte"},
        {"send_without_code", {"send", "COM1"}, "command code"},
        {"replay_without_file", {"replay", "COM1"}, "trace file"},
        {"range_upside_down", {"scan", "COM1", "--from", "9", "--to", "1"}, "--from"},
        {"option_without_value", {"scan", "COM1", "--baud"}, "needs a value"},
        {"unknown_option", {"scan", "COM1", "--speed", "1"}, "unknown option"},
        {"bad_every", {"watch", "COM1", "--every", "soon"}, "--every"},
        {"pcap_outside_monitor", {"read", "COM1", "--pcap-file", "x.pcapng"}, "monitor"},
        {"stray_argument", {"read", "COM1", "extra"}, "unexpected"},
        {"bad_echo", {"read", "COM1", "--echo", "maybe"}, "--echo"},
        {"count_without_word", {"read", "COM1", "--count", "3"}, "--count needs --word"},
        {"count_past_the_map", {"read", "COM1", "--word", "250", "--count", "6"}, "past word 254"},
        {"channel_outside_read", {"watch", "COM1", "--channel", "2"}, "belong to read"},
    };
    for (const Row& row : rows) {
        // Each row is parsed on its own. A fault row only needs its expected text to appear
        // somewhere in Error.
        const TMasterOptions o = ParseMasterOptions(row.args);
        if (row.error.empty()) {
            EXPECT_EQ(o.Error, "") << row.name;
        } else {
            EXPECT_NE(o.Error.find(row.error), std::string::npos) << row.name << ": " << o.Error;
        }
    }
    // Address 2 and redirect 3, with packet bytes given once in hex and once in decimal.
    const TMasterOptions send =
        ParseMasterOptions({"send", "COM1", "--address", "2", "--redirect", "3", "0x51", "10"});
    EXPECT_EQ(send.Packet, (std::vector<int>{0x51, 10}));
    // The frame bytes for address 2 and redirect 3 are pinned as 0xA2 and 0x43. --redirect also
    // turns EnableRedirect on.
    EXPECT_EQ(ModuleAddressByte(send.Frame), 0xA2);
    EXPECT_TRUE(send.Frame.EnableRedirect);
    EXPECT_EQ(RedirectAddressByte(send.Frame), 0x43);
    // A suffix selects ms or s, fractions of a second are allowed (1.5s gives 1500), and a bare
    // number counts as seconds (2 gives 2000). Zero and negative times give nullopt.
    EXPECT_EQ(ParseDurationMs("500ms"), 500);
    EXPECT_EQ(ParseDurationMs("1.5s"), 1500);
    EXPECT_EQ(ParseDurationMs("2"), 2000);
    EXPECT_EQ(ParseDurationMs("0s"), std::nullopt);
    EXPECT_EQ(ParseDurationMs("-1s"), std::nullopt);
}

// Everything a command line sets that differs from the defaults, in one line, so a table row states
// the whole outcome. With a fault only what the program still acts on counts: help, version, the fault.
std::string Outcome(const TMasterOptions& o) {
    // On a fault only the help and version flags and the message are shown, because the other
    // fields are not acted on.
    if (!o.Error.empty()) {
        return std::string(o.Help ? "help " : "") + (o.Version ? "version " : "") + "error: " + o.Error;
    }
    // A default-constructed d is the baseline. Only fields that differ from it are printed, so a
    // row lists just what its command line changed.
    const TMasterOptions d;
    std::ostringstream out;
    // The command's name comes from matching Command against MasterCommandRows, so a value missing
    // from that table prints no name.
    for (const TMasterCommandRow& command : MasterCommandRows()) {
        if (o.Command == command.Command) out << ' ' << command.Name;
    }
    if (!o.Port.empty()) out << ' ' << o.Port;
    if (o.Params.Baud != d.Params.Baud) out << " baud=" << o.Params.Baud;
    if (o.Params.Parity != d.Params.Parity) out << " parity=" << int(o.Params.Parity);
    if (o.Params.DataBits != d.Params.DataBits) out << " data-bits=" << int(o.Params.DataBits);
    if (o.Params.StopBits != d.Params.StopBits) out << " stop-bits=" << int(o.Params.StopBits);
    if (o.Timing.TimeoutMs != d.Timing.TimeoutMs) out << " timeout=" << o.Timing.TimeoutMs;
    if (o.Timing.Retries != d.Timing.Retries) out << " retries=" << o.Timing.Retries;
    if (o.Frame.Address != d.Frame.Address) out << " address=" << int(o.Frame.Address);
    if (o.Frame.MAddress != d.Frame.MAddress) out << " mask=" << int(o.Frame.MAddress);
    // Unlike the other fields, the redirect address is printed whenever redirect is enabled, even
    // at its default value.
    if (o.Frame.EnableRedirect) out << " redirect=" << int(o.Frame.RedirectAddress);
    if (o.Frame.MRedirectAddress != d.Frame.MRedirectAddress)
        out << " redirect-mask=" << int(o.Frame.MRedirectAddress);
    if (o.From != d.From) out << " from=" << o.From;
    if (o.To != d.To) out << " to=" << o.To;
    if (o.EveryMs != d.EveryMs) out << " every=" << o.EveryMs;
    // Words, bytes and channels are printed one entry each in the order given, so a repeated
    // option shows up repeated.
    for (int word : o.Words) out << " word=" << word;
    for (int byte : o.Packet) out << " byte=" << byte;
    if (!o.ReplayFile.empty()) out << " file=" << o.ReplayFile;
    if (o.RecordedPace) out << " recorded-pace";
    if (!o.TraceFile.empty()) out << " trace-file=" << o.TraceFile;
    if (!o.PcapFile.empty()) out << " pcap-file=" << o.PcapFile;
    if (o.Json) out << " json";
    if (o.Echo != d.Echo) out << " echo=" << int(o.Echo);
    if (o.Count != d.Count) out << " count=" << o.Count;
    if (o.ChannelRequests) out << " channels";
    for (int channel : o.Channels) out << " channel=" << channel;
    if (o.Help) out << " help";
    if (o.Version) out << " version";
    // Every piece starts with a space and substr(1) drops the first one. A line that changes
    // nothing gives the empty string.
    return out.str().empty() ? "" : out.str().substr(1);
}

// Each option in each of its forms, the values that look like options, and which fault is reported.
TEST(MasterOptions, each_option_in_each_of_its_forms) {
    struct Row {
        std::vector<std::string> args;
        std::string outcome;
    };
    // Some rows show less obvious rules. --baud=0x4B00 shows hex numbers are accepted: 0x4B00 is
    // 19200. "--trace-file --json" shows an option that takes a value takes the next argument even
    // when it looks like an option. "--json=1" shows a flag rejects a value. "--baud" at the end
    // lacks a value, while "--baud=" has an empty one that fails the range check. "--" is read as
    // an operand.
    const Row rows[] = {
        {{"scan", "COM1"}, "scan COM1"},
        {{"--help"}, "help"},
        {{"-h", "--version"}, "help version"},
        {{"scan", "COM1", "--baud", "9600", "--parity=odd", "--data-bits", "7", "--stop-bits=1.5"},
         "scan COM1 baud=9600 parity=1 data-bits=7 stop-bits=1"},
        {{"scan", "COM1", "--parity", "n", "--stop-bits", "2", "--baud=0x4B00"},
         "scan COM1 baud=19200 parity=0 stop-bits=2"},
        {{"scan", "COM1", "--parity", "mark"}, "error: --parity: \"mark\" is not none, even or odd"},
        {{"scan", "COM1", "--stop-bits", "3"}, "error: --stop-bits: \"3\" is not 1, 1.5 or 2"},
        {{"scan", "COM1", "--data-bits=9"}, "error: --data-bits: \"9\" is not a number from 5 to 8"},
        // A bare timeout is milliseconds, a bare --every seconds.
        {{"read", "COM1", "--timeout", "500", "--retries=0"}, "read COM1 timeout=500 retries=0"},
        {{"read", "COM1", "--timeout=1.5s"}, "read COM1 timeout=1500"},
        {{"read", "COM1", "--timeout", "61s"}, "error: --timeout: \"61s\" is not a time from 1 ms to 60 s"},
        {{"read", "COM1", "--retries", "11"}, "error: --retries: \"11\" is not a number from 0 to 10"},
        {{"send", "COM1", "--address=0xA2", "--mask", "0", "0x51"}, "send COM1 address=162 mask=0 byte=81"},
        {{"read", "COM1", "--redirect", "3", "--redirect-mask=0"}, "read COM1 redirect=3 redirect-mask=0"},
        {{"read", "COM1", "--address", "256"}, "error: --address: \"256\" is not a number from 0 to 255"},
        {{"scan", "COM1", "--from=2", "--to", "4"}, "scan COM1 from=2 to=4"},
        {{"watch", "COM1", "--every", "500ms", "--word", "66", "--word=0x10"},
         "watch COM1 every=500 word=66 word=16"},
        {{"watch", "COM1", "--every=2"}, "watch COM1 every=2000"},
        {{"read", "COM1", "--word", "60", "--count=10", "--channel", "3", "--channels", "--echo", "on"},
         "read COM1 word=60 echo=1 count=10 channels channel=3"},
        {{"send", "COM1", "--echo=off", "0"}, "send COM1 byte=0 echo=2"},
        {{"watch", "COM1", "--word", "255"}, "error: --word: \"255\" is not a number from 0 to 254"},
        {{"replay", "COM1", "t.jsonl", "--recorded-pace"}, "replay COM1 file=t.jsonl recorded-pace"},
        {{"monitor", "COM1", "--trace-file", "--json", "--pcap-file=c.pcapng"},
         "monitor COM1 trace-file=--json pcap-file=c.pcapng"},
        {{"monitor", "COM1", "--json"}, "monitor COM1 json"},
        {{"monitor", "COM1", "--json=1"}, "error: unknown option --json"},
        {{"scan", "COM1", "--baud"}, "error: --baud needs a value"},
        {{"scan", "COM1", "--baud="}, "error: --baud: \"\" is not a number from 50 to 4000000"},
        {{"scan", "COM1", "--speed", "1"}, "error: unknown option --speed"},
        {{"scan", "COM1", "--speed=1"}, "error: unknown option --speed"},
        {{"scan", "COM1", "--bogus"}, "error: unknown option --bogus"},
        // The first fault ends the reading: a help asked for after it does not hide it.
        {{"--help", "--bogus=1"}, "help error: unknown option --bogus"},
        {{"--bogus=1", "--help"}, "error: unknown option --bogus"},
        // Anything else is a command, a port or an operand.
        {{"send", "COM1", "--", "0x51"}, "error: send: \"--\" is not a byte (0 to 255, or 0x00 to 0xFF)"},
        {{"-x", "COM1"}, "error: unknown command \"-x\""},
    };
    // The arguments are quoted into one string for the failure message, so empty arguments such as
    // "--baud=" stay visible.
    for (const Row& row : rows) {
        std::string args;
        for (const std::string& arg : row.args) args += " '" + arg + "'";
        EXPECT_EQ(Outcome(ParseMasterOptions(row.args)), row.outcome) << args;
    }
}

// The manual lists the commands and options of the tables, entry by entry in their order; the
// README's command table gives each command as the usage text does; and a qvs-master command line
// shown anywhere in the documentation uses only options the program has.
TEST(MasterOptions, the_documentation_lists_exactly_the_commands_and_options_of_the_tables) {
    using namespace test;
    // For each option its names are joined and passed through NamesIn, the same function applied
    // to the manual's entry heads, so both sides are compared in the same form.
    std::vector<std::string> options;
    std::vector<std::string> known;
    for (const TMasterOption& option : MasterOptionRows()) {
        std::string names;
        for (const std::string& name : option.Names) {
            names += name + " ";
            // known collects every single name of every option, for checking command lines in the
            // documents.
            known.push_back(name);
        }
        options.push_back(NamesIn(names));
    }
    std::vector<std::string> commands;
    std::vector<std::string> synopses;
    for (const TMasterCommandRow& command : MasterCommandRows()) {
        // Each command is expected as a ".B name" entry head, in the table's order.
        commands.push_back(std::string(".B ") + command.Name);
        // The command name and its operands in backquotes with a space on each side. These are
        // compared in order with the README table's first cells.
        synopses.push_back(std::string(" `") + command.Name + ' ' + command.Operands + "` ");
    }

    const std::string page = ReadSource("dist/qvs-master.1.in");
    std::vector<std::string> manualOptions;
    for (const std::string& head : ManualEntryHeads(page, ".SH OPTIONS"))
        manualOptions.push_back(NamesIn(head));
    EXPECT_EQ(manualOptions, options) << "the manual's .TP entries under OPTIONS";
    EXPECT_EQ(ManualEntryHeads(page, ".SH COMMANDS"), commands) << "the manual's .TP entries under COMMANDS";

    const std::string readme = ReadSource("README.md");
    // Only the README text from this heading up to the next "## " heading is searched for the
    // table.
    EXPECT_EQ(TableFirstCells(Section(readme, "## The master's side: qvs-master", "## ")), synopses)
        << "the first cells of the README's command table";

    for (const char* file : {"README.md", "docs/windows.md", "dist/qvs-master.1.in"}) {
        std::string text = ReadSource(file);
        // An empty read means the file was not found. Without this check the scan below would pass
        // having checked nothing.
        ASSERT_FALSE(text.empty()) << file;
        // troff writes a minus as "\-". Replacing it with "-" makes the manual's options look as
        // they are typed before NamesIn reads them.
        for (std::size_t at = 0; (at = text.find("\\-", at)) != std::string::npos;) text.replace(at, 2, "-");
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t start = line.find("qvs-master ");
            // Only lines that begin with "qvs-master " are checked; a mention later in a line is
            // skipped.
            if (start != 0) continue;
            // Text after '#' is cut off so shell comments are not read as options. Every name that
            // remains must be one the program knows.
            std::istringstream names(NamesIn(line.substr(0, line.find('#'))));
            for (std::string name; names >> name;) {
                EXPECT_NE(std::find(known.begin(), known.end(), name), known.end()) << file << ": " << line;
            }
        }
    }
}

TEST(MasterRead, channel_requests_send_back_what_the_module_stores) {
    // 256 zero words except the two set below, so any non-zero byte in the plan must come from
    // them.
    std::vector<int> words(256, 0);
    words[20] = 0x40;   // channel configuration 2
    words[103] = 0x02;  // wood channel 3's state
    const auto plan = ReadPlanChannels(words);
    // Word 20 shows up in entry 2 and word 103 in entry 13, and the plan has 20 entries in all.
    EXPECT_EQ(plan[2], (Bytes{0x22, 2, 0x40}));
    EXPECT_EQ(plan[10 + 3], (Bytes{0x33, 3, 0, 0x02}));
    EXPECT_EQ(plan.size(), 20u);
    EXPECT_EQ(ReadPlanSlots().size(), 28u);  // both sensor requests for 14 slots
    // What read sends by default only reads.
    for (const auto& packet : ReadPlanHead()) EXPECT_TRUE(packet[0] == 0x11 || packet[0] == 0x51);
    // The version helpers are checked as plain pairs: 120 gives type 1 and "1.20", 60 gives 6, 99
    // gives 0, and 21 gives "2.1".
    EXPECT_EQ(TypeOfVersionByte(120), 1);
    EXPECT_EQ(TypeOfVersionByte(60), 6);
    EXPECT_EQ(TypeOfVersionByte(99), 0);
    EXPECT_EQ(VersionText(120), "1.20");
    EXPECT_EQ(VersionText(21), "2.1");
}

// Feeds the line's bytes in one piece each, a millisecond apart.
TMonitorOutput Listen(const std::vector<std::string>& pieces, int answerMs = 100) {
    TLineMonitor monitor(answerMs);
    TMonitorOutput out;
    // Times are in microseconds, so the 1000 step is the millisecond between pieces. The start at
    // 1'000'000 keeps every time well above zero.
    std::int64_t t = 1'000'000;
    for (const auto& piece : pieces) {
        monitor.Feed(piece, t, out);
        t += 1000;
    }
    // Finish flushes what is still pending, so unanswered requests and unended frames appear as
    // records.
    monitor.Finish(out);
    return out;
}

TEST(LineMonitor, pairs_requests_with_answers_and_keeps_what_is_no_frame) {
    TFrameSettings plain;
    TFrameSettings redirect;
    redirect.EnableRedirect = true;
    TFrameSettings module2;
    module2.Address = 2;
    const std::string request = RequestFrame(Bytes{0x51, 10}, plain);
    const std::string answer = AnswerFrame({0x51, 10, 0, 5}, plain);
    const std::string envRequest = RequestFrame(Bytes{0x51, 10}, redirect);
    const std::string envAnswer = AnswerFrame({0x51, 10, 0, 5}, redirect);
    struct Row {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<std::string> directions;
    };
    // An unfinished frame becomes a "bytes" record once a new start arrives. An unanswered request
    // becomes a "request" record when the next request arrives. An answer from another module
    // stays apart as "answer" instead of pairing.
    const Row rows[] = {
        {"exchange_in_pieces",
         {request.substr(0, 3), request.substr(3) + answer.substr(0, 4), answer.substr(4)},
         {"exchange"}},
        {"envelope_both_ways", {envRequest, envAnswer}, {"exchange"}},
        // A write's answer repeats its request.
        {"envelope_answer_equal_to_request", {envRequest, envRequest}, {"exchange"}},
        {"unanswered_then_answered", {request, request, answer}, {"request", "exchange"}},
        {"answer_from_another_module",
         {request, AnswerFrame({0x51, 10, 0, 5}, module2)},
         {"request", "answer"}},
        {"noise_between_frames", {request, "\x7f\x7e", answer}, {"bytes", "exchange"}},
        {"frame_cut_by_a_new_start", {request.substr(0, 4), request, answer}, {"bytes", "exchange"}},
        {"frame_never_ended", {request.substr(0, 5)}, {"bytes"}},
    };
    for (const Row& row : rows) {
        const TMonitorOutput out = Listen(row.pieces);
        std::vector<std::string> directions;
        // Record directions in the order the monitor emitted them.
        for (const auto& r : out.Records) directions.push_back(r.Direction);
        EXPECT_EQ(directions, row.directions) << row.name;
        // Every byte heard is in a record or a frame, nothing dropped.
        std::string heard;
        // Frames holds every byte heard, noise included, in order, so their concatenation must
        // equal the pieces fed in.
        for (const auto& f : out.Frames) heard += f.Bytes;
        std::string sent;
        for (const auto& p : row.pieces) sent += p;
        EXPECT_EQ(heard, sent) << row.name;
    }
    const TMonitorOutput out = Listen({request, answer});
    ASSERT_EQ(out.Records.size(), 1u);
    const TExchange& e = out.Records[0].Exchange;
    EXPECT_EQ(e.Request, request);
    EXPECT_EQ(e.Answer, answer);
    // Module is the address byte the default-settings request carries, and Seq counts records from
    // 1.
    EXPECT_EQ(e.Module, 0xA1);
    EXPECT_EQ(e.Result, ceOK);
    EXPECT_EQ(e.Seq, 1u);
    ASSERT_EQ(out.Frames.size(), 2u);
    // One frame per direction, request first, for the capture file's direction flags.
    EXPECT_EQ(out.Frames[0].Direction, TPcapDirection::Request);
    EXPECT_EQ(out.Frames[1].Direction, TPcapDirection::Answer);
}

TEST(LineMonitor, a_request_left_unanswered_is_reported_once_the_line_is_quiet) {
    // With an answer window of 100 ms and times in microseconds, the window is 100,000.
    TLineMonitor monitor(100);
    TMonitorOutput out;
    monitor.Feed(RequestFrame(Bytes{0x00, 1}, {}), 1'000'000, out);
    // Only 50,000 after the request, still inside the window, so nothing is reported yet.
    monitor.Idle(1'050'000, out);
    EXPECT_TRUE(out.Records.empty());
    // 200,000 after, past the window. Idle alone reports the request as unanswered, without any
    // further bytes.
    monitor.Idle(1'200'000, out);
    ASSERT_EQ(out.Records.size(), 1u);
    EXPECT_EQ(out.Records[0].Direction, "request");
}

TEST(MasterReplay, trace_lines_take_more_fields) {
    // Each field goes after a comma before the closing brace. Values are inserted as written, so a
    // string value carries its own quotes.
    EXPECT_EQ(JsonWithFields("{\"a\":1}", {{"direction", "\"request\""}}),
              "{\"a\":1,\"direction\":\"request\"}");
}

TEST(Pcapng, blocks_carry_link_type_time_direction_and_padding) {
    const std::string header = PcapngHeaderBlocks();
    // Every pcapng block has a length that is a multiple of four.
    ASSERT_EQ(header.size() % 4, 0u);
    // The section header block type, then the byte-order magic at offset 8 written little-endian.
    EXPECT_EQ(header.substr(0, 4), Text({0x0A, 0x0D, 0x0D, 0x0A}));
    EXPECT_EQ(header.substr(8, 4), Text({0x4D, 0x3C, 0x2B, 0x1A}));
    const std::size_t idb = 28;  // the section header has no options
    // The interface description starts at 28, the section header's size: type 4, length 4, byte
    // order 4, two 2-byte versions and an 8-byte section length, plus the 4-byte trailing length.
    // The link type sits at offset 8 in 16 bits.
    EXPECT_EQ(header.substr(idb, 4), Text({1, 0, 0, 0}));
    EXPECT_EQ(header.substr(idb + 8, 2), Text({147, 0}));

    const std::string frame = Text({0x01, 0xA1, 0x30, 0x30, 0x30, 0x30, 0x04});  // 7 bytes: padded to 8
    // The timestamp 0x1'0000'0002 must split into high word 1 and low word 2.
    const std::string epb = PcapngPacketBlock(frame, 0x1'0000'0002LL, TPcapDirection::Answer);
    ASSERT_EQ(epb.size() % 4, 0u);
    // Block type 6 is the enhanced packet block.
    EXPECT_EQ(epb.substr(0, 4), Text({6, 0, 0, 0}));
    EXPECT_EQ(epb.substr(4, 4), epb.substr(epb.size() - 4));       // the length at both ends
    EXPECT_EQ(epb.substr(12, 8), Text({1, 0, 0, 0, 2, 0, 0, 0}));  // high word, then low
    // The captured and original lengths both equal the frame's 7 bytes; the padding is not
    // counted.
    EXPECT_EQ(epb.substr(20, 8), Text({7, 0, 0, 0, 7, 0, 0, 0}));
    EXPECT_EQ(epb.substr(28, 8), frame + '\0');
    // Option code 2 with length 4 is the flags option, and value 2 marks an Answer as outbound.
    EXPECT_EQ(epb.substr(36, 8), Text({2, 0, 4, 0, 2, 0, 0, 0}));  // flags: outbound
    // With Unknown direction no options are written: 12 bytes for type and both length fields, 20
    // for interface, timestamp and lengths, and 8 for the padded data.
    EXPECT_EQ(PcapngPacketBlock(frame, 0, TPcapDirection::Unknown).size(), 12u + 20u + 8u);
}

}  // namespace
}  // namespace qvs
