/*
 * Runs each qvs-master command on an already opened TMasterLine and turns its outcome into the
 * program's exit code. TCommands holds the options, the line, both output streams and the stop
 * flag, and has one method per command; RunMasterCommand builds it and picks the method. Scan,
 * read, watch and send build request packets and pass them through Ask, which numbers each
 * exchange and reports line faults on err. Read and watch take their requests from the plan
 * builders, and the channel plan depends on the word map gathered earlier in the same run. Replay
 * resends recorded frames through AskFrame and compares the answers. Monitor skips requests
 * entirely: it reads the port raw and feeds the bytes to TLineMonitor.
 */
#include "master/master_run.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "app/headless.h"
#include "app/trace_file.h"
#include "app/traffic_format.h"
#include "comm/pcapng_writer.h"
#include "device/device_memory.h"
#include "device/exchange_decoder.h"
#include "device/module_profile.h"
#include "master/line_monitor.h"
#include "settings/value_texts.h"

namespace qvs {

namespace {

using Packet = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The command codes go in the first byte of a request packet; the second byte is a status page, a
// word index, a channel or a slot, as the plans below use them.
constexpr std::uint8_t CmdIdent = 0x00;
constexpr std::uint8_t CmdStatus = 0x11;
constexpr std::uint8_t CmdAir = 0x22;
constexpr std::uint8_t CmdWood = 0x33;
constexpr std::uint8_t CmdReadWord = 0x51;
constexpr std::uint8_t CmdSensorStatus = 0x71;
constexpr std::uint8_t CmdSensorRecord = 0x7D;
// Channels is the count the channel plan and read's default channel list cover, so channels run 0
// to 9; LastWord is the highest word index read, and it still fits the uint8 cast.
constexpr int Channels = 10;
constexpr int LastWord = 254;

// A damaged answer counts as no answer, because nothing valid came; the return after the switch
// covers a status value outside the enum.
int ExitOf(TAskStatus status) {
    switch (status) {
        case TAskStatus::Answered:
            return MasterExitOk;
        case TAskStatus::Refused:
            return MasterExitRefused;
        case TAskStatus::NoAnswer:
        case TAskStatus::Invalid:
            return MasterExitNoAnswer;
        case TAskStatus::LineFault:
            return MasterExitLine;
    }
    return MasterExitLine;
}

// Only pads: a text longer than width comes back whole and pushes the later columns right.
std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

// The answer's 16-bit value, high byte first from bytes 2 and 3: bytes 0x0B 0xB8 there give 3000.
// It is -1 when the answer is shorter than 4 bytes.
int Word(const Packet& answer) { return answer.size() >= 4 ? (answer[2] << 8) | answer[3] : -1; }

// Sleeps up to ms, in short steps so Ctrl-C is not kept waiting. False when stopped.
bool SleepUnlessStopped(int ms, const std::atomic<bool>& stop) {
    // The deadline is fixed once, and each nap lasts at most 20 ms, so a stop is noticed within
    // about 20 ms; ms of zero or less returns at once.
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        if (stop.load()) return false;
        std::this_thread::sleep_for(
            std::min<Clock::duration>(std::chrono::milliseconds(20), until - Clock::now()));
    }
    return !stop.load();
}

// The answer is decoded together with its request, because the same answer bytes mean different
// things depending on the request they answer.
std::string DecodedAnswer(const TExchange& e) {
    if (e.Answer.empty()) return "no answer";
    return DecodeAnswer(FramePacketBytes(e.Request), FramePacketBytes(e.Answer));
}

// Qt's serializer escapes the text as a JSON string. Cutting the 5 leading characters {"v": and
// the closing brace leaves only the literal, so ab gives "ab", quotes included. The result is a
// JSON text of the kind JsonWithFields takes.
std::string QuotedJson(const std::string& text) {
    QJsonObject o;
    o["v"] = QString::fromStdString(text);
    const std::string doc = QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
    // {"v":...}
    return doc.substr(5, doc.size() - 6);
}

// What became of a request, as the master's lines show it: a refusal is an answer, but no "ok".
std::string StatusText(const TAskResult& r) {
    // A damaged answer is named by the frame check's own result text, so the failing check shows
    // instead of a bare "no answer".
    switch (r.Status) {
        case TAskStatus::Answered:
            return "ok";
        case TAskStatus::Refused:
            return "refused";
        case TAskStatus::NoAnswer:
            return "no answer";
        case TAskStatus::Invalid:
            return ResultText(r.Exchange.Result);
        case TAskStatus::LineFault:
            return "line fault";
    }
    return "?";
}

// A request this program built always decodes, answered or not.
std::string CommandText(const TExchange& e) {
    // A packet typed in for send may not pass the request checks; then the console trace's command
    // column stands in for the decoded request.
    return RequestResult(e.Request) == ceOK ? DecodeRequest(FramePacketBytes(e.Request))
                                            : DescribeExchange(e).Command;
}

// The decoded answer's values as a JSON object text: {"word":66,"value":3000}.
std::string ValuesJson(const TExchange& e) {
    // With no answer the object stays empty, {}. Each decoded value goes in as a number unless it
    // carries a text.
    QJsonObject o;
    if (!e.Answer.empty()) {
        for (const TDecodedValue& v :
             DecodeAnswerValues(FramePacketBytes(e.Request), FramePacketBytes(e.Answer))) {
            o[QString::fromStdString(v.Name)] = v.Text.empty() ? QJsonValue(static_cast<qint64>(v.Number))
                                                               : QJsonValue(QString::fromStdString(v.Text));
        }
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// Writes to the trace file's fields, the master's word for the outcome and the answer's values.
std::string MasterJson(const TAskResult& r, std::vector<std::pair<std::string, std::string>> extra = {}) {
    // The three master fields go in front of the caller's, and JsonWithFields applies fields in
    // order, so a caller field of the same name would override them.
    extra.insert(extra.begin(), {{"command", QuotedJson(CommandText(r.Exchange))},
                                 {"result_text", QuotedJson(StatusText(r))},
                                 {"values", ValuesJson(r.Exchange)}});
    return JsonWithFields(JsonLine(r.Exchange), extra);
}

// The one-line form of send and watch: the console trace's columns with the master's outcome.
std::string MasterLine(const TAskResult& r) {
    const TExchange& e = r.Exchange;
    const TExchangeText t = DescribeExchange(e);
    // "-" instead of DecodedAnswer's "no answer" leaves the status column as the only place that
    // says what happened.
    const std::string answer = e.Answer.empty() ? "-" : DecodedAnswer(e);
    std::string line =
        t.Time + "  " + t.Module + "  " + CommandText(e) + "  " + StatusText(r) + "  " + answer + "  " + t.Ms;
    if (!e.Fault.empty()) line += "  [" + e.Fault + "]";
    return line;
}

// A request whose answer depends on the module's tick when it writes something first.
bool RequestWrites(const std::vector<std::uint8_t>& packet) {
    // Replay uses this to decide whether the next request keeps its recorded distance. Codes 0x22
    // and 0x33 are the channel requests CmdAir and CmdWood; code 0x01 counts only when the packet
    // has at least 5 bytes.
    if (packet.empty()) return false;
    switch (packet[0]) {
        case 0x22:
        case 0x33:
        case 0x52:
        case 0x73:
        case 0x7F:
            return true;
        case 0x01:
            return packet.size() >= 5;  // with a value (and its checksum) it writes
        default:
            return false;
    }
}

// Sleeps until due, in short steps so Ctrl-C is not kept waiting. False when stopped.
bool SleepUntilUnlessStopped(Clock::time_point due, const std::atomic<bool>& stop) {
    // Waits for an absolute time point, so that under recorded pace the time spent asking does not
    // add up as drift from request to request.
    while (Clock::now() < due) {
        if (stop.load()) return false;
        std::this_thread::sleep_for(
            std::min<Clock::duration>(std::chrono::milliseconds(20), due - Clock::now()));
    }
    return !stop.load();
}

// A recorded gap in microseconds as a wait, kept where a clock's arithmetic cannot overflow (a
// century is as good as for ever here); a gap backwards in time is none.
Clock::duration GapOf(std::int64_t fromUs, std::int64_t toUs) {
    // A century in microseconds is about 3.2e15; even counted in nanoseconds that stays below the
    // 64-bit limit of about 9.2e18, so the duration_cast below cannot overflow.
    constexpr std::int64_t MaxGapUs = 100LL * 365 * 24 * 3600 * 1'000'000;
    if (toUs <= fromUs) return Clock::duration::zero();
    std::int64_t gap = 0;
    // Subtraction can still overflow when the timestamps lie at opposite extremes, for example
    // toUs near INT64_MAX and fromUs negative; such gaps are clamped to the century.
    if (__builtin_sub_overflow(toUs, fromUs, &gap) || gap > MaxGapUs) gap = MaxGapUs;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(gap));
}

class TCommands {
public:
    // Only references are kept, so the options, the line, the streams and the stop flag must
    // outlive the object; RunMasterCommand keeps the object on its own stack.
    TCommands(const TMasterOptions& options, TMasterLine& line, std::ostream& out, std::ostream& err,
              const std::atomic<bool>& stop)
        : o_(options), line_(line), out_(out), err_(err), stop_(stop) {}

    int Scan();
    int Read();
    int Watch();
    int Send();
    int Replay();
    int Monitor();

private:
    TAskResult Ask(const Packet& packet, const TFrameSettings& frame) {
        return Ask(packet, frame, o_.Timing);
    }
    TAskResult Ask(const Packet& packet, const TFrameSettings& frame, const TAskTiming& timing) {
        // seq_ starts at 0 for each run, so the first exchange is 1, whatever the line has
        // counted. A line fault is reported here, once, so callers only have to return
        // MasterExitLine.
        TAskResult r = line_.Ask(packet, frame, timing);
        r.Exchange.Seq = ++seq_;
        if (r.Status == TAskStatus::LineFault) err_ << "qvs-master: " << line_.Error() << "\n";
        return r;
    }
    // The module's type from its status page 0; 0 when it did not say.
    int AskType(const TFrameSettings& frame, TAskResult* page = nullptr) {
        // Asks for status page 0; its third byte is the version byte. With page given, the caller
        // also gets the whole result, to check for a line fault and read the version without
        // asking a second time.
        TAskResult r = Ask({CmdStatus, 0}, frame);
        if (page != nullptr) *page = r;
        return r.Status == TAskStatus::Answered && r.Answer.size() >= 3 ? TypeOfVersionByte(r.Answer[2]) : 0;
    }
    void PrintJson(const TAskResult& r) { out_ << MasterJson(r) << "\n"; }
    // read's form: the request and its answer; an answer that failed its checks is marked, whatever
    // its bytes would say.
    void PrintTwoColumns(const TAskResult& r) {
        // The request is padded to 40 columns so the answers line up as a second column.
        out_ << Padded(CommandText(r.Exchange), 40) << "  " << DecodedAnswer(r.Exchange);
        if (r.Status == TAskStatus::Invalid || r.Status == TAskStatus::LineFault)
            out_ << "  [" << StatusText(r) << "]";
        out_ << "\n";
    }

    const TMasterOptions& o_;
    TMasterLine& line_;
    std::ostream& out_;
    std::ostream& err_;
    const std::atomic<bool>& stop_;
    // Counts the exchanges made through Ask in this run; replay does not use it.
    std::uint64_t seq_ = 0;
};

// Each address from From to To gets an identification request; only the addresses that answer it
// get the status page 0 request for type and version. A line fault ends the scan at once; silent
// or damaged addresses are skipped. The result is MasterExitOk only if some module answered.
int TCommands::Scan() {
    bool any = false;
    // A silent address costs every try its whole timeout: a scan waits less unless told.
    TAskTiming identTiming = o_.Timing;
    // With the default 50 ms, a silent address costs far less than the general timeout would, but
    // an explicit --timeout still applies.
    if (!o_.TimeoutGiven) identTiming.TimeoutMs = ScanTimeoutMs;
    // The header is flushed so that a reader on a pipe sees it before the slow scan starts.
    if (!o_.Json) out_ << "address  byte  type          version  ms\n" << std::flush;
    for (int address = o_.From; address <= o_.To && !stop_.load(); ++address) {
        if (o_.Progress)
            err_ << "\rscanning address " << address << " (" << o_.From << " to " << o_.To << ")"
                 << std::flush;
        TFrameSettings frame = o_.Frame;
        frame.Address = static_cast<std::uint8_t>(address);
        const TAskResult ident = Ask({CmdIdent, 0}, frame, identTiming);
        if (ident.Status == TAskStatus::LineFault) return MasterExitLine;
        if (ident.Status != TAskStatus::Answered) continue;
        any = true;
        TAskResult page;
        const int type = AskType(frame, &page);
        if (page.Status == TAskStatus::LineFault) return MasterExitLine;
        const std::string version = page.Answer.size() >= 3 ? VersionText(page.Answer[2]) : "-";
        // A carriage return and the ANSI erase-to-end-of-line clear the progress line before a
        // found module is printed, so the two do not mix on one terminal line.
        if (o_.Progress) err_ << "\r\033[K" << std::flush;
        if (o_.Json) {
            // The extra fields are JSON texts: null where the type is 0 or the version byte is
            // missing. std::endl flushes each module as soon as it is found.
            out_ << MasterJson(ident, {{"address", std::to_string(address)},
                                       {"type", type == 0 ? "null" : QuotedJson(DeviceTypeName(type))},
                                       {"type_number", std::to_string(type)},
                                       {"version", page.Answer.size() >= 3 ? QuotedJson(version) : "null"},
                                       {"version_byte",
                                        page.Answer.size() >= 3 ? std::to_string(page.Answer[2]) : "null"}})
                 << std::endl;
            continue;
        }
        char line[128];
        // ModuleAddressByte shows the address byte the frame actually carries, in hex, next to the
        // plain address number.
        std::snprintf(line, sizeof line, "%-7d  0x%02X  %-12s  %-7s  %.1f\n", address,
                      ModuleAddressByte(frame), type == 0 ? "-" : DeviceTypeName(type).c_str(),
                      version.c_str(), ident.Exchange.TurnaroundMs);
        out_ << line << std::flush;
    }
    if (o_.Progress) err_ << "\r\033[K" << std::flush;
    return any ? MasterExitOk : MasterExitNoAnswer;
}

// words is the module's word map, filled as word answers come in, and type comes from status page
// 0 in the head plan. The RF slot plan needs type and the channel plan needs words, which is why
// the head plan runs first. worst keeps the worst exit code so far; only a line fault stops the
// read.
int TCommands::Read() {
    std::vector<int> words(DevMemSize, 0);
    int type = 0;
    int worst = MasterExitOk;
    auto show = [&](const TAskResult& r) {
        if (o_.Json)
            PrintJson(r);
        else
            PrintTwoColumns(r);
    };
    // run returns false only on a line fault; a refusal leaves worst unchanged.
    auto run = [&](const Packet& packet) -> bool {
        const TAskResult r = Ask(packet, o_.Frame);
        show(r);
        if (r.Status == TAskStatus::LineFault) {
            worst = MasterExitLine;
            return false;
        }
        if (r.Status == TAskStatus::NoAnswer || r.Status == TAskStatus::Invalid) worst = MasterExitNoAnswer;
        if (r.Status == TAskStatus::Answered) {
            if (packet[0] == CmdReadWord) words[packet[1]] = Word(r.Answer);
            if (packet[0] == CmdStatus && packet[1] == 0 && r.Answer.size() >= 3)
                type = TypeOfVersionByte(r.Answer[2]);
        }
        return true;
    };
    // A module that does not answer its identification at all is not there: one line says so, not
    // three hundred. One whose answer came damaged is there: the rest is read, each line marked.
    const TAskResult ident = Ask({CmdIdent, 0}, o_.Frame);
    show(ident);
    if (ident.Status == TAskStatus::LineFault) return MasterExitLine;
    if (ident.Status == TAskStatus::NoAnswer) return MasterExitNoAnswer;
    // A damaged identification answer still means a module is there: the read goes on, but it will
    // end with MasterExitNoAnswer.
    if (ident.Status != TAskStatus::Answered) worst = MasterExitNoAnswer;
    // part is set when --word or a channel list limits the read: the head plan and the slot plan
    // are skipped, and only the asked words are read.
    const bool part = !o_.Words.empty() || !o_.Channels.empty();
    if (!part) {
        for (const auto& packet : ReadPlanHead())
            if (!run(packet)) return worst;
    }
    // Each --word gives a start; from there Count words are read, clipped at LastWord: a start of
    // 250 with a count of 10 reads 250 to 254.
    for (int first : o_.Words)
        for (int w = first; w < first + o_.Count && w <= LastWord; ++w)
            if (!run({CmdReadWord, static_cast<std::uint8_t>(w)})) return worst;
    // Sensor slots are read only in a full read of an RF module; type stays 0 when page 0 was not
    // answered, and then no slots are read.
    if (!part && type == ModuleTypeRF) {
        for (const auto& packet : ReadPlanSlots())
            if (!run(packet)) return worst;
    }
    // The channel requests write: the module applies its rules to the bytes they carry, so they go
    // out only when asked for, with what the module stores.
    if (o_.ChannelRequests || !o_.Channels.empty()) {
        std::vector<int> channels = o_.Channels;
        if (channels.empty())
            for (int ch = 0; ch < Channels; ++ch) channels.push_back(ch);
        for (int ch : channels) {
            // In a partial read the words the channel plan takes its bytes from have not been read
            // yet. This reads the configuration word, only for channels inside the
            // IxChanCfg0..IxChanCfg4 range, and the wood state word first, so each channel request
            // sends back the stored byte rather than 0.
            if (part) {
                const int cfg = IxChanCfg0 + ch;
                if (cfg <= IxChanCfg4 && !run({CmdReadWord, static_cast<std::uint8_t>(cfg)})) return worst;
                if (!run({CmdReadWord, static_cast<std::uint8_t>(IxWoodState0 + ch)})) return worst;
            }
        }
        // The plan covers all channels and is filtered on the channel number in packet[1], so a
        // listed channel outside 0 to 9 matches no request.
        for (const auto& packet : ReadPlanChannels(words)) {
            if (std::find(channels.begin(), channels.end(), packet[1]) == channels.end()) continue;
            if (!run(packet)) return worst;
        }
    }
    return worst;
}

// Each cycle rebuilds its plan and word map, while last lives across cycles, keyed on the whole
// request packet. A line is printed only when a request's answer differs from the one before, so
// the first cycle prints everything. A stop ends the loop with MasterExitOk; a line fault ends it
// with MasterExitLine.
int TCommands::Watch() {
    std::map<Packet, Packet> last;
    while (!stop_.load()) {
        std::vector<Packet> plan;
        std::vector<int> words(DevMemSize, 0);
        if (o_.Words.empty()) {
            for (int page = 0; page < 4; ++page) plan.push_back({CmdStatus, static_cast<std::uint8_t>(page)});
            for (int w : WatchedWords()) plan.push_back({CmdReadWord, static_cast<std::uint8_t>(w)});
        } else {
            for (int w : o_.Words) plan.push_back({CmdReadWord, static_cast<std::uint8_t>(w)});
        }
        bool fault = false;
        auto poll = [&](const Packet& packet) {
            if (stop_.load() || fault) return;
            const TAskResult r = Ask(packet, o_.Frame);
            if (r.Status == TAskStatus::LineFault) {
                fault = true;
                return;
            }
            // Silence and damaged answers are stored as an empty answer, so a module going silent,
            // or coming back, prints once.
            const Packet answer =
                r.Status == TAskStatus::Answered || r.Status == TAskStatus::Refused ? r.Answer : Packet{};
            // The words read in this cycle feed the channel plan of the same cycle, because that
            // plan is built only after the loop over the plan.
            if (packet[0] == CmdReadWord && !answer.empty()) words[packet[1]] = Word(answer);
            const auto it = last.find(packet);
            // The channel requests carry stored bytes, so a changed stored byte makes a new key
            // and prints as a first answer.
            if (it != last.end() && it->second == answer) return;
            last[packet] = answer;
            if (o_.Json)
                PrintJson(r);
            else
                out_ << MasterLine(r) << "\n";
            out_.flush();
        };
        for (const auto& packet : plan) poll(packet);
        if (o_.Words.empty() && o_.ChannelRequests) {
            // Asked for: the channel requests, which write, with what the module stores sent back.
            for (const auto& packet : ReadPlanChannels(words)) poll(packet);
        }
        // After a fault, poll skips the rest of the cycle, and the fault is returned only here.
        if (fault) return MasterExitLine;
        // The wait starts after the cycle, so the period is the cycle's own time plus EveryMs.
        if (!SleepUnlessStopped(o_.EveryMs, stop_)) break;
    }
    return MasterExitOk;
}

int TCommands::Send() {
    // Each option integer is narrowed to one byte here.
    Packet packet(o_.Packet.begin(), o_.Packet.end());
    const TAskResult r = Ask(packet, o_.Frame);
    if (o_.Json) {
        PrintJson(r);
    } else {
        out_ << MasterLine(r) << "\n";
    }
    return ExitOf(r.Status);
}

// Reads the trace one record at a time and resends each request frame as recorded, envelope and
// address included, through AskFrame. The answer bytes are compared exactly with the recorded
// ones, and only the differences are printed. The exit code ranks a stop first, then an unreadable
// trace, then any difference.
int TCommands::Replay() {
    // One record at a time: a trace of any size is replayed in the same memory.
    TTraceReader reader;
    if (!reader.Open(o_.ReplayFile)) {
        err_ << "qvs-master: cannot read " << o_.ReplayFile << ": " << reader.Error() << "\n";
        return MasterExitUsage;
    }
    std::uint64_t replayed = 0;
    std::uint64_t differed = 0;
    bool stopped = false;
    bool first = true;
    std::int64_t firstUs = 0;
    std::int64_t lastUs = 0;
    bool lastWrote = false;
    const auto started = Clock::now();
    TExchange e;
    while (reader.Next(e)) {
        // A frame the monitor heard without its request cannot be sent again.
        if (e.Request.empty()) continue;
        if (stop_.load()) {
            stopped = true;
            break;
        }
        // The first replayed record sets the time base. Under recorded pace each request is due at
        // the start plus its distance from that record: records at 1000000 and 1250000 us put the
        // second request 250 ms after the start.
        if (first) {
            firstUs = e.TimeUs;
            lastUs = e.TimeUs;
        }
        // A write reaches what other requests read only at the module's next tick: the request
        // after a write keeps its recorded distance even at full speed.
        bool paced = true;
        if (o_.RecordedPace && !first)
            paced = SleepUntilUnlessStopped(started + GapOf(firstUs, e.TimeUs), stop_);
        else if (lastWrote)
            paced = SleepUntilUnlessStopped(Clock::now() + GapOf(lastUs, e.TimeUs), stop_);
        if (!paced) {
            stopped = true;
            break;
        }
        first = false;
        lastUs = e.TimeUs;
        // This refers to the request about to be sent, and it decides the wait before the next
        // one.
        lastWrote = RequestWrites(FramePacketBytes(e.Request));
        // A request that was not answered when recorded is expected to stay unanswered: wait once.
        TAskTiming timing = o_.Timing;
        // With no retries an expected silence costs a single timeout rather than one per try.
        if (e.Answer.empty()) timing.Retries = 0;
        TAskResult r = line_.AskFrame(e.Request, timing);
        // The trace's own sequence number is kept so the output points at the recorded record.
        r.Exchange.Seq = e.Seq;
        if (r.Status == TAskStatus::LineFault) {
            err_ << "qvs-master: " << line_.Error() << "\n";
            return MasterExitLine;
        }
        ++replayed;
        if (r.Exchange.Answer == e.Answer) continue;
        ++differed;
        // A copy of the new exchange carrying the recorded answer, so that both answers are
        // decoded against the same request.
        TExchange recorded = r.Exchange;
        recorded.Answer = e.Answer;
        if (o_.Json) {
            out_ << JsonWithFields(JsonLine(r.Exchange),
                                   {{"recorded_answer", QuotedJson(HexBytes(e.Answer))},
                                    {"recorded_answer_decoded", QuotedJson(DecodedAnswer(recorded))}})
                 << "\n";
            continue;
        }
        std::string expected = DecodedAnswer(recorded);
        std::string got = DecodedAnswer(r.Exchange);
        // Answers that decode alike differ in their bytes (framing, checksum): show those.
        if (expected == got) {
            expected += " [" + HexBytes(e.Answer) + "]";
            got += " [" + HexBytes(r.Exchange.Answer) + "]";
        }
        out_ << "seq " << e.Seq << "  " << DescribeExchange(r.Exchange).Command << "\n"
             << "  recorded: " << expected << "\n"
             << "  answered: " << got << "\n";
    }
    // Any records the reader passed over are reported on err and, in text form, in the summary.
    const std::string skipped = reader.Skips().Text();
    if (!skipped.empty()) err_ << "qvs-master: " << o_.ReplayFile << ": " << skipped << "\n";
    const bool unread = !reader.Error().empty();
    if (unread) err_ << "qvs-master: " << o_.ReplayFile << ": " << reader.Error() << "\n";
    if (!o_.Json) {
        out_ << replayed << (replayed == 1 ? " request" : " requests") << " replayed"
             << (stopped ? " before the replay was stopped" : "") << ", " << differed
             << (differed == 1 ? " answer" : " answers") << " differed";
        if (!skipped.empty()) out_ << "; " << skipped;
        out_ << "\n";
    } else if (stopped) {
        err_ << "qvs-master: the replay was stopped after " << replayed << " requests\n";
    }
    if (stopped) return MasterExitStopped;
    if (unread) return MasterExitUsage;
    return differed == 0 ? MasterExitOk : MasterExitRefused;
}

int TCommands::Monitor() {
    std::ofstream trace;
    if (!o_.TraceFile.empty()) {
        // The trace is opened binary and in append mode, so runs add to the same file.
        trace.open(o_.TraceFile, std::ios::binary | std::ios::app);
        if (!trace) {
            err_ << "qvs-master: cannot write " << o_.TraceFile << "\n";
            return MasterExitUsage;
        }
    }
    TPcapngWriter pcap;
    if (!o_.PcapFile.empty() && !pcap.Open(o_.PcapFile)) {
        err_ << "qvs-master: cannot write " << pcap.Error() << "\n";
        return MasterExitUsage;
    }
    // The monitor is built from the timeout option; the loop gives it either new bytes or a call
    // to Idle, with the current time either way.
    TLineMonitor monitor(o_.Timing.TimeoutMs);
    // Writes the frames to the capture and the records to the trace and the console, then clears
    // output so each batch is written once.
    auto report = [&](TMonitorOutput& output) {
        for (const auto& frame : output.Frames) {
            if (pcap.IsOpen()) pcap.Write(frame.Bytes, frame.TimeUs, frame.Direction);
        }
        for (const auto& record : output.Records) {
            const std::string json =
                JsonWithFields(JsonLine(record.Exchange), {{"direction", QuotedJson(record.Direction)}});
            if (trace.is_open()) trace << json << "\n";
            if (o_.Json) {
                out_ << json << "\n";
            } else {
                const std::string line = ConsoleLine(record.Exchange);
                // The direction is put in as a second column, just after the console line's first
                // column.
                const auto cut = line.find("  ");
                out_ << line.substr(0, cut) << "  " << Padded(record.Direction, 8) << line.substr(cut)
                     << "\n";
            }
        }
        // Flushed only when something new arrived, so the files stay current for a reader while
        // the bus is quiet.
        if (!output.Records.empty() || !output.Frames.empty()) {
            out_.flush();
            if (trace.is_open()) trace.flush();
            if (pcap.IsOpen()) pcap.Flush();
        }
        output = {};
    };
    TMonitorOutput output;
    std::uint8_t buffer[512];
    int result = MasterExitOk;
    while (!stop_.load()) {
        // Each read waits at most 50 ms, so the stop flag is checked at least that often.
        const long n =
            line_.Port().ReadSome(buffer, sizeof buffer, Clock::now() + std::chrono::milliseconds(50));
        if (n < 0) {
            const TSystemReason reason = line_.Port().LastFailure();
            err_ << "qvs-master: the port failed while reading"
                 << (reason.Text.empty() ? "" : ": " + reason.Text) << "\n";
            result = MasterExitLine;
            break;
        }
        if (n > 0)
            monitor.Feed(std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n)),
                         NowUs(), output);
        else
            monitor.Idle(NowUs(), output);
        report(output);
    }
    // Finish after the loop hands over what the monitor still holds, and report writes it.
    monitor.Finish(output);
    report(output);
    // Write failures are checked only at the end; they turn a clean exit into MasterExitLine but
    // leave a read failure's code as it was.
    if (!pcap.Error().empty() || (trace.is_open() && !trace)) {
        err_ << "qvs-master: writing the capture or trace failed"
             << (pcap.Error().empty() ? "" : ": " + pcap.Error()) << "\n";
        if (result == MasterExitOk) result = MasterExitLine;
    }
    return result;
}

}  // namespace

