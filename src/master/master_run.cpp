#include "master/master_run.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

constexpr std::uint8_t CmdIdent = 0x00;
constexpr std::uint8_t CmdStatus = 0x11;
constexpr std::uint8_t CmdAir = 0x22;
constexpr std::uint8_t CmdWood = 0x33;
constexpr std::uint8_t CmdReadWord = 0x51;
constexpr std::uint8_t CmdSensorStatus = 0x71;
constexpr std::uint8_t CmdSensorRecord = 0x7D;
constexpr int Channels = 10;
constexpr int LastWord = 254;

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

std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

int Word(const Packet& answer) { return answer.size() >= 4 ? (answer[2] << 8) | answer[3] : -1; }

// Sleeps up to ms, in short steps so Ctrl-C is not kept waiting. False when stopped.
bool SleepUnlessStopped(int ms, const std::atomic<bool>& stop) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        if (stop.load()) return false;
        std::this_thread::sleep_for(
            std::min<Clock::duration>(std::chrono::milliseconds(20), until - Clock::now()));
    }
    return !stop.load();
}

std::string DecodedAnswer(const TExchange& e) {
    if (e.Answer.empty()) return "no answer";
    return DecodeAnswer(FramePacketBytes(e.Request), FramePacketBytes(e.Answer));
}

std::string QuotedJson(const std::string& text) {
    QJsonObject o;
    o["v"] = QString::fromStdString(text);
    const std::string doc = QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
    // {"v":...}
    return doc.substr(5, doc.size() - 6);
}

class TCommands {
public:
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
        TAskResult r = line_.Ask(packet, frame, o_.Timing);
        r.Exchange.Seq = ++seq_;
        if (r.Status == TAskStatus::LineFault) err_ << "qvs-master: " << line_.Error() << "\n";
        return r;
    }
    // The module's type from its status page 0; 0 when it did not say.
    int AskType(const TFrameSettings& frame, TAskResult* page = nullptr) {
        TAskResult r = Ask({CmdStatus, 0}, frame);
        if (page != nullptr) *page = r;
        return r.Status == TAskStatus::Answered && r.Answer.size() >= 3 ? TypeOfVersionByte(r.Answer[2]) : 0;
    }
    void PrintJson(const TExchange& e) { out_ << JsonLine(e) << "\n"; }
    void PrintTwoColumns(const TExchange& e) {
        const std::string command = DescribeExchange(e).Command;
        out_ << Padded(command, 40) << "  " << DecodedAnswer(e) << "\n";
    }

    const TMasterOptions& o_;
    TMasterLine& line_;
    std::ostream& out_;
    std::ostream& err_;
    const std::atomic<bool>& stop_;
    std::uint64_t seq_ = 0;
};

int TCommands::Scan() {
    bool any = false;
    if (!o_.Json) out_ << "address  byte  type          version  ms\n";
    for (int address = o_.From; address <= o_.To && !stop_.load(); ++address) {
        TFrameSettings frame = o_.Frame;
        frame.Address = static_cast<std::uint8_t>(address);
        const TAskResult ident = Ask({CmdIdent, 0}, frame);
        if (ident.Status == TAskStatus::LineFault) return MasterExitLine;
        if (ident.Status != TAskStatus::Answered) continue;
        any = true;
        TAskResult page;
        const int type = AskType(frame, &page);
        if (page.Status == TAskStatus::LineFault) return MasterExitLine;
        if (o_.Json) {
            PrintJson(ident.Exchange);
            PrintJson(page.Exchange);
            continue;
        }
        char line[128];
        const std::string version = page.Answer.size() >= 3 ? VersionText(page.Answer[2]) : "-";
        std::snprintf(line, sizeof line, "%-7d  0x%02X  %-12s  %-7s  %.1f\n", address,
                      ModuleAddressByte(frame), type == 0 ? "-" : DeviceTypeName(type).c_str(),
                      version.c_str(), ident.Exchange.TurnaroundMs);
        out_ << line;
    }
    return any ? MasterExitOk : MasterExitNoAnswer;
}

