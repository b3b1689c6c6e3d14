#include "comm/exchange.h"

#include "comm/fault_rules.h"
#include "comm/frame.h"

namespace qvs {

namespace {

constexpr char RedirectMarkerText[] = "??";

// The body between the first start character and the first end character after it.
bool FrameBody(const std::string& frame, std::string& body) {
    const auto start = frame.find_first_of(std::string{SOH, STX});
    if (start == std::string::npos) return false;
    const auto end = frame.find_first_of(std::string{EOT, ETX}, start + 1);
    body = frame.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    return end != std::string::npos;
}

bool IsEnvelope(const std::string& body) {
    return body.size() >= 9 && body.compare(1, 2, RedirectMarkerText) == 0;
}

}  // namespace

int FrameModuleAddress(const std::string& frame) {
    std::string body;
    FrameBody(frame, body);
    if (body.empty()) return -1;
    if (IsEnvelope(body)) return DecodeByte(body[3], body[4]);
    return static_cast<std::uint8_t>(body[0]);
}

std::vector<std::uint8_t> FramePacketBytes(const std::string& frame) {
    std::string body;
    if (!FrameBody(frame, body) || body.empty()) return {};
    std::size_t first = 1;
    std::size_t end = body.size();
    if (IsEnvelope(body)) {
        first = 5;  // behind the address, the marker and the module address
        end -= 2;   // without the check byte
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t p = first; p + 1 < end; p += 2) {
        bytes.push_back(DecodeByte(body[p], body[p + 1]));
    }
    return bytes;
}

TExchangeQueue::TExchangeQueue(std::size_t capacity) : slots_(capacity == 0 ? 1 : capacity) {}

bool TExchangeQueue::Push(TExchange&& exchange) {
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= slots_.size()) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    slots_[tail % slots_.size()] = std::move(exchange);
    tail_.store(tail + 1, std::memory_order_release);
    return true;
}

bool TExchangeQueue::Pop(TExchange& out) {
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    out = std::move(slots_[head % slots_.size()]);
    head_.store(head + 1, std::memory_order_release);
    return true;
}

void TExchangeRecorder::Received(const std::string& bytes, int result) {
    PushPending();
    if (bytes.empty()) return;  // an empty read is silence on the line, not an exchange
    using namespace std::chrono;
    receivedAt_ = steady_clock::now();
    exchange_ = TExchange{};
    exchange_.Seq = nextSeq_.fetch_add(1, std::memory_order_acq_rel);
    exchange_.TimeUs = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    exchange_.Module = FrameModuleAddress(bytes);
    exchange_.Request = bytes;
    exchange_.Result = result;
    pending_ = true;
    // Only a request taken in waits for its answer; a rejected one is complete now.
    if (result != ceOK) PushPending();
}

void TExchangeRecorder::Sent(const std::string& frame, int result, const TFaultMark* fault) {
    if (!pending_) return;
    exchange_.Answer = frame;
    exchange_.Result = result;
    if (fault) exchange_.Fault = "fault " + std::to_string(fault->RuleIndex + 1) + ": " + fault->RuleText;
    // A silent answer (a fault that swallows it) sent nothing, so it has no turnaround.
    if (!frame.empty()) {
        exchange_.TurnaroundMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - receivedAt_).count();
    }
    PushPending();
}

void TExchangeRecorder::PushPending() {
    if (!pending_) return;
    pending_ = false;
    queue_.Push(std::move(exchange_));
}

}  // namespace qvs
