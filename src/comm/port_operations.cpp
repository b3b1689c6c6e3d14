#include "comm/port_operations.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <thread>

#include "comm/byte_scan.h"
#include "comm/frame.h"
#include "common/trim.h"

namespace qvs {

namespace {

constexpr std::size_t MaxReadText = PortQueueSize;
// How long a read on an idle line waits for its first byte at least. Answers do not wait on it (the
// first byte ends it), but a silent line then costs one empty read a second, not hundreds. Each one
// also wakes the window, which redraws its cycle time: more often would cost the process over ten
// wake-ups a second on a silent line.
constexpr std::uint64_t FirstByteWaitMs = 1000;
// A kept fragment lives at least this long after its last byte, however short the read timeout.
constexpr std::chrono::milliseconds MinFragmentLife{20};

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
std::size_t FindNulOrEnd(const std::array<std::uint8_t, PortQueueSize>& buffer, std::size_t count) {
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

TPortLine::TPortLine() : serial_(MakeSerialPort()), port_(serial_.get()) {}

TPortLine::~TPortLine() {
    serial_->Close();
    if (networkOwner_) networkOwner_->Close();
}

bool TPortLine::Open(const std::string& name) {
    if (!port_->IsOpen() && !name.empty()) {
        fragment_.clear();
        kindMissing_ = false;
        if (IsNetworkPortName(name)) {
            if (!networkOwner_) {
                networkOwner_ = MakeNetworkPort(networkOptions_);
                network_.store(networkOwner_.get(), std::memory_order_release);
            }
            if (!networkOwner_) {
                kindMissing_ = true;
                return false;
            }
            port_ = networkOwner_.get();
            port_->Open(name);
        } else {
            port_ = serial_.get();
            port_->Open(PortDevicePath(name));
        }
    }
    return port_->IsOpen();
}

void TPortLine::SetVirtualPortAccess(const TVirtualPortAccess& access) { serial_->SetVirtualPortAccess(access); }

void TPortLine::Close() {
    port_->Close();
    fragment_.clear();
}

bool TPortLine::IsOpen() const { return port_->IsOpen(); }

bool TPortLine::SetParams(std::int32_t baud, TParity parity, TStopBits stopBits, std::uint8_t dataBits) {
    return port_->Configure(
        TPortParams{.Baud = baud, .Parity = parity, .StopBits = stopBits, .DataBits = dataBits});
}

bool TPortLine::SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs, std::uint8_t readRepeats) {
    readRepeats_ = readRepeats;
    if (!port_->IsOpen()) return false;
    readTimeoutMs_ = readMs;
    writeTimeoutMs_ = writeMs;
    return true;
}

bool TPortLine::ReadText(std::string& text, TPortText& read) {
    text.clear();
    read = {text, false};
    std::string fragment;
    if (!fragment_.empty()) {
        fragment = std::move(fragment_);
        fragment_.clear();
    }
    if (!port_->IsOpen()) return false;

    // With nothing kept the line is idle: wait for the first byte at least as long as the passes would
    // have (or without limit when asked); the passes then run from that byte on. A kept fragment waits
    // for its tail only until it expires: a request's parts are never that far apart.
    const auto fragmentLife = std::max<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(readTimeoutMs_), MinFragmentLife);
    if (!fragment.empty() && std::chrono::steady_clock::now() >= keptAt_ + fragmentLife) {
        fragment.clear();
    }
    TDeadline firstByteBy;
    if (!fragment.empty()) {
        firstByteBy = keptAt_ + fragmentLife;
    } else if (waitUnbounded_.load(std::memory_order_relaxed)) {
        firstByteBy = TDeadline::max();
    } else {
        const std::uint64_t passesMs = (std::uint64_t{readRepeats_} + 1) * readTimeoutMs_;
        firstByteBy = DeadlineIn(std::max(FirstByteWaitMs, passesMs));
    }
    switch (port_->WaitForInput(firstByteBy)) {
        case TInputWait::Ready:
            break;
        case TInputWait::Quiet:
            return true;  // a kept fragment has expired with it
        case TInputWait::Woken:
            fragment_ = std::move(fragment);
            return true;
        case TInputWait::Error:
            return false;
    }

    // The wait has just seen bytes: the first read takes them without timing anything, so a whole
    // request costs no clock read (one costs about what decoding the request does).
    auto& buffer = buffer_;  // filled by each read before it is looked at
    long count = port_->ReadWaiting(buffer.data(), buffer.size());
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
    for (int passesLeft = readRepeats_; !tooLong && !scan.Complete; --passesLeft) {
        const TDeadline deadline = DeadlineIn(readTimeoutMs_);
        for (;;) {
            count = port_->ReadSome(buffer.data(), buffer.size(), deadline);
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
            fragment_.clear();
        } else {
            fragment_.assign(text, scan.OpenStart);
            keptAt_ = std::chrono::steady_clock::now();
        }
    } else {
        fragment_ = std::move(fragment);
    }
    read = {text, false};
    return true;
}

bool TPortLine::Pause(std::uint32_t ms) {
    if (ms == 0) return true;
    return port_->Pause(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

bool TPortLine::Hold(double ms) {
    if (!(ms > 0)) return true;
    const auto span = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::milli>(ms));
    return port_->Pause(std::chrono::steady_clock::now() + span);
}

void TPortLine::SetReadWaitUnbounded(bool unbounded) {
    waitUnbounded_.store(unbounded, std::memory_order_relaxed);
    Interrupt();
}

TSystemReason TPortLine::LastFailure() const {
#ifdef _WIN32
    constexpr std::uint32_t NotSupported = 50;  // ERROR_NOT_SUPPORTED: the codes are GetLastError's here
#else
    constexpr std::uint32_t NotSupported = EPROTONOSUPPORT;
#endif
    if (kindMissing_) return {NotSupported, {}};
    return port_->LastFailure();
}

bool TPortLine::Write(std::string_view bytes) {
    fragment_.clear();
    if (!port_->IsOpen()) return false;
    port_->Purge();
    return port_->WriteWithin(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
        std::chrono::milliseconds(std::max<std::uint32_t>(writeTimeoutMs_, 1)));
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

void TPortLine::Interrupt() {
    // Both kinds: a wake-up given while the line changes kind is not lost to the new one.
    serial_->Wake();
    if (TSerialPort* network = network_.load(std::memory_order_acquire)) network->Wake();
}

void TPortLine::UsePort(std::unique_ptr<TSerialPort> port) {
    port_->Close();
    serial_ = port ? std::move(port) : MakeSerialPort();
    port_ = serial_.get();
    fragment_.clear();
}

}  // namespace qvs
