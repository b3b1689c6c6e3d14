#include "comm/serial_port_win.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "comm/port_operations.h"
#include "common/win_error_text.h"

namespace qvs {

namespace {


// How often the queue of a port without event waits is looked at; a wake-up ends the wait at once.
constexpr DWORD InputPollMs = 2;

DWORD MsUntil(TDeadline deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms >= MAXDWORD - 1 ? MAXDWORD - 1 : static_cast<DWORD>(ms);
}

bool UnderWine();

// The port is opened for overlapped I/O, so that a wait for input sleeps on the driver's event and the
// wake-up event together: an idle line costs nothing, and a byte or a wake-up ends the wait at once.
// Reads and writes pass an OVERLAPPED and wait for it, which also serves a port opened without it.
class TWinSerialPort final : public TSerialPort {
public:
    // Without events (none left) Open fails: the port cannot be used without them.
    TWinSerialPort()
        : wake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          io_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~TWinSerialPort() override {
        Close();
        if (wake_ != nullptr) ::CloseHandle(wake_);
        if (io_ != nullptr) ::CloseHandle(io_);
    }

    bool Open(const std::string& path) override;
    void Close() override;
    bool IsOpen() const override { return port_ != INVALID_HANDLE_VALUE; }
    bool Configure(const TPortParams& params) override;
    long ReadSome(std::uint8_t* buffer, std::size_t size, TDeadline deadline) override;
    TInputWait WaitForInput(TDeadline deadline) override;
    void Wake() override;
    bool WriteAll(const std::uint8_t* data, std::size_t size, TDeadline deadline) override;
    bool Purge() override;
    bool Pause(TDeadline deadline) override;
    TSystemReason LastFailure() const override { return failure_; }

private:
    bool Fail();
    bool Fail(DWORD code);
    bool SetTimeouts(const COMMTIMEOUTS& timeouts);
    bool InputQueued(bool& queued);
    HANDLE OpenHandle(const std::wstring& path, bool overlapped);
    // Ends the pending wait for a line event and lets it complete, so its OVERLAPPED may go.
    void EndEventWait(OVERLAPPED& overlapped);
    // Waits for a started read or write to finish; its timeouts bound it. False with the reason kept.
    bool Finish(BOOL started, OVERLAPPED& overlapped, DWORD& count);
    OVERLAPPED FreshOverlapped();

    HANDLE port_ = INVALID_HANDLE_VALUE;
    // Set by Wake from any thread, waited on by the line thread; lives as long as the object.
    HANDLE wake_;
    // The one overlapped operation of the line thread at a time signals this.
    HANDLE io_;
    // Whether the port is open for overlapped I/O with event waits; else its queue is polled.
    bool eventWaits_ = false;
    // Whether this system's driver completes event waits (wine's does not); asked once a port.
    const bool eventWaitsWork_ = !UnderWine();

public:
    // Set by a test before the line runs, read by it while the line runs.
    std::atomic<bool> rtsFallbackAllowed_{false};
    std::atomic<bool> rtsFallbackTaken_{false};
    TSystemReason failure_;
};

bool TWinSerialPort::Fail() { return Fail(::GetLastError()); }

// Keeps the system's reason of the call that just failed.
bool TWinSerialPort::Fail(DWORD code) {
    failure_ = {code, WinErrorText(code)};
    return false;
}

OVERLAPPED TWinSerialPort::FreshOverlapped() {
    ::ResetEvent(io_);
    OVERLAPPED overlapped{};
    overlapped.hEvent = io_;
    return overlapped;
}

// Wine's serial driver (seen with wine 8 on a pseudo-terminal) ends every overlapped wait for line events
// at once and never completes an overlapped read; its ports get plain calls and a polled queue.
bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

HANDLE TWinSerialPort::OpenHandle(const std::wstring& path, bool overlapped) {
    // No sharing: a port another program holds, or this one, fails with access denied.
    HANDLE port = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                overlapped ? FILE_FLAG_OVERLAPPED : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        Fail();
        return port;
    }
    if (!::SetupComm(port, PortQueueSize, PortQueueSize) || !::SetCommMask(port, EV_RXCHAR)) {
        Fail();
        ::CloseHandle(port);
        return INVALID_HANDLE_VALUE;
    }
    return port;
}

bool TWinSerialPort::Open(const std::string& path) {
    if (IsOpen() || path.empty()) return false;
    if (wake_ == nullptr || io_ == nullptr) return Fail(ERROR_NO_SYSTEM_RESOURCES);
    ::ResetEvent(wake_);
    HANDLE port = OpenHandle(WideText(path), eventWaitsWork_);
    if (port == INVALID_HANDLE_VALUE) return false;
    eventWaits_ = eventWaitsWork_;
    port_ = port;
    failure_ = {};
    return true;
}

void TWinSerialPort::Close() {
    if (!IsOpen()) return;
    ::CloseHandle(port_);
    port_ = INVALID_HANDLE_VALUE;
}

bool TWinSerialPort::Configure(const TPortParams& params) {
    if (!IsOpen()) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port_, &dcb)) return Fail();
    if (!ApplyLineSettings(dcb, params)) return Fail(ERROR_INVALID_PARAMETER);
    rtsFallbackTaken_ = false;
    if (::SetCommState(port_, &dcb)) return true;
    // Wine's serial driver has no RTS toggle on any port, so a run under wine (a Linux user's, whose
    // adapter switches RS-485 direction itself) goes on with RTS held off rather than not at all.
    if (!rtsFallbackAllowed_ && !UnderWine()) return Fail();
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    if (!::SetCommState(port_, &dcb)) return Fail();
    rtsFallbackTaken_ = true;
    return true;
}

