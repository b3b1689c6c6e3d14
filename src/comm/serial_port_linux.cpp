#include "comm/serial_port_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "comm/serial_port.h"
#include "common/eintr.h"
#include "common/unique_fd.h"

namespace qvs {

namespace {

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

// Raw bytes both ways. Parity is generated on output but not checked on input: a byte received with a
// parity or framing error is passed on as it arrived, for the frame layer to judge.
void MakeRaw(termios& t, const TPortParams& params) {
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IGNPAR |
                   INPCK | IUCLC | IMAXBEL);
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

int SystemOpen(const char* path, int flags) { return ::open(path, flags); }

// The calls of every exchange go to the kernel directly: nothing ever cancels the line thread
// (pthread_cancel), yet the C library's read, write and poll are cancellation points and spend a few
// dozen instructions a call switching cancellation on and off. Results and errno are the same.
#if defined(__x86_64__)
// The system call instruction itself: libc's syscall() moves every argument one register along for a
// generic count of six, where these calls pass three.
long Syscall3(long number, long a, long b, long c) {
    long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c)
                 : "rcx", "r11", "memory");
    if (result < 0 && result > -4096) [[unlikely]] {
        errno = static_cast<int>(-result);
        return -1;
    }
    return result;
}
#else
long Syscall3(long number, long a, long b, long c) { return ::syscall(number, a, b, c); }
#endif

long Arg(const void* pointer) { return reinterpret_cast<long>(pointer); }

int SystemIoctl(int fd, unsigned long request, void* argument) {
    return static_cast<int>(Syscall3(SYS_ioctl, fd, static_cast<long>(request), Arg(argument)));
}
// tcflush is this ioctl on Linux.
int SystemFlush(int fd, int queues) { return static_cast<int>(Syscall3(SYS_ioctl, fd, TCFLSH, queues)); }
ssize_t SystemRead(int fd, void* buffer, size_t size) {
    return Syscall3(SYS_read, fd, Arg(buffer), static_cast<long>(size));
}
ssize_t SystemWrite(int fd, const void* data, size_t size) {
    return Syscall3(SYS_write, fd, Arg(data), static_cast<long>(size));
}
int SystemPoll(pollfd* fds, nfds_t count, int timeoutMs) {
#ifdef SYS_poll
    return static_cast<int>(Syscall3(SYS_poll, Arg(fds), static_cast<long>(count), timeoutMs));
#else
    // Architectures without poll itself have only ppoll.
    timespec limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    return static_cast<int>(::syscall(SYS_ppoll, fds, count, timeoutMs < 0 ? nullptr : &limit, nullptr, 0));
#endif
}

constexpr TPosixCalls SystemCalls{SystemRead, SystemWrite, ::tcsetattr, SystemIoctl, SystemOpen,
                                  ::tcgetattr, SystemPoll,  SystemFlush, ::flock};

// Pseudo-terminals and other devices without modem lines refuse modem-line calls with these.
bool NotSupported(int error) { return error == ENOTTY || error == EINVAL || error == EOPNOTSUPP; }

// Who raises RTS while the port transmits.
enum class TDirectionControl : std::uint8_t {
    None,    // the device has no modem lines
    Driver,  // the kernel's RS-485 mode
    Manual,  // this port, around each write
};

class TPosixSerialPort final : public TSerialPort {
public:
    TPosixCalls& Calls() { return calls_; }

    // Without an eventfd (none left) a wait still ends at its deadline; it only cannot be cut short.
    TPosixSerialPort() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~TPosixSerialPort() override { Close(); }

