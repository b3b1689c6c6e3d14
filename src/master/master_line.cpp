#include "master/master_line.h"

#include <chrono>
#include <cstring>

#include "comm/port_operations.h"
#include "device/exchange_decoder.h"
#include "master/master_network_port.h"

namespace qvs {

namespace {

using Clock = std::chrono::steady_clock;

// A frame longer than a read of the module's can be is never an answer; stop collecting there.
constexpr std::size_t MaxFrameText = 2 * PortQueueSize;

// The next complete frame in text from from: STX .. ETX, or SOH .. EOT in an envelope. Moves from past it.
bool NextFrame(const std::string& text, bool envelope, std::size_t& from, std::string& frame) {
    const char start = envelope ? SOH : STX;
    const char end = envelope ? EOT : ETX;
    const auto s = text.find(start, from);
    if (s == std::string::npos) return false;
    const auto e = text.find(end, s + 1);
    if (e == std::string::npos) return false;
    frame = text.substr(s, e - s + 1);
    from = e + 1;
    return true;
}

}  // namespace

std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string RequestFrame(std::span<const std::uint8_t> packet, const TFrameSettings& frame) {
    // The envelope is the same both ways; a plain request differs from an answer only in its start
    // and end characters, so the codec's answer builder makes both.
    if (packet.size() > MaxPacketLen) return {};
    TCommPacket p;
    p.Len = static_cast<std::uint16_t>(packet.size());
    std::memcpy(p.Data.data(), packet.data(), packet.size());
    std::string text = BuildFrame(p, frame);
    if (!frame.EnableRedirect && !text.empty()) {
        text.front() = SOH;
        text.back() = EOT;
    }
    return text;
}

bool IsEnvelopeFrame(const std::string& frame) {
    const auto s = frame.find(SOH);
    return s != std::string::npos && frame.size() > s + 3 && frame.compare(s + 2, 2, "??") == 0;
}

int CheckAnswer(const std::string& answer, const TFrameSettings& frame, std::vector<std::uint8_t>& packet) {
    std::string text = answer;
    if (!frame.EnableRedirect) {
        // The receive path reads SOH .. EOT; a plain answer is the same body between STX and ETX.
        const auto s = text.find(STX);
        const auto e = s == std::string::npos ? s : text.find(ETX, s + 1);
        if (s == std::string::npos || e == std::string::npos) return ceFrame;
        text = std::string(1, SOH) + text.substr(s + 1, e - s - 1) + std::string(1, EOT);
    }
    const std::uint8_t a = ModuleAddressByte(frame);
    TCommPacket p;
    std::uint8_t address = 0;
    const int result = ReceiveFrameFor(
        text, frame, [a](std::uint8_t byte) { return byte == a; }, p, address);
    if (result != ceOK) return result;
    if (p.Len < 2) return ceFrame;  // a code and its checksum at least
    packet.assign(p.Data.begin(), p.Data.begin() + p.Len - 1);
    return ceOK;
}

TMasterLine::TMasterLine(std::unique_ptr<TSerialPort> port) : port_(std::move(port)) {}

bool TMasterLine::Open(const std::string& name, const TPortParams& params) {
    error_.clear();
    frameCharMs_ = CharTime(params.Baud, params.Parity, params.StopBits, params.DataBits);
    // A serial device server's TCP port is a port of its own kind, and its name is no device path.
    const bool network = IsMasterNetworkPortName(name);
    if (network) port_ = MakeMasterNetworkPort();
    if (!port_->Open(network || name.rfind(VirtualPortPrefix, 0) == 0 ? name : PortDevicePath(name))) {
        error_ = "cannot open " + name;
    } else if (!port_->Configure(params)) {
        error_ = "cannot set the line settings of " + name;
        port_->Close();
    }
    if (error_.empty()) return true;
    const TSystemReason reason = port_->LastFailure();
    if (!reason.Text.empty()) error_ += ": " + reason.Text;
    return false;
}

bool TMasterLine::Exchange(const std::string& request, bool envelope, int timeoutMs, std::string& answer,
                           double& ms, std::int64_t& timeUs) {
    answer.clear();
    ms = -1;
    port_->Purge();  // an answer that came too late for the last request is not this one's
    timeUs = NowUs();
    // Timed from the first byte written: a port that returns only once the request has left holds the
    // answer ready by then.
    const auto started = Clock::now();
    const auto* data = reinterpret_cast<const std::uint8_t*>(request.data());
    if (!port_->WriteAll(data, request.size(), started + std::chrono::seconds(2))) {
        error_ = "the request could not be written";
        return false;
    }
    const auto elapsedMs = [&] {
        return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    };
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Only the envelope can bring a copy of the request that parses as an answer.
    const bool echoKnown = echo_ == TEchoMode::On || (echo_ == TEchoMode::Auto && learnt_ == 1);
    const bool maybeEcho = envelope && echo_ != TEchoMode::Off && learnt_ != 0;
    bool echoTaken = false;
    // A copy while the line is not known yet: its time, and how long to wait for an answer behind it
    // (the answer follows an echo at once on a real line: three frame times, and an adapter's latency).
    double copyMs = -1;
    auto copyUntil = deadline;
    std::string text;
    std::size_t from = 0;
    std::uint8_t buffer[256];
    while (Clock::now() < copyUntil) {
        const long n = port_->ReadSome(buffer, sizeof buffer, copyUntil);
        if (n < 0) {
            error_ = "the port failed while reading";
            const TSystemReason reason = port_->LastFailure();
            if (!reason.Text.empty()) error_ += ": " + reason.Text;
            return false;
        }
        text.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        std::string frame;
        while (NextFrame(text, envelope, from, frame)) {
            if (maybeEcho && !echoTaken && frame == request) {
                echoTaken = true;
                if (echoKnown) continue;
                copyMs = elapsedMs();
                const auto follow = std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double, std::milli>(3 * request.size() * frameCharMs_ + 20));
                copyUntil = std::min(deadline, Clock::now() + follow);
                continue;
            }
            if (echo_ == TEchoMode::Auto && envelope && learnt_ < 0) learnt_ = echoTaken ? 1 : 0;
            answer = std::move(frame);
            ms = elapsedMs();
            return true;
        }
        if (text.size() > MaxFrameText) break;
    }
    if (copyMs >= 0) {
        answer = request;
        ms = copyMs;
        return true;
    }
    // A line that echoes hands back every request: silence says this one does not.
    if (echo_ == TEchoMode::Auto && envelope && learnt_ < 0 && text.empty()) learnt_ = 0;
    // What came without a complete frame is still shown: it says what is wrong on the line. The echo
    // is not part of it.
    if (echoTaken) {
        const auto at = text.find(request);
        if (at != std::string::npos) text.erase(at, request.size());
    }
    answer = text;
    return true;
}

