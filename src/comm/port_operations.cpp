#include "comm/port_operations.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cctype>
#include <charconv>
#include <chrono>
#include <thread>

#include "comm/byte_scan.h"
#include "comm/frame.h"
#include "common/trim.h"

namespace qvs {

namespace {

constexpr std::size_t MaxReadText = 512;
// How long a read on an idle line waits for its first byte at least. Answers do not wait on it (the
// first byte ends it), but a silent line then costs one empty read a second, not hundreds. Each one
// also wakes the window, which redraws its cycle time: more often would cost the process over ten
// wake-ups a second on a silent line.
constexpr std::uint64_t FirstByteWaitMs = 1000;
// A kept fragment lives at least this long after its last byte, however short the read timeout.
constexpr std::chrono::milliseconds MinFragmentLife{20};

struct TPortState {
    std::unique_ptr<TSerialPort> port = MakeSerialPort();
    std::uint32_t readTimeoutMs = 0;
    std::uint32_t writeTimeoutMs = 0;
    std::uint8_t readRepeats = 0;
    std::string fragment;  // the start of a request cut off by the end of the last read
    std::chrono::steady_clock::time_point keptAt;
    // Set from any thread: a read on a silent line waits for its first byte without a time limit.
    std::atomic<bool> waitUnbounded{false};
    // Each read's bytes; the usual whole request is handed out from here.
    std::array<std::uint8_t, MaxReadText> buffer{};
};

// Never destroyed: the communication thread may still use the port while the process exits.
TPortState& State() {
    static TPortState* const state = new TPortState;
    return *state;
}

TDeadline DeadlineIn(std::uint64_t ms) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<std::uint64_t>(ms, 1));
}

// Where the frames in a text stand.
struct TFrameScan {
    bool Complete = false;  // a start character has an end character after it
    std::size_t OpenStart =
        std::string::npos;  // the first start after the last end: the frame the text ends inside
};

TFrameScan ScanFrames(std::string_view text) {
    TFrameScan scan;
    // The usual read, one whole request, needs no search: it starts with a start and ends with an end.
    if (text.size() > 1 && text.front() == SOH && text.back() == EOT) {
        scan.Complete = true;
        return scan;
    }
    const std::size_t start = FindByte(text, SOH);
    scan.Complete = start != std::string::npos && FindByte(text, EOT, start + 1) != std::string::npos;
    // A text that ends a frame (the usual whole request) leaves nothing open.
    if (text.empty() || text.back() == EOT) return scan;
    const std::size_t lastEnd = text.rfind(EOT);
    scan.OpenStart = FindByte(text, SOH, lastEnd == std::string::npos ? 0 : lastEnd + 1);
    return scan;
}

// Where the first NUL or end character among the first count bytes of buffer is; npos when there is
// none. A request is shorter than 16 bytes, and the buffer always holds 16: one vector compare then
// looks at all of it, whatever lies behind it.
std::size_t FindNulOrEnd(const std::array<std::uint8_t, MaxReadText>& buffer, std::size_t count) {
    static_assert(MaxReadText >= 16);
#if defined(__SSE2__)
    if (count <= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer.data()));
        const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmpeq_epi8(bytes, _mm_setzero_si128()), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(EOT)))));
        const unsigned inside = hits & ((1u << count) - 1);
        return inside != 0 ? static_cast<std::size_t>(std::countr_zero(inside)) : std::string_view::npos;
    }
#endif
    return FindEitherByte(std::string_view(reinterpret_cast<const char*>(buffer.data()), count), '\0', EOT);
}

// New bytes that start a frame before they end one leave a kept fragment stale.
bool OpensOwnFrame(const std::string& fresh) {
    const auto start = fresh.find(SOH);
    return start != std::string::npos && start < fresh.find(EOT);
}

std::string Trimmed(const std::string& text) { return std::string(Trim(text)); }

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

bool TSerialPort::Pause(TDeadline deadline) {
    std::this_thread::sleep_until(deadline);
    return true;
}

bool OpenPort(const std::string& name, std::uint32_t /*queueSize*/) {
    // The kernel sizes its own queues; reads and writes keep to the queue size themselves.
    TPortState& state = State();
    if (!state.port->IsOpen() && !name.empty()) {
        state.fragment.clear();
        state.port->Open(PortDevicePath(name));
    }
    return state.port->IsOpen();
}