    bool Open(const std::string& path) override;
    void Close() override;
    bool IsOpen() const override { return fd_.Valid(); }
    bool Configure(const TPortParams& params) override;
    long ReadSome(std::uint8_t* buffer, std::size_t size, TDeadline deadline) override;
    long ReadWaiting(std::uint8_t* buffer, std::size_t size) override;
    TInputWait WaitForInput(TDeadline deadline) override;
    void Wake() override;
    bool WriteAll(const std::uint8_t* data, std::size_t size, TDeadline deadline) override {
        return WriteBy(data, size, [deadline] { return deadline; });
    }
    bool WriteWithin(const std::uint8_t* data, std::size_t size, std::chrono::milliseconds limit) override {
        // The clock is read only when the write has to wait for the device.
        std::optional<TDeadline> at;
        return WriteBy(data, size, [&] {
            if (!at) at = std::chrono::steady_clock::now() + limit;
            return *at;
        });
    }
    bool Purge() override;
    TSystemReason LastFailure() const override {
        if (lastError_ == 0) return {};
        return {static_cast<std::uint32_t>(lastError_), std::strerror(lastError_)};
    }
    bool Pause(TDeadline deadline) override;
    void SetVirtualPortAccess(const TVirtualPortAccess& access) override { access_ = access; }

private:
    bool OpenDevice(const std::string& path);
    bool OpenVirtual(const std::string& link);
    bool Fail(int error) {
        lastError_ = error;
        return false;
    }
    bool Apply(const termios& wanted);
    void SetUpDirectionControl();
    void RestoreRs485();
    void SetRts(bool raised);
    // deadline() gives the write's deadline.
    template <typename Deadline>
    bool WriteBy(const std::uint8_t* data, std::size_t size, Deadline&& deadline);
    template <typename Deadline>
    bool WaitUntilSent(Deadline&& deadline);
    void ForgetWake();
    int Ioctl(int fd, unsigned long request, void* argument) {
        return RetryOnEintr([&] { return calls_.Ioctl(fd, request, argument); });
    }

    // Each port its own: a test changes one line's calls and leaves the others alone.
    TPosixCalls calls_ = SystemCalls;
    TFileDescriptor fd_;
    // Written by Wake from any thread, read by the waiting thread; lives as long as the object.
    TFileDescriptor wake_;
    int lastError_ = 0;
    TDirectionControl direction_ = TDirectionControl::None;
    // The RS-485 settings the driver had before this port changed them; given back at close.
    serial_rs485 savedRs485_{};
    bool rs485Changed_ = false;
    std::chrono::microseconds charTime_{0};
    // The virtual port: the far end kept open, so a master may close and reopen it, and its link.
    TFileDescriptor far_;
    std::string link_;
    std::string linkTarget_;
    TVirtualPortAccess access_;
};

bool TPosixSerialPort::Open(const std::string& path) {
    if (fd_.Valid()) return Fail(EBUSY);
    if (path.empty()) return Fail(ENOENT);
    ForgetWake();
    if (path.rfind(VirtualPortPrefix, 0) == 0) return OpenVirtual(path.substr(VirtualPortPrefix.size()));
    return OpenDevice(path);
}

