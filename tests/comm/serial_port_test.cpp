/*
 * Tests the Linux serial port behind TSerialPort on the slave side of a pseudo-terminal pair. Each
 * PosixPortTest opens a port made by MakeSerialPort. PosixCallsOf exposes that port's table of
 * system calls, which tests replace with lambdas to inject interruptions, errors, short writes or
 * a fake driver. Checks cover the termios the port applies, refusal of impossible settings,
 * exclusive opening, RS-485 and manual RTS direction control, deadlines on reads, writes and
 * waits, and waking a wait from another thread.
 */
#include "comm/serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_pair.h"
#include "comm/serial_port_linux.h"

namespace qvs {
namespace {

using test::PtyPair;
using namespace std::chrono_literals;

// Only guards against a hang.
constexpr std::chrono::milliseconds Patience{test::PatienceMs};

// Deadlines are absolute steady_clock times, so In turns a span into a deadline counted from now.
TDeadline In(std::chrono::milliseconds ms) { return std::chrono::steady_clock::now() + ms; }

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A port opened on the slave of a fresh pseudo-terminal pair, with system calls of its own.
class PosixPortTest : public ::testing::Test {
protected:
    // If the pty pair or the open fails, the test stops here instead of running on a closed port.
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        ASSERT_TRUE(port->Open(pty.SlavePath()));
    }
    // The table belongs to this port, so replacing an entry changes only its calls.
    TPosixCalls& Calls() { return *PosixCallsOf(*port); }

    // Reads the settings through the test's own descriptor of the slave, so the checks see what
    // the terminal holds.
    termios Current() const {
        termios t{};
        tcgetattr(pty.Slave(), &t);
        return t;
    }

    PtyPair pty;
    // Declared after pty, so the port is destroyed first and closes its descriptor while the pair
    // still exists.
    std::unique_ptr<TSerialPort> port = MakeSerialPort();
};

TEST_F(PosixPortTest, LineSettingsAreAppliedRaw) {
    const struct {
        const char* name;
        TPortParams params;
        speed_t speed;
    } rows[] = {
        {"even_parity_one_stop", {57600, ptEven, sbOne, 8}, B57600},
        {"no_parity_two_stops", {9600, ptNone, sbTwo, 8}, B9600},
        {"odd_parity_one_and_a_half_stops_sent_as_two", {19200, ptOdd, sbOneAndHalf, 7}, B19200},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(port->Configure(row.params));
        const termios t = Current();
        EXPECT_EQ(cfgetispeed(&t), row.speed);
        EXPECT_EQ(cfgetospeed(&t), row.speed);
        // Raw mode: no line editing, echo, signals, output processing, input translation or
        // software flow control. CLOCAL and CREAD keep the receiver on regardless of the modem
        // lines, and hardware flow control is off.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | PARMRK | IGNPAR), 0u);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
        // Bytes with a parity or framing error arrive as they were received, not as NUL.
        EXPECT_EQ(t.c_iflag & INPCK, 0u);
        // CSTOPB is set for any stop setting other than one, so one and a half stop bits go out as
        // two.
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, row.params.StopBits != sbOne);
        // With VMIN and VTIME both 0, read returns at once with whatever is there, leaving all
        // waiting to the port's deadlines.
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
    }
}

// A pseudo-terminal drops parity and data size and then refuses a request that changes nothing else.
// A pseudo-terminal may drop the parity bits, so they are read where they leave the port.
TEST_F(PosixPortTest, ParityReachesTheDeviceAsAsked) {
    // Static so that a lambda without captures can store into it. It is reset because a static
    // keeps its value between runs, and it holds the last termios passed to tcsetattr.
    static termios sent;
    sent = termios{};
    // Forwards to the real tcsetattr, so configuration still succeeds while the request is
    // recorded.
    Calls().SetAttr = [](int fd, int action, const termios* t) {
        sent = *t;
        return ::tcsetattr(fd, action, t);
    };
    const struct {
        const char* name;
        TParity parity;
        tcflag_t bits;
    } rows[] = {
        {"none_sends_no_parity_bit", ptNone, 0},
        {"even_is_parity_without_odd", ptEven, PARENB},
        {"odd_is_parity_with_odd", ptOdd, PARENB | PARODD},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(port->Configure({9600, row.parity, sbOne, 8}));
        // Including CMSPAR in the mask shows that no row asks for mark or space parity.
        EXPECT_EQ(sent.c_cflag & (PARENB | PARODD | CMSPAR), row.bits);
    }
}