bool TMasterLine::SettleLate(int quietMs) {
    // Bounded, so a line that never stops talking cannot hold the retry for good.
    const auto giveUp = Clock::now() + std::chrono::milliseconds(4 * quietMs);
    auto quietUntil = Clock::now() + std::chrono::milliseconds(quietMs);
    std::uint8_t buffer[256];
    while (Clock::now() < quietUntil && Clock::now() < giveUp) {
        const long n = port_->ReadSome(buffer, sizeof buffer, std::min(quietUntil, giveUp));
        if (n < 0) {
            error_ = "the port failed while reading";
            return false;
        }
        if (n > 0) quietUntil = Clock::now() + std::chrono::milliseconds(quietMs);
    }
    return true;
}

TAskResult TMasterLine::Ask(std::span<const std::uint8_t> packet, const TFrameSettings& frame,
                            const TAskTiming& timing) {
    TAskResult out;
    const std::string request = RequestFrame(packet, frame);
    out.Exchange.Request = request;
    out.Exchange.Module = ModuleAddressByte(frame);
    for (int attempt = 0; attempt <= timing.Retries; ++attempt) {
        ++out.Tries;
        std::string answer;
        double ms = -1;
        if ((attempt > 0 && !SettleLate(timing.TimeoutMs)) ||
            !Exchange(request, frame.EnableRedirect, timing.TimeoutMs, answer, ms, out.Exchange.TimeUs)) {
            out.Status = TAskStatus::LineFault;
            out.Exchange.Result = ceRead;
            return out;
        }
        out.Exchange.Answer = answer;
        out.Exchange.TurnaroundMs = ms;
        if (answer.empty()) {
            out.Status = TAskStatus::NoAnswer;
            out.Exchange.Result = ceNoData;
            continue;
        }
        std::vector<std::uint8_t> bytes;
        out.Exchange.Result = CheckAnswer(answer, frame, bytes);
        if (out.Exchange.Result != ceOK) {
            out.Status = TAskStatus::Invalid;
            continue;
        }
        out.Answer = std::move(bytes);
        out.Status = IsErrorAnswer(out.Answer) ? TAskStatus::Refused : TAskStatus::Answered;
        return out;
    }
    return out;
}

TAskResult TMasterLine::AskFrame(const std::string& request, const TAskTiming& timing) {
    TAskResult out;
    out.Exchange.Request = request;
    out.Exchange.Module = FrameModuleAddress(request);
    for (int attempt = 0; attempt <= timing.Retries; ++attempt) {
        ++out.Tries;
        std::string answer;
        double ms = -1;
        if ((attempt > 0 && !SettleLate(timing.TimeoutMs)) ||
            !Exchange(request, IsEnvelopeFrame(request), timing.TimeoutMs, answer, ms, out.Exchange.TimeUs)) {
            out.Status = TAskStatus::LineFault;
            out.Exchange.Result = ceRead;
            return out;
        }
        out.Exchange.Answer = answer;
        out.Exchange.TurnaroundMs = ms;
        if (ms >= 0) {
            out.Exchange.Result = ceOK;
            out.Status = TAskStatus::Answered;
            return out;
        }
        out.Exchange.Result = answer.empty() ? ceNoData : ceNoEnd;
        out.Status = answer.empty() ? TAskStatus::NoAnswer : TAskStatus::Invalid;
    }
    return out;
}

}  // namespace qvs