void SetVirtualPortAccess(const TVirtualPortAccess& access) { State().port->SetVirtualPortAccess(access); }

void ClosePort() {
    TPortState& state = State();
    state.port->Close();
    state.fragment.clear();
}

bool PortIsOpen() { return State().port->IsOpen(); }

bool SetPortParams(std::int32_t baud, TParity parity, TStopBits stopBits, std::uint8_t dataBits) {
    return State().port->Configure(
        TPortParams{.Baud = baud, .Parity = parity, .StopBits = stopBits, .DataBits = dataBits});
}

bool SetPortTimeouts(std::uint32_t readMs, std::uint32_t writeMs, std::uint8_t readRepeats) {
    TPortState& state = State();
    state.readRepeats = readRepeats;
    if (!state.port->IsOpen()) return false;
    state.readTimeoutMs = readMs;
    state.writeTimeoutMs = writeMs;
    return true;
}

std::uint8_t ReadRepeats() { return State().readRepeats; }
std::uint32_t ReadTimeoutMs() { return State().readTimeoutMs; }
std::uint32_t WriteTimeoutMs() { return State().writeTimeoutMs; }

bool ReadPortText(std::string& text, TPortText& read) {
    TPortState& state = State();
    text.clear();
    read = {text, false};
    std::string fragment;
    if (!state.fragment.empty()) {
        fragment = std::move(state.fragment);
        state.fragment.clear();
    }
    if (!state.port->IsOpen()) return false;

    // With nothing kept the line is idle: wait for the first byte at least as long as the passes would
    // have (or without limit when asked); the passes then run from that byte on. A kept fragment waits
    // for its tail only until it expires: a request's parts are never that far apart.
    const auto fragmentLife = std::max<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(state.readTimeoutMs), MinFragmentLife);
    if (!fragment.empty() && std::chrono::steady_clock::now() >= state.keptAt + fragmentLife) {
        fragment.clear();
    }
    TDeadline firstByteBy;
    if (!fragment.empty()) {
        firstByteBy = state.keptAt + fragmentLife;
    } else if (state.waitUnbounded.load(std::memory_order_relaxed)) {
        firstByteBy = TDeadline::max();
    } else {
        const std::uint64_t passesMs = (std::uint64_t{state.readRepeats} + 1) * state.readTimeoutMs;
        firstByteBy = DeadlineIn(std::max(FirstByteWaitMs, passesMs));
    }
    switch (state.port->WaitForInput(firstByteBy)) {
        case TInputWait::Ready:
            break;
        case TInputWait::Quiet:
            return true;  // a kept fragment has expired with it
        case TInputWait::Woken:
            state.fragment = std::move(fragment);
            return true;
        case TInputWait::Error:
            return false;
    }

    // The wait has just seen bytes: the first read takes them without timing anything, so a whole
    // request costs no clock read (one costs about what decoding the request does).
    auto& buffer = state.buffer;  // filled by each read before it is looked at
    long count = state.port->ReadWaiting(buffer.data(), buffer.size());
    if (count < 0) return false;
    // The usual read, one whole request and nothing else, is taken as it is, where it was read. One
    // pass looks for a NUL and an end character before the last byte: with neither it is one frame.
    if (fragment.empty() && count > 1 && count < static_cast<long>(MaxReadText)) {
        const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()),
                                     static_cast<std::size_t>(count));
        if (bytes.front() == SOH && bytes.back() == EOT) {
            const std::size_t mark = FindNulOrEnd(buffer, bytes.size() - 1);
            if (mark == std::string_view::npos) {
                read = {bytes, true};
                return true;
            }
            if (bytes[mark] == EOT && FindByte(bytes, '\0', mark) == std::string_view::npos) {
                read = {bytes, false};
                return true;
            }
        }
    }

    // Without a kept start the bytes go straight into text; with one, what is fresh decides whether
    // it continues the kept start.
    const bool continuing = !fragment.empty();
    std::string fresh;
    std::string& sink = continuing ? fresh : text;
    bool anyFresh = false;
    bool tooLong = false;
    TFrameScan scan;
    const auto take = [&](long count) {
        // NUL bytes are dropped on the way in.
        const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()),
                                     static_cast<std::size_t>(count));
        if (FindByte(bytes, '\0') == std::string_view::npos) {
            sink.append(bytes);
        } else {
            for (const char c : bytes) {
                if (c != 0) sink += c;
            }
        }
        anyFresh = anyFresh || !sink.empty();
        if (continuing) text = OpensOwnFrame(fresh) ? fresh : fragment + fresh;
        tooLong = text.size() >= MaxReadText;
        if (!tooLong) scan = ScanFrames(text);
    };
    if (count > 0) take(count);
    for (int passesLeft = state.readRepeats; !tooLong && !scan.Complete; --passesLeft) {
        const TDeadline deadline = DeadlineIn(state.readTimeoutMs);
        for (;;) {
            count = state.port->ReadSome(buffer.data(), buffer.size(), deadline);
            if (count < 0) {
                text.clear();
                read = {text, false};
                return false;
            }
            if (count == 0) break;
            take(count);
            if (tooLong || scan.Complete) break;
        }
        if (passesLeft == 0) break;
    }
    if (tooLong) {
        text.clear();
        read = {text, false};
        return true;
    }
    if (anyFresh) {
        // The tail gets one more read timeout from here: the read that kept the start just saw that long
        // a silence, and a request's parts are never further apart than that.
        if (scan.OpenStart == std::string::npos) {
            state.fragment.clear();
        } else {
            state.fragment.assign(text, scan.OpenStart);
            state.keptAt = std::chrono::steady_clock::now();
        }
    } else {
        state.fragment = std::move(fragment);
    }
    read = {text, false};
    return true;
}

