#pragma once

// Listening to a line without taking part: the bytes both sides send, in the order they were read, cut
// into frames, each answer paired with the request before it where the two belong together. Bytes that
// make no frame are kept and reported as they are, never dropped.

#include <cstdint>
#include <string>
#include <vector>

#include "comm/exchange.h"
#include "comm/pcapng_writer.h"

namespace qvs {

struct TMonitorRecord {
    TExchange Exchange;
    // "exchange" (a request and its answer), "request" (no answer followed), "answer" (no request
    // before it), "bytes" (not a frame; they stand in Request).
    std::string Direction;
};

// One frame as it was read, for a capture file.
struct TMonitorFrame {
    std::string Bytes;
    std::int64_t TimeUs = 0;
    TPcapDirection Direction = TPcapDirection::Unknown;
};

struct TMonitorOutput {
    std::vector<TMonitorRecord> Records;
    std::vector<TMonitorFrame> Frames;
};

class TLineMonitor {
public:
    // An answer must begin within answerMs of its request's end to be paired with it; a frame that
    // stops for that long is given up as bytes.
    explicit TLineMonitor(int answerMs) : answerUs_(static_cast<std::int64_t>(answerMs) * 1000) {}

    // Bytes read at timeUs (microseconds since the Unix epoch).
    void Feed(const std::string& bytes, std::int64_t timeUs, TMonitorOutput& out);
    // Nothing more came until timeUs: reports what can no longer be completed.
    void Idle(std::int64_t timeUs, TMonitorOutput& out);
    // The end of listening: reports everything still held.
    void Finish(TMonitorOutput& out);

private:
    static constexpr std::size_t MaxFrame = 1024;

    void FrameDone(std::int64_t timeUs, TMonitorOutput& out);
    void GiveUpFrame(TMonitorOutput& out);
    void FlushStray(TMonitorOutput& out);
    void FlushPending(TMonitorOutput& out);
    void Emit(TMonitorRecord&& record, TMonitorOutput& out);

    std::int64_t answerUs_;
    std::uint64_t nextSeq_ = 1;
    std::string frame_;  // a frame in progress, from its start character
    std::int64_t frameStartUs_ = 0;
    std::int64_t lastByteUs_ = 0;
    std::string stray_;  // bytes outside any frame
    std::int64_t strayUs_ = 0;
    bool pending_ = false;  // a request waiting for its answer
    std::string pendingRequest_;
    std::int64_t pendingStartUs_ = 0;
    std::int64_t pendingEndUs_ = 0;
};

// The result a module's receive path gives a request frame, whatever address it carries.
int RequestResult(const std::string& request);
// The same for an answer frame, whatever address it carries.
int AnswerResult(const std::string& answer);

}  // namespace qvs
