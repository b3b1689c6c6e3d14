#include "master/line_monitor.h"

#include "comm/frame.h"
#include "master/master_line.h"

namespace qvs {

namespace {

// Frame settings that let any address through: the monitor hears every module.
TFrameSettings AnyAddress(const std::string& frame, bool envelope) {
    TFrameSettings settings;
    settings.EnableRedirect = envelope;
    const auto s = frame.find_first_of(std::string{SOH, STX});
    if (s != std::string::npos && s + 1 < frame.size()) {
        settings.RedirectAddress = static_cast<std::uint8_t>(frame[s + 1]);
        settings.MRedirectAddress = 0;
    }
    return settings;
}

int AnyAddressResult(std::string text, bool answer) {
    if (answer && !text.empty() && text.front() == STX) {
        // The receive path reads SOH .. EOT; a plain answer has the same body between STX and ETX.
        text.front() = SOH;
        if (text.back() == ETX) text.back() = EOT;
    }
    const bool envelope = IsEnvelopeFrame(text);
    TCommPacket packet;
    std::uint8_t address = 0;
    return ReceiveFrameFor(
        text, AnyAddress(text, envelope), [](std::uint8_t) { return true; }, packet, address);
}

}  // namespace

int RequestResult(const std::string& request) { return AnyAddressResult(request, false); }
int AnswerResult(const std::string& answer) { return AnyAddressResult(answer, true); }

void TLineMonitor::Feed(const std::string& bytes, std::int64_t timeUs, TMonitorOutput& out) {
    Idle(timeUs, out);
    for (char c : bytes) {
        lastByteUs_ = timeUs;
        if (!frame_.empty()) {
            if (c == SOH || c == STX) {
                // A new start inside a frame: what came before it was no whole frame.
                GiveUpFrame(out);
            } else {
                frame_ += c;
                const char start = frame_.front();
                if ((start == SOH && c == EOT) || (start == STX && c == ETX)) {
                    FrameDone(timeUs, out);
                } else if (frame_.size() >= MaxFrame) {
                    GiveUpFrame(out);
                }
                continue;
            }
        }
        if (c == SOH || c == STX) {
            FlushStray(out);
            frame_.assign(1, c);
            frameStartUs_ = timeUs;
        } else {
            if (stray_.empty()) strayUs_ = timeUs;
            stray_ += c;
            if (stray_.size() >= MaxFrame) FlushStray(out);
        }
    }
}

void TLineMonitor::Idle(std::int64_t timeUs, TMonitorOutput& out) {
    if (!frame_.empty() && timeUs - lastByteUs_ > answerUs_) GiveUpFrame(out);
    if (!stray_.empty() && timeUs - lastByteUs_ > answerUs_) FlushStray(out);
    if (pending_ && frame_.empty() && timeUs - pendingEndUs_ > answerUs_) FlushPending(out);
}

void TLineMonitor::Finish(TMonitorOutput& out) {
    if (!frame_.empty()) GiveUpFrame(out);
    FlushStray(out);
    FlushPending(out);
}

void TLineMonitor::FrameDone(std::int64_t timeUs, TMonitorOutput& out) {
    std::string frame = frame_;  // a copy: a frame is short, and the buffer is reused
    frame_.clear();
    const std::int64_t startUs = frameStartUs_;
    // In the envelope both sides send SOH .. EOT: a frame for the same module within the answer time
    // of a request is taken as its answer, even byte for byte the same (a write's answer repeats its
    // request); a master's retry comes only after its own timeout.
    const bool answer =
        frame.front() == STX || (pending_ && IsEnvelopeFrame(frame) && IsEnvelopeFrame(pendingRequest_) &&
                                 FrameModuleAddress(frame) == FrameModuleAddress(pendingRequest_) &&
                                 startUs - pendingEndUs_ <= answerUs_);
    out.Frames.push_back({frame, startUs, answer ? TPcapDirection::Answer : TPcapDirection::Request});
    if (!answer) {
        FlushPending(out);
        pending_ = true;
        pendingRequest_ = frame;
        pendingStartUs_ = startUs;
        pendingEndUs_ = timeUs;
        return;
    }
    TMonitorRecord record;
    TExchange& e = record.Exchange;
    e.Answer = frame;
    if (pending_ && FrameModuleAddress(frame) == FrameModuleAddress(pendingRequest_)) {
        record.Direction = "exchange";
        e.Request = std::move(pendingRequest_);
        e.TimeUs = pendingStartUs_;
        e.Module = FrameModuleAddress(e.Request);
        e.Result = RequestResult(e.Request);
        if (e.Result == ceOK) e.Result = AnswerResult(frame);
        e.TurnaroundMs = static_cast<double>(startUs - pendingEndUs_) / 1000.0;
        if (e.TurnaroundMs < 0) e.TurnaroundMs = 0;
        pending_ = false;
        pendingRequest_.clear();
    } else {
        FlushPending(out);
        record.Direction = "answer";
        e.TimeUs = startUs;
        e.Module = FrameModuleAddress(frame);
        e.Result = AnswerResult(frame);
    }
    Emit(std::move(record), out);
}

void TLineMonitor::GiveUpFrame(TMonitorOutput& out) {
    if (frame_.empty()) return;
    FlushStray(out);
    stray_ = std::move(frame_);
    strayUs_ = frameStartUs_;
    frame_.clear();
    FlushStray(out);
}

void TLineMonitor::FlushStray(TMonitorOutput& out) {
    if (stray_.empty()) return;
    out.Frames.push_back({stray_, strayUs_, TPcapDirection::Unknown});
    TMonitorRecord record;
    record.Direction = "bytes";
    record.Exchange.TimeUs = strayUs_;
    record.Exchange.Request = std::move(stray_);
    record.Exchange.Module = -1;
    // Bytes with no end character say so; a start without enough behind it is a bad frame.
    record.Exchange.Result = RequestResult(record.Exchange.Request);
    if (record.Exchange.Result == ceOK) record.Exchange.Result = ceFrame;
    stray_.clear();
    Emit(std::move(record), out);
}

void TLineMonitor::FlushPending(TMonitorOutput& out) {
    if (!pending_) return;
    TMonitorRecord record;
    record.Direction = "request";
    TExchange& e = record.Exchange;
    e.Request = std::move(pendingRequest_);
    e.TimeUs = pendingStartUs_;
    e.Module = FrameModuleAddress(e.Request);
    e.Result = RequestResult(e.Request);
    pending_ = false;
    pendingRequest_.clear();
    Emit(std::move(record), out);
}

void TLineMonitor::Emit(TMonitorRecord&& record, TMonitorOutput& out) {
    record.Exchange.Seq = nextSeq_++;
    out.Records.push_back(std::move(record));
}

}  // namespace qvs
