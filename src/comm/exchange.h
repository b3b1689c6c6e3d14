#pragma once

// What the line thread saw of one exchange with the master, and the bounded queue that carries these
// records to whoever watches the line (trace, traffic window). The line thread only ever pushes: when
// the queue is full the record is counted as dropped, so watching never slows or stops the line.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvs {

struct TFaultMark;

struct TExchange {
    std::uint64_t Seq = 0;     // numbered by the recorder; a gap is a dropped record
    std::int64_t TimeUs = 0;   // when the request had been read, microseconds since the Unix epoch
    int Module = -1;           // the address byte the request frame carries; -1 when it has none
    std::string Request;       // the bytes read, as they arrived
    int Result = 0;            // communication result code of the receive, or of the send when answered
    std::string Answer;        // the frame written; empty when nothing was sent
    double TurnaroundMs = -1;  // from the request read to the answer written; -1 when not answered
    std::string Fault;         // a fault deliberately put into the answer; empty for none
};

// The address byte of a request or answer frame: the one after the first start character, or inside
// a redirect envelope the encoded module address behind the marker. -1 without a start character.
int FrameModuleAddress(const std::string& frame);
// The packet bytes of a frame (checksum last), decoded from its character pairs; an envelope's
// address and check byte are left out. Empty when there is no start and end character.
std::vector<std::uint8_t> FramePacketBytes(const std::string& frame);

// Single producer (the line thread), single consumer (the main thread). Never blocks, never allocates
// slots after construction.
class TExchangeQueue {
public:
    explicit TExchangeQueue(std::size_t capacity);

    // Producer side. False, and one more counted drop, when the queue is full.
    bool Push(TExchange&& exchange);
    // Consumer side. False when empty.
    bool Pop(TExchange& out);

    // Consumer side: nothing waiting (a push under way may land just after).
    bool Empty() const {
        return head_.load(std::memory_order_relaxed) == tail_.load(std::memory_order_acquire);
    }
    std::size_t Capacity() const { return slots_.size(); }
    std::uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    std::vector<TExchange> slots_;
    std::atomic<std::uint64_t> head_{0};  // next to pop, written by the consumer
    std::atomic<std::uint64_t> tail_{0};  // next to push, written by the producer
    std::atomic<std::uint64_t> dropped_{0};
};

// Pairs each request the connection layer read with the answer written for it and pushes the whole
// exchange. Runs on the line thread, fed by the connection layer's trace hook.
class TExchangeRecorder {
public:
    explicit TExchangeRecorder(TExchangeQueue& queue) : queue_(queue) {}

    void Received(const std::string& bytes, int result);
    // fault: the rule that changed the answer, if one did.
    void Sent(const std::string& frame, int result, const TFaultMark* fault = nullptr);
    // The seq of the newest exchange numbered so far (0 before the first); any thread.
    std::uint64_t LastSeq() const { return nextSeq_.load(std::memory_order_acquire) - 1; }

private:
    void PushPending();

    TExchangeQueue& queue_;
    std::atomic<std::uint64_t> nextSeq_{1};
    bool pending_ = false;
    TExchange exchange_;
    std::chrono::steady_clock::time_point receivedAt_;
};

}  // namespace qvs