bool PausePort(std::uint32_t ms) {
    if (ms == 0) return true;
    return State().port->Pause(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

void SetReadWaitUnbounded(bool unbounded) {
    State().waitUnbounded.store(unbounded, std::memory_order_relaxed);
    InterruptReadPort();
}

TSystemReason PortLastFailure() { return State().port->LastFailure(); }

bool WritePort(std::string_view bytes) {
    TPortState& state = State();
    state.fragment.clear();
    if (!state.port->IsOpen()) return false;
    state.port->Purge();
    return state.port->WriteWithin(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
        std::chrono::milliseconds(std::max<std::uint32_t>(state.writeTimeoutMs, 1)));
}

double CharTime(std::int32_t baud, TParity parity, TStopBits stopBits, std::uint8_t dataBits) {
    if (baud <= 0) return 0.0;
    const int parityBits = parity == ptOdd || parity == ptEven ? 1 : 0;
    const int stopAllowance = stopBits == sbOne ? 1 : 2;
    const int bits = 1 + dataBits + parityBits + stopAllowance;
    return bits * 1000.0 / baud;
}

bool BaudIsNumber(const std::string& text) {
    const std::string digits = Trimmed(text);
    std::int32_t value = 0;
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    const auto [end, error] = std::from_chars(first, last, value);
    return !digits.empty() && error == std::errc() && end == last;
}

std::int32_t ParseBaud(const std::string& text) {
    if (!BaudIsNumber(text)) return 57600;
    return std::stoi(Trimmed(text));
}

TParity ParseParity(const std::string& text) {
    const std::string upper = Upper(text);
    if (upper == "EVEN" || upper == "E") return ptEven;
    if (upper == "ODD" || upper == "O") return ptOdd;
    return ptNone;
}

std::uint8_t ParseDataBits(const std::string& text) {
    if (text == "5") return 5;
    if (text == "6") return 6;
    if (text == "7") return 7;
    return 8;
}

TStopBits ParseStopBits(const std::string& text) {
    if (text == "1") return sbOne;
    if (text == "2") return sbTwo;
    return sbOneAndHalf;
}

void InterruptReadPort() { State().port->Wake(); }

void UseSerialPort(std::unique_ptr<TSerialPort> port) {
    TPortState& state = State();
    state.port->Close();
    state.port = port ? std::move(port) : MakeSerialPort();
    state.fragment.clear();
}

}  // namespace qvs