// A signal that interrupts a call of the port is no failure: each call below is interrupted once and
// must be made again.
int interruptions = 0;

// Each call site keeps its own done flag. The first call through a site fails with -1 and errno
// EINTR, and every later call is forwarded. interruptions counts the faked failures.
template <typename Result, typename... Args>
Result InterruptedOnce(bool& done, Result (*call)(Args...), Args... args) {
    if (!done) {
        done = true;
        ++interruptions;
        errno = EINTR;
        return -1;
    }
    return call(args...);
}

TEST_F(PosixPortTest, CallsASignalInterruptsAreMadeAgain) {
    interruptions = 0;
    Calls().GetAttr = [](int fd, termios* t) {
        static bool done = false;
        return InterruptedOnce(done, ::tcgetattr, fd, t);
    };
    Calls().SetAttr = [](int fd, int action, const termios* t) {
        static bool done = false;
        return InterruptedOnce(done, ::tcsetattr, fd, action, t);
    };
    Calls().Flush = [](int fd, int queues) {
        static bool done = false;
        return InterruptedOnce(done, ::tcflush, fd, queues);
    };
    Calls().Write = [](int fd, const void* data, size_t size) {
        static bool done = false;
        return InterruptedOnce(done, ::write, fd, data, size);
    };
    Calls().Poll = [](pollfd* fds, nfds_t count, int timeoutMs) {
        static bool done = false;
        return InterruptedOnce(done, ::poll, fds, count, timeoutMs);
    };
    Calls().Read = [](int fd, void* buffer, size_t size) {
        static bool done = false;
        return InterruptedOnce(done, ::read, fd, buffer, size);
    };

    ASSERT_TRUE(port->Configure({57600, ptNone, sbOne, 8}));
    ASSERT_TRUE(port->Purge());
    const std::string answer = "<ok>";
    ASSERT_TRUE(port->WriteAll(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size(), In(Patience)));
    ASSERT_TRUE(pty.Send("abc"));
    EXPECT_EQ(port->WaitForInput(In(Patience)), TInputWait::Ready);
    std::uint8_t buffer[16];
    ASSERT_EQ(port->ReadSome(buffer, sizeof buffer, In(Patience)), 3);
    EXPECT_EQ(std::string(buffer, buffer + 3), "abc");
    // Six wrapped calls, each interrupted once. A count of 6 shows every one was reached, and
    // since all the operations succeeded, each interrupted call was made again.
    EXPECT_EQ(interruptions, 6);
}

TEST_F(PosixPortTest, ReconfiguringAPseudoTerminalWithParitySucceeds) {
    // Each setting appears twice in a row, so a request that changes nothing after one that did
    // must still succeed.
    for (const TPortParams& params :
         {TPortParams{57600, ptEven, sbOne, 8}, TPortParams{57600, ptEven, sbOne, 8},
          TPortParams{57600, ptOdd, sbOne, 7}, TPortParams{57600, ptOdd, sbOne, 7},
          TPortParams{57600, ptNone, sbOne, 8}, TPortParams{57600, ptEven, sbOne, 8}}) {
        EXPECT_TRUE(port->Configure(params)) << int(params.Parity) << " " << int(params.DataBits);
    }
}

TEST_F(PosixPortTest, RateWithoutStandardConstantIsSetAsCustomSpeed) {
    ASSERT_TRUE(port->Configure({250000, ptEven, sbOne, 8}));
    const termios t = Current();
    // 250000 has no B constant, so the rate is held under the CBAUDEX marker as a number. Going
    // back to 9600 restores the standard constant.
    EXPECT_EQ(t.c_cflag & CBAUD, tcflag_t(CBAUDEX));  // BOTHER: the rate is held as a number
    EXPECT_TRUE(port->Configure({9600, ptEven, sbOne, 8}));
    const termios standard = Current();
    EXPECT_EQ(cfgetospeed(&standard), B9600);
}