// A byte of 120 stands for type 1; otherwise the tens digit counts if ValidModuleType accepts it
// and it is not 1. So 34 gives 3 when type 3 is valid, and 15 gives 0.
int TypeOfVersionByte(int versionByte) {
    if (versionByte == 120) return 1;
    const int type = versionByte / 10;
    return ValidModuleType(type) && type != 1 ? type : 0;
}

// Bytes of 100 and above show two decimals, smaller ones show one: 105 gives "1.05", 21 gives
// "2.1".
std::string VersionText(int versionByte) {
    char text[16];
    if (versionByte >= 100)
        std::snprintf(text, sizeof text, "%d.%02d", versionByte / 100, versionByte % 100);
    else
        std::snprintf(text, sizeof text, "%d.%d", versionByte / 10, versionByte % 10);
    return text;
}

std::vector<std::vector<std::uint8_t>> ReadPlanHead() {
    std::vector<Packet> plan;
    // Four status pages, then every word from 0 to LastWord: 259 requests in all.
    for (int page = 0; page < 4; ++page) plan.push_back({CmdStatus, static_cast<std::uint8_t>(page)});
    for (int w = 0; w <= LastWord; ++w) plan.push_back({CmdReadWord, static_cast<std::uint8_t>(w)});
    return plan;
}

