#include "comm/serial_port_win.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "comm/port_operations.h"
#include "common/win_error_text.h"

namespace qvs {

namespace {

std::atomic<bool> rtsFallbackAllowed{false};
std::atomic<bool> rtsFallbackTaken{false};

// How often a wait for input looks at the driver's queue; a wake-up ends it at once.
constexpr DWORD InputPollMs = 2;

DWORD MsUntil(TDeadline deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms >= MAXDWORD - 1 ? MAXDWORD - 1 : static_cast<DWORD>(ms);
}

class TWinSerialPort final : public TSerialPort {
public:
    // Without an event (none left) a wait still ends at its deadline; it only cannot be cut short.
    TWinSerialPort() : wake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~TWinSerialPort() override {
        Close();
        if (wake_ != nullptr) ::CloseHandle(wake_);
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
    TSystemReason LastFailure() const override { return failure_; }

private:
    bool Fail();
    bool SetTimeouts(const COMMTIMEOUTS& timeouts);

    HANDLE port_ = INVALID_HANDLE_VALUE;
    // Set by Wake from any thread, waited on by the line thread; lives as long as the object.
    HANDLE wake_;
    TSystemReason failure_;
};

// Keeps the system's reason of the call that just failed.
bool TWinSerialPort::Fail() {
    const DWORD code = ::GetLastError();
    failure_ = {code, WinErrorText(code)};
    return false;
}

bool TWinSerialPort::Open(const std::string& path) {
    if (IsOpen() || path.empty()) return false;
    if (wake_ != nullptr) ::ResetEvent(wake_);
    // No sharing: a port another program holds, or this one, fails with access denied.
    HANDLE port = ::CreateFileW(WideText(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) return Fail();
    if (!::SetupComm(port, PortQueueSize, PortQueueSize)) {
        Fail();
        ::CloseHandle(port);
        return false;
    }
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
    if (!ApplyLineSettings(dcb, params)) {
        failure_ = {ERROR_INVALID_PARAMETER, WinErrorText(ERROR_INVALID_PARAMETER)};
        return false;
    }
    rtsFallbackTaken = false;
    if (::SetCommState(port_, &dcb)) return true;
    if (!rtsFallbackAllowed) return Fail();
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    if (!::SetCommState(port_, &dcb)) return Fail();
    rtsFallbackTaken = true;
    return true;
}

bool TWinSerialPort::SetTimeouts(const COMMTIMEOUTS& timeouts) {
    COMMTIMEOUTS copy = timeouts;
    return ::SetCommTimeouts(port_, &copy) ? true : Fail();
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
    if (!::ReadFile(port_, buffer, wanted, &count, nullptr)) {
        Fail();
        return -1;
    }
    return static_cast<long>(count);
}

TInputWait TWinSerialPort::WaitForInput(TDeadline deadline) {
    if (!IsOpen()) return TInputWait::Error;
    for (;;) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(port_, &errors, &status)) {
            Fail();
            return TInputWait::Error;
        }
        // Bytes first: what arrived before a wake-up is still read.
        if (status.cbInQue > 0) return TInputWait::Ready;
        const DWORD left = MsUntil(deadline);
        if (left == 0) return TInputWait::Quiet;
        const DWORD slice = std::min(left, InputPollMs);
        if (wake_ == nullptr) {
            ::Sleep(slice);
        } else if (::WaitForSingleObject(wake_, slice) == WAIT_OBJECT_0) {
            return TInputWait::Woken;
        }
    }
}

void TWinSerialPort::Wake() {
    if (wake_ != nullptr) ::SetEvent(wake_);
}

bool TWinSerialPort::WriteAll(const std::uint8_t* data, std::size_t size, TDeadline deadline) {
    if (!IsOpen()) return false;
    std::size_t done = 0;
    while (done < size) {
        const DWORD left = MsUntil(deadline);
        if (left == 0) return false;
        COMMTIMEOUTS timeouts{};
        timeouts.WriteTotalTimeoutConstant = left;
        if (!SetTimeouts(timeouts)) return false;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 0x10000));
        DWORD written = 0;
        if (!::WriteFile(port_, data + done, chunk, &written, nullptr)) return Fail();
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

void AllowRtsToggleFallback(bool allow) { rtsFallbackAllowed = allow; }

bool RtsToggleFallbackTaken() { return rtsFallbackTaken; }

std::unique_ptr<TSerialPort> MakeSerialPort() { return std::make_unique<TWinSerialPort>(); }

}  // namespace qvs