TEST_F(PosixPortTest, ImpossibleSettingsAreRefused) {
    // A zero or negative rate, and data sizes outside the 5 to 8 bits termios CSIZE can express,
    // are all refused.
    EXPECT_FALSE(port->Configure({0, ptNone, sbOne, 8}));
    EXPECT_FALSE(port->Configure({-9600, ptNone, sbOne, 8}));
    EXPECT_FALSE(port->Configure({9600, ptNone, sbOne, 4}));
    EXPECT_FALSE(port->Configure({9600, ptNone, sbOne, 9}));
}

TEST_F(PosixPortTest, SettingsTheDeviceRefusesFailTheConfiguration) {
    Calls().SetAttr = [](int, int, const termios*) {
        errno = EIO;
        return -1;
    };
    EXPECT_FALSE(port->Configure({57600, ptEven, sbOne, 8}));
    // Refused outright: the speed did not change either, so this is no mere dropped parity.
    Calls().SetAttr = [](int, int, const termios*) {
        errno = EINVAL;
        return -1;
    };
    EXPECT_FALSE(port->Configure({57600, ptEven, sbOne, 8}));
}

TEST_F(PosixPortTest, PortHeldByAnyoneCannotBeOpenedAgain) {
    const std::unique_ptr<TSerialPort> second = MakeSerialPort();
    // A second object in the same process cannot open a held port, nor can an already open object
    // reopen. After Close, the other object opens.
    EXPECT_FALSE(second->Open(pty.SlavePath())) << "second open by this process";
    EXPECT_FALSE(port->Open(pty.SlavePath())) << "reopen of an open port object";
    port->Close();
    EXPECT_TRUE(second->Open(pty.SlavePath())) << "free again after close";
    second->Close();

    // Another program holding a lock on the device.
    const int other = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    // With the port closed, this separate descriptor takes the lock. second->Open then fails even
    // within the same process, because flock locks belong to each open file description.
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(second->Open(pty.SlavePath())) << "locked by another holder";
    flock(other, LOCK_UN);

    // Another program holding the device in exclusive mode.
    ASSERT_EQ(ioctl(other, TIOCEXCL), 0);
    EXPECT_FALSE(second->Open(pty.SlavePath())) << "exclusive mode set by another holder";
    ioctl(other, TIOCNXCL);
    close(other);
    // After TIOCNXCL and close, nothing holds the device, so the open succeeds.
    EXPECT_TRUE(second->Open(pty.SlavePath()));
}