std::vector<std::vector<std::uint8_t>> ReadPlanChannels(const std::vector<int>& words) {
    // Words outside the map read as 0, so a short or empty map still gives a full plan.
    auto word = [&](int index) { return index < static_cast<int>(words.size()) ? words[index] : 0; };
    std::vector<Packet> plan;
    for (int ch = 0; ch < Channels; ++ch) {
        // Channels 0..4 of the first types store their configuration byte: send the stored one.
        const int cfg = ch <= IxChanCfg4 - IxChanCfg0 ? word(IxChanCfg0 + ch) & 0xFF : 0;
        plan.push_back({CmdAir, static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(cfg)});
    }
    for (int ch = 0; ch < Channels; ++ch) {
        // The wood channel request stores its state byte: send the stored one.
        const auto state = static_cast<std::uint8_t>(word(IxWoodState0 + ch) & 0xFF);
        plan.push_back({CmdWood, static_cast<std::uint8_t>(ch), 0, state});
    }
    return plan;
}

// The record of every slot comes first, then the status of every slot.
std::vector<std::vector<std::uint8_t>> ReadPlanSlots() {
    std::vector<Packet> plan;
    for (int slot = 0; slot < RFSensorCount; ++slot)
        plan.push_back({CmdSensorRecord, static_cast<std::uint8_t>(slot)});
    for (int slot = 0; slot < RFSensorCount; ++slot)
        plan.push_back({CmdSensorStatus, static_cast<std::uint8_t>(slot)});
    return plan;
}