bool TPosixSerialPort::OpenDevice(const std::string& path) {
    TFileDescriptor fd(RetryOnEintr(
        [&] { return calls_.Open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
    if (!fd.Valid()) return Fail(errno);
    if (!::isatty(fd.Get())) return Fail(ENOTTY);

    // A holder that set the exclusive flag keeps the port even from a process that may bypass the flag.
    int exclusive = 0;
    if (Ioctl(fd.Get(), TIOCGEXCL, &exclusive) == 0 && exclusive != 0) return Fail(EBUSY);
    // The lock also keeps out a second open by this process, to which the exclusive flag does not apply.
    if (RetryOnEintr([&] { return calls_.Flock(fd.Get(), LOCK_EX | LOCK_NB); }) != 0) {
        return Fail(errno == EWOULDBLOCK ? EBUSY : errno);
    }
    // The exclusive flag lives as long as anyone keeps the terminal open, and the far end of a
    // pseudo-terminal (a simulator, socat) outlives a holder that is killed: there it would lock out
    // every later process. The lock above goes with its holder and keeps such a port alone.
    struct stat info {};
    const bool pseudoTerminal = ::fstat(fd.Get(), &info) == 0 && S_ISCHR(info.st_mode) &&
                                ::major(info.st_rdev) >= 136 && ::major(info.st_rdev) <= 143;
    if (!pseudoTerminal && Ioctl(fd.Get(), TIOCEXCL, nullptr) != 0) return Fail(errno);

    fd_ = std::move(fd);
    direction_ = TDirectionControl::None;
    lastError_ = 0;
    return true;
}

bool TPosixSerialPort::OpenVirtual(const std::string& link) {
    if (link.empty()) return Fail(ENOENT);
    TFileDescriptor near(
        RetryOnEintr([] { return ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
    if (!near.Valid()) return Fail(errno);
    char farName[128] = {};
    if (::grantpt(near.Get()) != 0 || ::unlockpt(near.Get()) != 0 ||
        ::ptsname_r(near.Get(), farName, sizeof farName) != 0) {
        return Fail(errno);
    }
    TFileDescriptor far(
        RetryOnEintr([&] { return calls_.Open(farName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
    if (!far.Valid()) return Fail(errno);
    termios raw{};
    if (RetryOnEintr([&] { return calls_.GetAttr(far.Get(), &raw); }) != 0) return Fail(errno);
    ::cfmakeraw(&raw);
    if (RetryOnEintr([&] { return calls_.SetAttr(far.Get(), TCSANOW, &raw); }) != 0) return Fail(errno);
    // Through the descriptor, before the link appears: nobody can open it meanwhile, and no file
    // put at the link's path can be changed instead.
    if (access_.Group >= 0 && ::fchown(far.Get(), static_cast<uid_t>(-1), static_cast<gid_t>(access_.Group)) != 0) {
        return Fail(errno);
    }
    if (::fchmod(far.Get(), static_cast<mode_t>(access_.Mode & 0777)) != 0) return Fail(errno);

    // A link left by an earlier run is replaced; anything else at that path belongs to someone else.
    if (::symlink(farName, link.c_str()) != 0) {
        if (errno != EEXIST) return Fail(errno);
        struct stat existing {};
        if (::lstat(link.c_str(), &existing) != 0) return Fail(errno);
        if (!S_ISLNK(existing.st_mode)) return Fail(EEXIST);
        if (::unlink(link.c_str()) != 0 && errno != ENOENT) return Fail(errno);
        if (::symlink(farName, link.c_str()) != 0) return Fail(errno);
    }
    fd_ = std::move(near);
    far_ = std::move(far);
    link_ = link;
    linkTarget_ = farName;
    direction_ = TDirectionControl::None;
    lastError_ = 0;
    return true;
}

void TPosixSerialPort::Close() {
    if (!fd_.Valid()) return;
    if (direction_ == TDirectionControl::Manual) SetRts(false);
    RestoreRs485();
    direction_ = TDirectionControl::None;
    if (!link_.empty()) {
        // Only our own link: someone may have put another file there meanwhile.
        char target[128] = {};
        const ssize_t length = ::readlink(link_.c_str(), target, sizeof target - 1);
        if (length > 0 && linkTarget_ == std::string(target, static_cast<std::size_t>(length))) {
            ::unlink(link_.c_str());
        }
        link_.clear();
        linkTarget_.clear();
        far_.Reset();
    } else {
        // The exclusive flag belongs to the device, not to the descriptor: give it back explicitly.
        Ioctl(fd_.Get(), TIOCNXCL, nullptr);
    }
    fd_.Reset();
}

bool TPosixSerialPort::Configure(const TPortParams& params) {
    if (!fd_.Valid()) return Fail(EBADF);
    if (params.Baud <= 0 || params.DataBits < 5 || params.DataBits > 8 || params.Parity > ptEven ||
        params.StopBits > sbTwo) {
        return Fail(EINVAL);
    }
    termios old{};
    if (RetryOnEintr([&] { return calls_.GetAttr(fd_.Get(), &old); }) != 0) return Fail(errno);

    termios wanted = old;
    MakeRaw(wanted, params);
    const speed_t standard = StandardSpeed(params.Baud);
    if (standard != B0) {
        ::cfsetispeed(&wanted, standard);
        ::cfsetospeed(&wanted, standard);
    }
    if (!Apply(wanted)) return false;
    if (standard == B0 && !SetCustomSpeed(fd_.Get(), static_cast<std::uint32_t>(params.Baud), calls_.Ioctl)) {
        const int error = errno;
        Apply(old);
        return Fail(error);
    }
    const int bits =
        1 + params.DataBits + (params.Parity != ptNone ? 1 : 0) + (params.StopBits != sbOne ? 2 : 1);
    charTime_ = std::chrono::microseconds(bits * 1000000LL / params.Baud + 1);
    SetUpDirectionControl();
    lastError_ = 0;
    return true;
}

bool TPosixSerialPort::Apply(const termios& wanted) {
    const int result = RetryOnEintr([&] { return calls_.SetAttr(fd_.Get(), TCSANOW, &wanted); });
    if (result == 0) return true;
    const int error = errno;
    // A device that drops part of the character format refuses a request that changes nothing else.
    termios now{};
    if (error == EINVAL && RetryOnEintr([&] { return calls_.GetAttr(fd_.Get(), &now); }) == 0 &&
        HoldsAllButCharFormat(now, wanted))
        return true;
    return Fail(error);
}

// DTR stays off and RTS is raised only while sending: a converter that follows RTS would otherwise keep
// the bus to itself and never let a request in.
void TPosixSerialPort::SetUpDirectionControl() {
    RestoreRs485();
    direction_ = TDirectionControl::None;
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (Ioctl(fd_.Get(), TIOCMBIC, &lines) != 0) return;  // no modem lines: nothing to switch
    direction_ = TDirectionControl::Manual;

    serial_rs485 before{};
    if (Ioctl(fd_.Get(), TIOCGRS485, &before) != 0) return;
    serial_rs485 wanted = before;
    wanted.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    wanted.flags &= ~SER_RS485_RTS_AFTER_SEND;
    if (Ioctl(fd_.Get(), TIOCSRS485, &wanted) != 0) return;
    savedRs485_ = before;
    rs485Changed_ = true;
    // Some drivers accept the request and keep their own mode: only what reads back counts.
    serial_rs485 now{};
    if (Ioctl(fd_.Get(), TIOCGRS485, &now) == 0 && (now.flags & SER_RS485_ENABLED) != 0) {
        direction_ = TDirectionControl::Driver;
    }
}

void TPosixSerialPort::RestoreRs485() {
    if (!rs485Changed_) return;
    rs485Changed_ = false;
    Ioctl(fd_.Get(), TIOCSRS485, &savedRs485_);
}

void TPosixSerialPort::SetRts(bool raised) {
    int rts = TIOCM_RTS;
    Ioctl(fd_.Get(), raised ? TIOCMBIS : TIOCMBIC, &rts);
}

long TPosixSerialPort::ReadSome(std::uint8_t* buffer, std::size_t size, TDeadline deadline) {
    if (!fd_.Valid()) return Fail(EBADF), -1;
    // Read first, wait only when nothing is there: a request is usually waiting already (the wait for
    // input has just seen it), and the descriptor never blocks.
    bool hungUp = false;
    bool waited = false;
    for (;;) {
        const ssize_t count = RetryOnEintr([&] { return calls_.Read(fd_.Get(), buffer, size); });
        if (count > 0) return static_cast<long>(count);
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Fail(errno), -1;
        if (hungUp) return Fail(EIO), -1;
        if (waited && Passed(deadline)) return 0;
        pollfd waiting{fd_.Get(), POLLIN, 0};
        const int ready = RetryOnEintr([&] { return calls_.Poll(&waiting, 1, MsUntil(deadline)); });
        if (ready < 0) return Fail(errno), -1;
        if (ready == 0) return 0;
        waited = true;
        hungUp = (waiting.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    }
}

long TPosixSerialPort::ReadWaiting(std::uint8_t* buffer, std::size_t size) {
    if (!fd_.Valid()) return Fail(EBADF), -1;
    const ssize_t count = RetryOnEintr([&] { return calls_.Read(fd_.Get(), buffer, size); });
    if (count > 0) return static_cast<long>(count);
    if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Fail(errno), -1;
    return 0;  // nothing, or a hang-up that ReadSome's wait reports
}

TInputWait TPosixSerialPort::WaitForInput(TDeadline deadline) {
    if (!fd_.Valid()) return Fail(EBADF), TInputWait::Error;
    for (;;) {
        pollfd waiting[2] = {{fd_.Get(), POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
        const nfds_t count = wake_.Valid() ? 2 : 1;
        const int ready = RetryOnEintr([&] {
            return calls_.Poll(waiting, count, deadline == TDeadline::max() ? -1 : MsUntil(deadline));
        });
        if (ready < 0) return Fail(errno), TInputWait::Error;
        if (ready == 0) return TInputWait::Quiet;
        // Bytes first: what arrived before a hang-up or a wake-up is still read.
        if ((waiting[0].revents & POLLIN) != 0) return TInputWait::Ready;
        if ((waiting[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return Fail(EIO), TInputWait::Error;
        if (count == 2 && (waiting[1].revents & POLLIN) != 0) {
            ForgetWake();
            return TInputWait::Woken;
        }
        if (Passed(deadline)) return TInputWait::Quiet;
    }
}

bool TPosixSerialPort::Pause(TDeadline deadline) {
    if (!wake_.Valid()) return TSerialPort::Pause(deadline);
    for (;;) {
        pollfd waiting{wake_.Get(), POLLIN, 0};
        const int ready = RetryOnEintr([&] { return calls_.Poll(&waiting, 1, MsUntil(deadline)); });
        if (ready > 0) {
            ForgetWake();
            return false;
        }
        if (ready < 0 || Passed(deadline)) return true;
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

template <typename Deadline>
bool TPosixSerialPort::WriteBy(const std::uint8_t* data, std::size_t size, Deadline&& deadline) {
    if (!fd_.Valid()) return Fail(EBADF);
    const bool manualRts = direction_ == TDirectionControl::Manual;
    if (manualRts) SetRts(true);
    // RTS drops on every way out: a raised RTS would keep the master off the bus.
    struct TDropRts {
        TPosixSerialPort* port;
        bool active;
        ~TDropRts() {
            if (active) port->SetRts(false);
        }
    } dropRts{this, manualRts};

    std::size_t done = 0;
    while (done < size) {
        const ssize_t count =
            RetryOnEintr([&] { return calls_.Write(fd_.Get(), data + done, size - done); });
        if (count > 0) {
            done += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Fail(errno);
        // The output queue is full: wait for room, but not past the deadline.
        if (Passed(deadline())) return Fail(ETIMEDOUT);
        pollfd waiting{fd_.Get(), POLLOUT, 0};
        const int ready = RetryOnEintr([&] { return calls_.Poll(&waiting, 1, MsUntil(deadline())); });
        if (ready < 0) return Fail(errno);
        if (ready > 0 && (waiting.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return Fail(EIO);
    }
    return WaitUntilSent(deadline);
}

// The write is done when its last bit has left the transmitter; a pseudo-terminal has no queue to wait on.
template <typename Deadline>
bool TPosixSerialPort::WaitUntilSent(Deadline&& deadline) {
    for (;;) {
        int queued = 0;
        if (Ioctl(fd_.Get(), TIOCOUTQ, &queued) != 0) {
            if (!NotSupported(errno)) return Fail(errno);
            queued = 0;
        }
        if (queued == 0) break;
        if (Passed(deadline())) return Fail(ETIMEDOUT);
        const auto needed = std::max(charTime_ * queued, std::chrono::microseconds(100));
        std::this_thread::sleep_until(std::min(deadline(), std::chrono::steady_clock::now() + needed));
    }
    if (direction_ != TDirectionControl::Manual) return true;
    // RTS is ours to drop: also wait for the character in the shift register where the driver tells.
    for (;;) {
        unsigned int status = 0;
        if (Ioctl(fd_.Get(), TIOCSERGETLSR, &status) != 0) {
            std::this_thread::sleep_for(charTime_ * 2);  // cannot tell: allow for the last character
            return true;
        }
        if ((status & TIOCSER_TEMT) != 0) return true;
        if (Passed(deadline())) return Fail(ETIMEDOUT);
        std::this_thread::sleep_for(charTime_);
    }
}

bool TPosixSerialPort::Purge() {
    return fd_.Valid() && RetryOnEintr([&] { return calls_.Flush(fd_.Get(), TCIOFLUSH); }) == 0;
}

}  // namespace

TPosixCalls SystemPosixCalls() { return SystemCalls; }

TPosixCalls* PosixCallsOf(TSerialPort& port) {
    auto* own = dynamic_cast<TPosixSerialPort*>(&port);
    return own ? &own->Calls() : nullptr;
}

std::unique_ptr<TSerialPort> MakeSerialPort() { return std::make_unique<TPosixSerialPort>(); }

}  // namespace qvs