bool TWinSerialPort::SetTimeouts(const COMMTIMEOUTS& timeouts) {
    COMMTIMEOUTS copy = timeouts;
    return ::SetCommTimeouts(port_, &copy) ? true : Fail();
}

bool TWinSerialPort::Finish(BOOL started, OVERLAPPED& overlapped, DWORD& count) {
    if (!started && ::GetLastError() != ERROR_IO_PENDING) return Fail();
    if (!::GetOverlappedResult(port_, &overlapped, &count, TRUE)) return Fail();
    return true;
}

long TWinSerialPort::ReadSome(std::uint8_t* buffer, std::size_t size, TDeadline deadline) {
    if (!IsOpen()) return -1;
    // The pass deadline is kept here: a read returns as soon as bytes are there, or empty at the deadline.
    const DWORD left = MsUntil(deadline);
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = left == 0 ? 0 : MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = left;
    if (!SetTimeouts(timeouts)) return -1;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, PortQueueSize));
    DWORD count = 0;
    OVERLAPPED overlapped = FreshOverlapped();
    if (!Finish(::ReadFile(port_, buffer, wanted, nullptr, &overlapped), overlapped, count)) return -1;
    return static_cast<long>(count);
}

bool TWinSerialPort::InputQueued(bool& queued) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(port_, &errors, &status)) return Fail();
    queued = status.cbInQue > 0;
    return true;
}

void TWinSerialPort::EndEventWait(OVERLAPPED& overlapped) {
    // Setting the mask again ends a pending wait for line events; cancelling covers drivers that do not.
    ::SetCommMask(port_, EV_RXCHAR);
    if (::WaitForSingleObject(io_, 0) != WAIT_OBJECT_0) ::CancelIoEx(port_, &overlapped);
    DWORD unused = 0;
    ::GetOverlappedResult(port_, &overlapped, &unused, TRUE);
}