int TCommands::Read() {
    std::vector<int> words(DevMemSize, 0);
    int type = 0;
    int worst = MasterExitOk;
    auto run = [&](const Packet& packet) -> bool {
        const TAskResult r = Ask(packet, o_.Frame);
        if (o_.Json)
            PrintJson(r.Exchange);
        else
            PrintTwoColumns(r.Exchange);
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
    // A module that does not identify itself is not there: one line says so, not three hundred.
    const TAskResult ident = Ask({CmdIdent, 0}, o_.Frame);
    if (o_.Json)
        PrintJson(ident.Exchange);
    else
        PrintTwoColumns(ident.Exchange);
    if (ident.Status == TAskStatus::LineFault) return MasterExitLine;
    if (ident.Status != TAskStatus::Answered) return MasterExitNoAnswer;
    for (const auto& packet : ReadPlanHead())
        if (!run(packet)) return worst;
    for (const auto& packet : ReadPlanChannels(words, type))
        if (!run(packet)) return worst;
    return worst;
}

int TCommands::Watch() {
    std::map<Packet, Packet> last;
    while (!stop_.load()) {
        std::vector<Packet> plan;
        std::vector<int> words(DevMemSize, 0);
        int type = 0;
        if (o_.Words.empty()) {
            for (int page = 0; page < 4; ++page) plan.push_back({CmdStatus, static_cast<std::uint8_t>(page)});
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
            const Packet answer =
                r.Status == TAskStatus::Answered || r.Status == TAskStatus::Refused ? r.Answer : Packet{};
            if (packet[0] == CmdReadWord && !answer.empty()) words[packet[1]] = Word(answer);
            if (packet[0] == CmdStatus && packet[1] == 0 && answer.size() >= 3)
                type = TypeOfVersionByte(answer[2]);
            const auto it = last.find(packet);
            if (it != last.end() && it->second == answer) return;
            last[packet] = answer;
            if (o_.Json)
                PrintJson(r.Exchange);
            else
                out_ << ConsoleLine(r.Exchange) << "\n";
            out_.flush();
        };
        for (const auto& packet : plan) poll(packet);
        if (o_.Words.empty()) {
            // The channels, with what the module stores for them sent back unchanged.
            for (int w = IxChanCfg0; w <= IxChanCfg4; ++w) poll({CmdReadWord, static_cast<std::uint8_t>(w)});
            for (int w = IxWoodState0; w <= IxWoodState9; ++w)
                poll({CmdReadWord, static_cast<std::uint8_t>(w)});
            for (const auto& packet : ReadPlanChannels(words, type))
                if (packet[0] != CmdSensorRecord) poll(packet);
        }
        if (fault) return MasterExitLine;
        if (!SleepUnlessStopped(o_.EveryMs, stop_)) break;
    }
    return MasterExitOk;
}

int TCommands::Send() {
    Packet packet(o_.Packet.begin(), o_.Packet.end());
    const TAskResult r = Ask(packet, o_.Frame);
    if (o_.Json) {
        PrintJson(r.Exchange);
    } else {
        out_ << ConsoleLine(r.Exchange) << "\n";
    }
    return ExitOf(r.Status);
}

int TCommands::Replay() {
    std::ifstream in(o_.ReplayFile, std::ios::binary);
    if (!in) {
        err_ << "qvs-master: cannot read " << o_.ReplayFile << "\n";
        return MasterExitUsage;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    const std::vector<TRecorded> records = ParseTrace(text.str(), error);
    if (!error.empty()) {
        err_ << "qvs-master: " << o_.ReplayFile << ": " << error << "\n";
        return MasterExitUsage;
    }
    std::size_t differed = 0;
    const auto started = Clock::now();
    for (const TRecorded& rec : records) {
        if (stop_.load()) break;
        if (o_.RecordedPace && !records.empty()) {
            const auto due = started + std::chrono::microseconds(rec.TimeUs - records.front().TimeUs);
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
            if (wait.count() > 0 && !SleepUnlessStopped(static_cast<int>(wait.count()), stop_)) break;
        }
        // A request that was not answered when recorded is expected to stay unanswered: wait once.
        TAskTiming timing = o_.Timing;
        if (rec.Answer.empty()) timing.Retries = 0;
        TAskResult r = line_.AskFrame(rec.Request, timing);
        r.Exchange.Seq = rec.Seq;
        if (r.Status == TAskStatus::LineFault) {
            err_ << "qvs-master: " << line_.Error() << "\n";
            return MasterExitLine;
        }
        if (r.Exchange.Answer == rec.Answer) continue;
        ++differed;
        TExchange recorded = r.Exchange;
        recorded.Answer = rec.Answer;
        if (o_.Json) {
            out_ << JsonWithFields(JsonLine(r.Exchange),
                                   {{"recorded_answer", QuotedJson(HexBytes(rec.Answer))},
                                    {"recorded_answer_decoded", QuotedJson(DecodedAnswer(recorded))}})
                 << "\n";
            continue;
        }
        std::string expected = DecodedAnswer(recorded);
        std::string got = DecodedAnswer(r.Exchange);
        // Answers that decode alike differ in their bytes (framing, checksum): show those.
        if (expected == got) {
            expected += " [" + HexBytes(rec.Answer) + "]";
            got += " [" + HexBytes(r.Exchange.Answer) + "]";
        }
        out_ << "seq " << rec.Seq << "  " << DescribeExchange(r.Exchange).Command << "\n"
             << "  recorded: " << expected << "\n"
             << "  answered: " << got << "\n";
    }
    if (!o_.Json) {
        out_ << records.size() << " requests replayed, " << differed
             << (differed == 1 ? " answer" : " answers") << " differed\n";
    }
    return differed == 0 ? MasterExitOk : MasterExitRefused;
}

int TCommands::Monitor() {
    std::ofstream trace;
    if (!o_.TraceFile.empty()) {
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
    TLineMonitor monitor(o_.Timing.TimeoutMs);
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
                const auto cut = line.find("  ");
                out_ << line.substr(0, cut) << "  " << Padded(record.Direction, 8) << line.substr(cut)
                     << "\n";
            }
        }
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
    monitor.Finish(output);
    report(output);
    if (!pcap.Error().empty() || (trace.is_open() && !trace)) {
        err_ << "qvs-master: writing the capture or trace failed"
             << (pcap.Error().empty() ? "" : ": " + pcap.Error()) << "\n";
        if (result == MasterExitOk) result = MasterExitLine;
    }
    return result;
}

}  // namespace