std::vector<int> WatchedWords() {
    std::vector<int> words;
    // Both ends are included, in the device memory index order given below.
    auto range = [&](int from, int to) {
        for (int w = from; w <= to; ++w) words.push_back(w);
    };
    range(IxChanCfg0, IxChanCfg4);
    range(IxEMC1, IxAirError);
    range(IxWood1, IxWoodState9);
    range(IxEMC3, IxExt4);
    range(IxExtReady, IxExtError);
    range(IxTemp3, IxTemp4);
    return words;
}

std::string JsonWithFields(const std::string& jsonLine,
                           const std::vector<std::pair<std::string, std::string>>& fields) {
    // Each value is parsed inside brackets so that any JSON text, a bare number, a string or null
    // alike, becomes an element; a named field replaces a field of the same name in the line.
    QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(jsonLine)).object();
    for (const auto& [name, value] : fields) {
        const QJsonDocument v = QJsonDocument::fromJson(QByteArray::fromStdString("[" + value + "]"));
        o[QString::fromStdString(name)] = v.array().at(0);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

int RunMasterCommand(const TMasterOptions& options, TMasterLine& line, std::ostream& out, std::ostream& err,
                     const std::atomic<bool>& stop) {
    TCommands commands(options, line, out, err, stop);
    switch (options.Command) {
        case TMasterCommand::Scan:
            return commands.Scan();
        case TMasterCommand::Read:
            return commands.Read();
        case TMasterCommand::Watch:
            return commands.Watch();
        case TMasterCommand::Send:
            return commands.Send();
        case TMasterCommand::Replay:
            return commands.Replay();
        case TMasterCommand::Monitor:
            return commands.Monitor();
        case TMasterCommand::None:
            break;
    }
    // TMasterCommand::None, like any value the switch does not name, is a usage error.
    return MasterExitUsage;
}

}  // namespace qvs