TInputWait TWinSerialPort::WaitForInput(TDeadline deadline) {
    if (!IsOpen()) return TInputWait::Error;
    for (;;) {
        bool queued = false;
        // Bytes first: what arrived before a wake-up is still read.
        if (!InputQueued(queued)) return TInputWait::Error;
        if (queued) return TInputWait::Ready;
        const DWORD left = MsUntil(deadline);
        if (left == 0) return TInputWait::Quiet;
        if (!eventWaits_) {
            if (::WaitForSingleObject(wake_, std::min(left, InputPollMs)) == WAIT_OBJECT_0)
                return TInputWait::Woken;
            continue;
        }

        DWORD events = 0;
        OVERLAPPED overlapped = FreshOverlapped();
        if (::WaitCommEvent(port_, &events, &overlapped)) continue;  // an event already waiting
        if (::GetLastError() != ERROR_IO_PENDING) {
            Fail();
            return TInputWait::Error;
        }
        // A byte that came between the look at the queue and the start of the wait signals nothing.
        if (!InputQueued(queued) || queued) {
            EndEventWait(overlapped);
            return queued ? TInputWait::Ready : TInputWait::Error;
        }
        const HANDLE handles[] = {io_, wake_};
        const DWORD woke = ::WaitForMultipleObjects(2, handles, FALSE, left);
        if (woke == WAIT_OBJECT_0) {
            DWORD unused = 0;
            if (!::GetOverlappedResult(port_, &overlapped, &unused, FALSE)) {
                Fail();
                return TInputWait::Error;
            }
            continue;
        }
        const DWORD failure = ::GetLastError();
        EndEventWait(overlapped);
        if (woke == WAIT_OBJECT_0 + 1) return TInputWait::Woken;
        if (woke != WAIT_TIMEOUT) {
            Fail(failure);
            return TInputWait::Error;
        }
    }
}

void TWinSerialPort::Wake() {
    if (wake_ != nullptr) ::SetEvent(wake_);
}

bool TWinSerialPort::Pause(TDeadline deadline) {
    if (wake_ == nullptr) return TSerialPort::Pause(deadline);
    for (;;) {
        const DWORD left = MsUntil(deadline);
        if (left == 0) return true;
        if (::WaitForSingleObject(wake_, left) == WAIT_OBJECT_0) return false;
    }
}

bool TWinSerialPort::WriteAll(const std::uint8_t* data, std::size_t size, TDeadline deadline) {
    if (!IsOpen()) return false;
    std::size_t done = 0;
    while (done < size) {
        const DWORD left = MsUntil(deadline);
        if (left == 0) return Fail(ERROR_TIMEOUT);
        COMMTIMEOUTS timeouts{};
        timeouts.WriteTotalTimeoutConstant = left;
        if (!SetTimeouts(timeouts)) return false;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 0x10000));
        DWORD written = 0;
        OVERLAPPED overlapped = FreshOverlapped();
        if (!Finish(::WriteFile(port_, data + done, chunk, nullptr, &overlapped), overlapped, written)) {
            return false;
        }
        done += written;
    }
    return true;
}

bool TWinSerialPort::Purge() {
    if (!IsOpen()) return false;
    const DWORD all = PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR;
    return ::PurgeComm(port_, all) ? true : Fail();
}

}  // namespace

bool ApplyLineSettings(DCB& dcb, const TPortParams& params) {
    if (params.Baud <= 0 || params.DataBits < 5 || params.DataBits > 8 || params.Parity > ptEven ||
        params.StopBits > sbTwo) {
        return false;
    }
    dcb.BaudRate = static_cast<DWORD>(params.Baud);
    dcb.ByteSize = params.DataBits;
    dcb.Parity = params.Parity == ptOdd ? ODDPARITY : params.Parity == ptEven ? EVENPARITY : NOPARITY;
    dcb.StopBits = params.StopBits == sbOne   ? ONESTOPBIT
                   : params.StopBits == sbTwo ? TWOSTOPBITS
                                              : ONE5STOPBITS;
    dcb.fBinary = TRUE;
    dcb.fParity = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = TRUE;
    dcb.fRtsControl = RTS_CONTROL_TOGGLE;
    dcb.fAbortOnError = FALSE;
    return true;
}

DWORD FlagWord(const DCB& dcb) {
    // The flags are the bit fields that follow the speed in the structure.
    DWORD word = 0;
    std::memcpy(&word, reinterpret_cast<const char*>(&dcb) + offsetof(DCB, BaudRate) + sizeof dcb.BaudRate,
                sizeof word);
    return word & 0x7FFF;
}

void AllowRtsToggleFallback(TSerialPort& port, bool allow) {
    if (auto* own = dynamic_cast<TWinSerialPort*>(&port)) own->rtsFallbackAllowed_ = allow;
}

bool RtsToggleFallbackTaken(TSerialPort& port) {
    const auto* own = dynamic_cast<TWinSerialPort*>(&port);
    return own != nullptr && own->rtsFallbackTaken_;
}

std::unique_ptr<TSerialPort> MakeSerialPort() { return std::make_unique<TWinSerialPort>(); }

}  // namespace qvs