int TypeOfVersionByte(int versionByte) {
    if (versionByte == 120) return 1;
    const int type = versionByte / 10;
    return ValidModuleType(type) && type != 1 ? type : 0;
}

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
    for (int page = 0; page < 4; ++page) plan.push_back({CmdStatus, static_cast<std::uint8_t>(page)});
    for (int w = 0; w <= LastWord; ++w) plan.push_back({CmdReadWord, static_cast<std::uint8_t>(w)});
    return plan;
}

std::vector<std::vector<std::uint8_t>> ReadPlanChannels(const std::vector<int>& words, int type) {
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
    if (type == ModuleTypeRF) {
        for (int slot = 0; slot < RFSensorCount; ++slot)
            plan.push_back({CmdSensorRecord, static_cast<std::uint8_t>(slot)});
        for (int slot = 0; slot < RFSensorCount; ++slot)
            plan.push_back({CmdSensorStatus, static_cast<std::uint8_t>(slot)});
    }
    return plan;
}

std::vector<TRecorded> ParseTrace(const std::string& text, std::string& error) {
    std::vector<TRecorded> records;
    try {
        for (TExchange& e : ParseTraceText(text)) {
            // A frame the monitor heard without its request cannot be sent again.
            if (e.Request.empty()) continue;
            records.push_back({e.Seq, e.TimeUs, std::move(e.Request), std::move(e.Answer)});
        }
    } catch (const std::runtime_error& e) {
        error = e.what();
        return {};
    }
    return records;
}

std::string JsonWithFields(const std::string& jsonLine,
                           const std::vector<std::pair<std::string, std::string>>& fields) {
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
    return MasterExitUsage;
}

}  // namespace qvs
