#include "comm/serial_port_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <climits>
#include <utility>

#include "comm/serial_port.h"
#include "common/unique_fd.h"

namespace qvs {

namespace {

template <typename Call>
auto RetryOnEintr(Call call) {
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR) return result;
    }
}

// Milliseconds left until deadline, rounded up, for poll(); 0 once it has passed.
int MsUntil(TDeadline deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

bool Passed(TDeadline deadline) { return std::chrono::steady_clock::now() >= deadline; }

// The B constant of a standard rate, or B0 when the rate needs a custom speed.
speed_t StandardSpeed(std::int32_t baud) {
    static constexpr std::array<std::pair<std::int32_t, speed_t>, 31> rates{{
        {50, B50},
        {75, B75},
        {110, B110},
        {134, B134},
        {150, B150},
        {200, B200},
        {300, B300},
        {600, B600},
        {1200, B1200},
        {1800, B1800},
        {2400, B2400},
        {4800, B4800},
        {9600, B9600},
        {19200, B19200},
        {38400, B38400},
        {57600, B57600},
        {115200, B115200},
        {230400, B230400},
        {460800, B460800},
        {500000, B500000},
        {576000, B576000},
        {921600, B921600},
        {1000000, B1000000},
        {1152000, B1152000},
        {1500000, B1500000},
        {2000000, B2000000},
        {2500000, B2500000},
        {3000000, B3000000},
        {3500000, B3500000},
        {4000000, B4000000},
        {0, B0},
    }};
    for (const auto& [rate, code] : rates) {
        if (rate == baud) return code;
    }
    return B0;
}

tcflag_t DataSize(std::uint8_t bits) {
    switch (bits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

// Raw bytes both ways; parity errors arrive as NUL, which the reader drops like any NUL.
void MakeRaw(termios& t, const TPortParams& params) {
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IGNPAR |
                   INPCK | IUCLC | IMAXBEL);
    if (params.Parity != ptNone) t.c_iflag |= INPCK;
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD | DataSize(params.DataBits);
    if (params.Parity != ptNone) t.c_cflag |= PARENB;
    if (params.Parity == ptOdd) t.c_cflag |= PARODD;
    // One and a half stop bits are sent as two.
    if (params.StopBits != sbOne) t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

// What a device that holds no character format of its own (a pseudo-terminal) still has to hold.
bool HoldsAllButCharFormat(const termios& now, const termios& wanted) {
    constexpr tcflag_t format = CSIZE | PARENB | PARODD | CMSPAR;
    return now.c_iflag == wanted.c_iflag && now.c_oflag == wanted.c_oflag && now.c_lflag == wanted.c_lflag &&
           (now.c_cflag & ~format) == (wanted.c_cflag & ~format) && now.c_cc[VMIN] == wanted.c_cc[VMIN] &&
           now.c_cc[VTIME] == wanted.c_cc[VTIME];
}

class TPosixSerialPort final : public TSerialPort {
public:
    // Without an eventfd (none left) a wait still ends at its deadline; it only cannot be cut short.
    TPosixSerialPort() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~TPosixSerialPort() override { Close(); }

    bool Open(const std::string& path) override;
    void Close() override;
    bool IsOpen() const override { return fd_.Valid(); }
    bool Configure(const TPortParams& params) override;
    long ReadSome(std::uint8_t* buffer, std::size_t size, TDeadline deadline) override;
    TInputWait WaitForInput(TDeadline deadline) override;
    void Wake() override;
    bool WriteAll(const std::uint8_t* data, std::size_t size, TDeadline deadline) override;
    bool Purge() override;

private:
    bool Apply(const termios& wanted);
    void DropDtr();
    void RaiseRtsOnSend();
    void ForgetWake();

    TFileDescriptor fd_;
    // Written by Wake from any thread, read by the waiting thread; lives as long as the object.
    TFileDescriptor wake_;
};

bool TPosixSerialPort::Open(const std::string& path) {
    if (fd_.Valid() || path.empty()) return false;
    ForgetWake();
    TFileDescriptor fd(
        RetryOnEintr([&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
    if (!fd.Valid() || !::isatty(fd.Get())) return false;

    // A holder that set the exclusive flag keeps the port even from a process that may bypass the flag.
    int exclusive = 0;
    if (::ioctl(fd.Get(), TIOCGEXCL, &exclusive) == 0 && exclusive != 0) return false;
    // The lock also keeps out a second open by this process, to which the exclusive flag does not apply.
    if (RetryOnEintr([&] { return ::flock(fd.Get(), LOCK_EX | LOCK_NB); }) != 0) return false;
    if (::ioctl(fd.Get(), TIOCEXCL) != 0) return false;

    fd_ = std::move(fd);
    return true;
}

void TPosixSerialPort::Close() {
    if (!fd_.Valid()) return;
    // The exclusive flag belongs to the device, not to the descriptor: give it back explicitly.
    ::ioctl(fd_.Get(), TIOCNXCL);
    fd_.Reset();
}

bool TPosixSerialPort::Configure(const TPortParams& params) {
    if (!fd_.Valid() || params.Baud <= 0 || params.DataBits < 5 || params.DataBits > 8 ||
        params.Parity > ptEven || params.StopBits > sbTwo) {
        return false;
    }
    termios old{};
    if (RetryOnEintr([&] { return ::tcgetattr(fd_.Get(), &old); }) != 0) return false;

    termios wanted = old;
    MakeRaw(wanted, params);
    const speed_t standard = StandardSpeed(params.Baud);
    if (standard != B0) {
        ::cfsetispeed(&wanted, standard);
        ::cfsetospeed(&wanted, standard);
    }
    if (!Apply(wanted)) return false;
    if (standard == B0 && !SetCustomSpeed(fd_.Get(), static_cast<std::uint32_t>(params.Baud))) {
        Apply(old);
        return false;
    }
    DropDtr();
    RaiseRtsOnSend();
    return true;
}

bool TPosixSerialPort::Apply(const termios& wanted) {
    const int result = RetryOnEintr([&] { return PosixCalls().SetAttr(fd_.Get(), TCSANOW, &wanted); });
    if (result == 0) return true;
    // A device that drops part of the character format refuses a request that changes nothing else.
    if (errno != EINVAL) return false;
    termios now{};
    return ::tcgetattr(fd_.Get(), &now) == 0 && HoldsAllButCharFormat(now, wanted);
}

void TPosixSerialPort::DropDtr() {
    const int dtr = TIOCM_DTR;
    ::ioctl(fd_.Get(), TIOCMBIC, &dtr);  // devices without modem lines refuse: nothing to drop then
}

void TPosixSerialPort::RaiseRtsOnSend() {
    serial_rs485 rs485{};
    if (::ioctl(fd_.Get(), TIOCGRS485, &rs485) != 0) return;  // only some drivers switch RTS themselves
    rs485.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    rs485.flags &= ~SER_RS485_RTS_AFTER_SEND;
    ::ioctl(fd_.Get(), TIOCSRS485, &rs485);
}

long TPosixSerialPort::ReadSome(std::uint8_t* buffer, std::size_t size, TDeadline deadline) {
    if (!fd_.Valid()) return -1;
    for (;;) {
        pollfd waiting{fd_.Get(), POLLIN, 0};
        const int ready = ::poll(&waiting, 1, MsUntil(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (ready == 0) return 0;
        const bool hungUp = (waiting.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        if ((waiting.revents & POLLIN) != 0) {
            const ssize_t count = PosixCalls().Read(fd_.Get(), buffer, size);
            if (count > 0) return static_cast<long>(count);
            if (count < 0 && errno != EINTR && errno != EAGAIN) return -1;
        }
        if (hungUp) return -1;
        if (Passed(deadline)) return 0;
    }
}

TInputWait TPosixSerialPort::WaitForInput(TDeadline deadline) {
    if (!fd_.Valid()) return TInputWait::Error;
    for (;;) {
        pollfd waiting[2] = {{fd_.Get(), POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
        const nfds_t count = wake_.Valid() ? 2 : 1;
        const int ready = ::poll(waiting, count, MsUntil(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return TInputWait::Error;
        }
        if (ready == 0) return TInputWait::Quiet;
        // Bytes first: what arrived before a hang-up or a wake-up is still read.
        if ((waiting[0].revents & POLLIN) != 0) return TInputWait::Ready;
        if ((waiting[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return TInputWait::Error;
        if (count == 2 && (waiting[1].revents & POLLIN) != 0) {
            ForgetWake();
            return TInputWait::Woken;
        }
        if (Passed(deadline)) return TInputWait::Quiet;
    }
}

void TPosixSerialPort::Wake() {
    if (!wake_.Valid()) return;
    const std::uint64_t one = 1;
    RetryOnEintr([&] { return ::write(wake_.Get(), &one, sizeof one); });
}

void TPosixSerialPort::ForgetWake() {
    if (!wake_.Valid()) return;
    std::uint64_t count = 0;
    RetryOnEintr([&] { return ::read(wake_.Get(), &count, sizeof count); });
}

bool TPosixSerialPort::WriteAll(const std::uint8_t* data, std::size_t size, TDeadline deadline) {
    if (!fd_.Valid()) return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = PosixCalls().Write(fd_.Get(), data + done, size - done);
        if (count > 0) {
            done += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // The output queue is full: wait for room, but not past the deadline.
        if (Passed(deadline)) return false;
        pollfd waiting{fd_.Get(), POLLOUT, 0};
        const int ready = ::poll(&waiting, 1, MsUntil(deadline));
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0 && (waiting.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
    }
    return true;
}

bool TPosixSerialPort::Purge() {
    return fd_.Valid() && RetryOnEintr([&] { return ::tcflush(fd_.Get(), TCIOFLUSH); }) == 0;
}

}  // namespace

TPosixCalls SystemPosixCalls() { return {::read, ::write, ::tcsetattr}; }

TPosixCalls& PosixCalls() {
    static TPosixCalls calls = SystemPosixCalls();
    return calls;
}

std::unique_ptr<TSerialPort> MakeSerialPort() { return std::make_unique<TPosixSerialPort>(); }

}  // namespace qvs