// A holder killed without closing leaves nothing behind: the far end of a pseudo-terminal stays open,
// so a flag on the terminal would outlive it, while the lock goes with the process.
TEST_F(PosixPortTest, AHolderThatDiesDoesNotKeepThePort) {
    // Closed so that the child can take the device.
    port->Close();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::unique_ptr<TSerialPort> holder = MakeSerialPort();
        // _exit skips the child's destructors and exit handlers, holder's included, leaving the
        // device as a killed process would. Exit status 0 tells the parent the open worked.
        _exit(holder->Open(pty.SlavePath()) ? 0 : 1);  // no Close: as a kill -9 leaves it
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    int exclusive = 0;
    const int probe = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(probe, 0);
    // TIOCGEXCL reads the flag: 0 means the dead holder left no exclusive mode behind.
    EXPECT_EQ(ioctl(probe, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    close(probe);
    EXPECT_TRUE(port->Open(pty.SlavePath()));
}

// A driver seen through the system-call seam: records the modem-line and RS-485 calls, tracks RTS.
struct FakeDriver {
    bool hasModemLines = true;
    bool hasRs485 = false;
    // When false, a stored RS-485 mode comes back with SER_RS485_ENABLED cleared, as from a driver
    // that accepts the request but does not turn the mode on.
    bool rs485ReadsBackEnabled = true;
    serial_rs485 rs485{};
    bool rts = true;  // raised, as many drivers leave it after open
    bool dtr = true;
    std::vector<std::string> calls;
};
// FakeIoctl is a plain function in the call table, so it reaches the fixture's fake through this
// global, which DirectionControlTest sets in SetUp and clears in TearDown.
FakeDriver* driver = nullptr;

int FakeIoctl(int fd, unsigned long request, void* argument) {
    FakeDriver& d = *driver;
    switch (request) {
        case TIOCMBIS:
        case TIOCMBIC: {
            // Without modem lines, both requests fail with ENOTTY before anything is recorded.
            if (!d.hasModemLines) return errno = ENOTTY, -1;
            const int lines = *static_cast<int*>(argument);
            const bool raise = request == TIOCMBIS;
            std::string call = raise ? "raise" : "drop";
            // The comma operator sets the line and appends its name. DTR is checked before RTS, so
            // a combined request reads "drop DTR RTS".
            if (lines & TIOCM_DTR) d.dtr = raise, call += " DTR";
            if (lines & TIOCM_RTS) d.rts = raise, call += " RTS";
            d.calls.push_back(call);
            return 0;
        }
        case TIOCGRS485:
            // A get is recorded before the support check, so it shows even on a driver without
            // RS-485. A set is recorded only when it is supported.
            d.calls.push_back("get RS-485");
            if (!d.hasRs485) return errno = ENOTTY, -1;
            *static_cast<serial_rs485*>(argument) = d.rs485;
            return 0;
        case TIOCSRS485: {
            if (!d.hasRs485) return errno = ENOTTY, -1;
            const auto& wanted = *static_cast<serial_rs485*>(argument);
            d.calls.push_back((wanted.flags & SER_RS485_ENABLED) != 0 ? "set RS-485 on" : "set RS-485 off");
            d.rs485 = wanted;
            if (!d.rs485ReadsBackEnabled) d.rs485.flags &= ~SER_RS485_ENABLED;
            return 0;
        }
        // Always reports the transmitter empty, so any wait for the last bits to leave ends at
        // once.
        case TIOCSERGETLSR:
            *static_cast<unsigned*>(argument) = TIOCSER_TEMT;
            return 0;
        default:
            // Other requests, such as exclusive mode, go to the real pty.
            return ::ioctl(fd, request, argument);
    }
}

class DirectionControlTest : public PosixPortTest {
protected:
    // The fake is installed before the base SetUp opens the port, so calls made while opening are
    // recorded too.
    void SetUp() override {
        driver = &fake;
        Calls().Ioctl = FakeIoctl;
        PosixPortTest::SetUp();
    }
    void TearDown() override {
        // The port is closed while driver still points at the fake, because closing may go through
        // FakeIoctl.
        port->Close();
        driver = nullptr;
    }
    // Configures, writes one frame that succeeds and one that fails, closes: the calls made.
    std::vector<std::string> RunConnection() {
        EXPECT_TRUE(port->Configure({57600, ptEven, sbOne, 8}));
        // The literal is split so that "\xA1" and "1100" stay apart; a hex escape would otherwise
        // absorb the digits after it. The frame is 6 bytes.
        const auto frame = Bytes(
            "\x02\xA1"
            "1100");
        EXPECT_TRUE(port->WriteAll(frame.data(), frame.size(), In(Patience)));
        EXPECT_FALSE(fake.rts) << "RTS left raised after a write";
        // From here every write fails with EIO. RTS must still be dropped after the failure.
        Calls().Write = [](int, const void*, size_t) -> ssize_t { return errno = EIO, -1; };
        EXPECT_FALSE(port->WriteAll(frame.data(), frame.size(), In(Patience)));
        EXPECT_FALSE(fake.rts) << "RTS left raised after a failed write";
        port->Close();
        EXPECT_FALSE(fake.rts) << "RTS left raised after close";
        EXPECT_FALSE(fake.dtr);
        return fake.calls;
    }

    FakeDriver fake;
};

TEST_F(DirectionControlTest, DriverWithRs485ModeRaisesRtsItself) {
    fake.hasRs485 = true;
    // The mode is read, turned on and read back. Once it reads back enabled, no RTS calls are made
    // by hand, and the mode is turned off at close.
    const std::vector<std::string> expected{"drop DTR RTS", "get RS-485", "set RS-485 on", "get RS-485",
                                            "set RS-485 off"};
    EXPECT_EQ(RunConnection(), expected);
    EXPECT_EQ(fake.rs485.flags & SER_RS485_ENABLED, 0u) << "the driver's own mode is given back at close";
}

TEST_F(DirectionControlTest, WithoutRs485ModeRtsIsRaisedByHandAroundEachWrite) {
    // The get fails with ENOTTY, so RTS is raised and dropped around each of the two writes, the
    // failing one included, and dropped once more at close.
    const std::vector<std::string> expected{"drop DTR RTS", "get RS-485", "raise RTS", "drop RTS",
                                            "raise RTS",    "drop RTS",   "drop RTS"};
    EXPECT_EQ(RunConnection(), expected);
}

TEST_F(DirectionControlTest, ModeThatDoesNotReadBackEnabledMeansRtsByHand) {
    fake.hasRs485 = true;
    fake.rs485ReadsBackEnabled = false;
    // The set is accepted but reads back disabled, so the port raises RTS by hand, yet still turns
    // the mode off at close.
    const std::vector<std::string> expected{"drop DTR RTS", "get RS-485",    "set RS-485 on", "get RS-485",
                                            "raise RTS",    "drop RTS",      "raise RTS",     "drop RTS",
                                            "drop RTS",     "set RS-485 off"};
    EXPECT_EQ(RunConnection(), expected);
}

TEST_F(DirectionControlTest, DeviceWithoutModemLinesNeedsNoDirectionControl) {
    fake.hasModemLines = false;
    fake.rts = fake.dtr = false;
    // The first "drop DTR RTS" fails with ENOTTY and is not recorded. No "get RS-485" follows
    // either, so without modem lines no direction call is made at all.
    EXPECT_TRUE(RunConnection().empty());
}

TEST_F(PosixPortTest, WriteEndsWhenTheOutputQueueHasDrainedOrFailsAtTheDeadline) {
    static int queued = 0;
    // Fakes TIOCOUTQ: each query reports the count and lowers it by one, down to 0.
    Calls().Ioctl = [](int fd, unsigned long request, void* argument) -> int {
        if (request != TIOCOUTQ) return ::ioctl(fd, request, argument);
        *static_cast<int*>(argument) = queued > 0 ? queued-- : 0;
        return 0;
    };
    ASSERT_TRUE(port->Configure({57600, ptEven, sbOne, 8}));
    const auto frame = Bytes(
        "\x02\xA1"
        "1100");
    queued = 3;
    // Starting from 3, queries see 3, 2, 1 and 0. Returning true with queued at 0 shows WriteAll
    // kept asking until the queue read empty.
    EXPECT_TRUE(port->WriteAll(frame.data(), frame.size(), In(Patience)));
    EXPECT_EQ(queued, 0) << "returned before the queue drained";

    queued = 1 << 30;  // a line that never takes the bytes
    // The queue never drains, so with a 20 ms deadline WriteAll fails and LastFailure holds
    // ETIMEDOUT.
    EXPECT_FALSE(port->WriteAll(frame.data(), frame.size(), In(20ms)));
    EXPECT_EQ(port->LastFailure().Code, static_cast<std::uint32_t>(ETIMEDOUT));
}

TEST(PosixPortOpen, OnlyExistingTerminalsOpen) {
    const std::unique_ptr<TSerialPort> port = MakeSerialPort();
    // A missing path, the non-terminal /dev/null and an empty path all fail, and the port stays
    // closed.
    EXPECT_FALSE(port->Open("/nonexistent/ttyQVS0"));
    EXPECT_FALSE(port->Open("/dev/null"));
    EXPECT_FALSE(port->Open(""));
    EXPECT_FALSE(port->IsOpen());
}

TEST_F(PosixPortTest, ClosedOtherSideIsAReadError) {
    ASSERT_TRUE(port->Configure({57600, ptNone, sbOne, 8}));
    pty.CloseMaster();
    // The wait for a first byte ends too: a pseudo-terminal offers a read there, which then fails.
    const TInputWait wait = port->WaitForInput(In(Patience));
    // Either result is accepted here; the read below must fail in both cases.
    EXPECT_TRUE(wait == TInputWait::Error || wait == TInputWait::Ready) << int(wait);
    std::uint8_t buffer[16];
    EXPECT_EQ(port->ReadSome(buffer, sizeof buffer, In(Patience)), -1);
}

TEST_F(PosixPortTest, ReadGivesWhatArrivedOrNothingAtTheDeadline) {
    ASSERT_TRUE(port->Configure({57600, ptNone, sbOne, 8}));
    std::uint8_t buffer[16];
    // A 1 ms deadline with nothing arrived gives 0, not -1: an empty read is no failure.
    EXPECT_EQ(port->ReadSome(buffer, sizeof buffer, In(1ms)), 0);
    ASSERT_TRUE(pty.Send("abc"));
    ASSERT_EQ(port->ReadSome(buffer, sizeof buffer, In(1ms)), 3);
    EXPECT_EQ(std::string(buffer, buffer + 3), "abc");
}

TEST_F(PosixPortTest, WaitForInputEndsWhenBytesArriveOrAtTheDeadline) {
    ASSERT_TRUE(port->Configure({57600, ptNone, sbOne, 8}));
    // With nothing sent, the wait ends Quiet at its deadline.
    EXPECT_EQ(port->WaitForInput(In(1ms)), TInputWait::Quiet);
    ASSERT_TRUE(pty.Send("abc"));
    port->Wake();  // bytes that are there win over a wake-up, and the wait leaves them for the read
    EXPECT_EQ(port->WaitForInput(In(Patience)), TInputWait::Ready);
    std::uint8_t buffer[16];
    EXPECT_EQ(port->ReadSome(buffer, sizeof buffer, In(1ms)), 3);
}

TEST_F(PosixPortTest, WakeEndsTheWaitUnderWayOrTheNextOneOnce) {
    ASSERT_TRUE(port->Configure({57600, ptNone, sbOne, 8}));
    // From another thread, before or during the wait: a wait of the whole patience ends woken either way.
    std::thread waker([this] { port->Wake(); });
    EXPECT_EQ(port->WaitForInput(In(Patience)), TInputWait::Woken);
    waker.join();
    // The single wake-up has been spent, so this wait runs to its deadline.
    EXPECT_EQ(port->WaitForInput(In(1ms)), TInputWait::Quiet) << "one wake-up ends one wait";

    // A wake-up that no wait used is forgotten when the port is opened again.
    port->Wake();
    port->Close();
    ASSERT_TRUE(port->Open(pty.SlavePath()));
    EXPECT_EQ(port->WaitForInput(In(1ms)), TInputWait::Quiet);
}

TEST_F(PosixPortTest, DeviceReadErrorIsReported) {
    // Reading fails with EIO even though a byte is waiting, so ReadSome reports -1.
    Calls().Read = [](int, void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    ASSERT_TRUE(pty.Send("x"));
    std::uint8_t buffer[16];
    EXPECT_EQ(port->ReadSome(buffer, sizeof buffer, In(std::chrono::milliseconds(test::PatienceMs))), -1);
}

TEST_F(PosixPortTest, ShortWritesStillDeliverEveryByte) {
    // The fake ignores size and writes one byte, so each 6-byte frame takes six calls, and both
    // WriteAll and WriteWithin must loop to the end.
    Calls().Write = [](int fd, const void* data, size_t) { return ::write(fd, data, 1); };
    const auto frame = Bytes(
        "\x02\xA1"
        "1100");
    EXPECT_TRUE(
        port->WriteAll(frame.data(), frame.size(), In(std::chrono::milliseconds(test::PatienceMs))));
    EXPECT_EQ(pty.Receive(frame.size()), std::string(frame.begin(), frame.end()));
    // WriteWithin takes a span instead of a deadline and must deliver the same bytes.
    EXPECT_TRUE(port->WriteWithin(frame.data(), frame.size(), std::chrono::milliseconds(test::PatienceMs)));
    EXPECT_EQ(pty.Receive(frame.size()), std::string(frame.begin(), frame.end()));
}

TEST_F(PosixPortTest, WriteFailsOnDeviceErrorOrWhenNothingGoesOutByTheDeadline) {
    const auto frame = Bytes(
        "\x02\xA1"
        "1100");
    Calls().Write = [](int, const void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    EXPECT_FALSE(
        port->WriteAll(frame.data(), frame.size(), In(std::chrono::milliseconds(test::PatienceMs))));
    Calls().Write = [](int, const void*, size_t) -> ssize_t {
        errno = EAGAIN;
        return -1;
    };
    // EAGAIN on every call means nothing ever goes out, so the write fails once 20 ms have passed.
    EXPECT_FALSE(port->WriteAll(frame.data(), frame.size(), In(20ms)));
    // The limit counts from the write's start even though the clock is read only once it waits.
    EXPECT_FALSE(port->WriteWithin(frame.data(), frame.size(), 20ms));
    EXPECT_EQ(port->LastFailure().Code, static_cast<std::uint32_t>(ETIMEDOUT));
}

// The first read of a request takes what the wait for input saw, without waiting itself.
TEST_F(PosixPortTest, ReadWaitingGivesWhatHasArrivedAtOnce) {
    ASSERT_TRUE(port->Configure({57600, ptNone, sbOne, 8}));
    std::uint8_t buffer[16];
    // Nothing has arrived, so it returns 0 at once, without waiting.
    EXPECT_EQ(port->ReadWaiting(buffer, sizeof buffer), 0);
    ASSERT_TRUE(pty.Send("abc"));
    ASSERT_EQ(port->WaitForInput(In(Patience)), TInputWait::Ready);
    ASSERT_EQ(port->ReadWaiting(buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, buffer + 3), "abc");
    // Once all three bytes are taken, the next call gives 0 again.
    EXPECT_EQ(port->ReadWaiting(buffer, sizeof buffer), 0);

    Calls().Read = [](int, void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    // A device error gives -1 and leaves its errno in LastFailure.
    EXPECT_EQ(port->ReadWaiting(buffer, sizeof buffer), -1);
    EXPECT_EQ(port->LastFailure().Code, static_cast<std::uint32_t>(EIO));
}

TEST_F(PosixPortTest, PurgeDiscardsWhatWasReceivedAndNotRead) {
    ASSERT_TRUE(port->Configure({57600, ptNone, sbOne, 8}));
    ASSERT_TRUE(pty.Send("stale"));
    // Purge discards bytes that were received but not read, so the read that follows finds none.
    EXPECT_TRUE(port->Purge());
    std::uint8_t buffer[16];
    EXPECT_EQ(port->ReadSome(buffer, sizeof buffer, In(1ms)), 0);
}

TEST(PosixPortClosed, OperationsOnAClosedPortFail) {
    // A port that was never opened: every operation fails, and Wake and Close do nothing harmful.
    const std::unique_ptr<TSerialPort> port = MakeSerialPort();
    std::uint8_t buffer[4] = {};
    EXPECT_FALSE(port->Configure({57600, ptEven, sbOne, 8}));
    EXPECT_EQ(port->ReadSome(buffer, sizeof buffer, In(1ms)), -1);
    EXPECT_EQ(port->WaitForInput(In(1ms)), TInputWait::Error);
    port->Wake();  // harmless too
    EXPECT_FALSE(port->WriteAll(buffer, sizeof buffer, In(1ms)));
    EXPECT_FALSE(port->Purge());
    port->Close();  // harmless
}

}  // namespace
}  // namespace qvs
