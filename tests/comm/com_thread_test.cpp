#include "comm/com_thread.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/frame.h"
#include "device/device_memory.h"
#include "settings/settings_records.h"
#include "support/pty_pair.h"
#include "device/module.h"

namespace qvs {
namespace {

using namespace std::chrono_literals;

// The line settings and modules a run would hand the line; the tests set them as a session does.
TCommSetup CommSetup;
TModuleTable Modules;
void ModulesChanged() { Modules.Changed(); }
using States = std::vector<TComState>;

// Only guards against a hang; no test depends on how fast anything happens.
constexpr auto Patience = 20s;
// Short sleeps keep the 20-pause retry cycle quick; the order of states does not depend on them.
constexpr TComPacing FastPacing{.IdleMs = 5, .RetryWaitMs = 2, .OpenMs = 1};

// Collects the reports as the thread delivers them; the handler also notes whether the thread's
// state could change while a report was being handled.
class ReportLog {
public:
    void Attach(const TComThread& thread) { thread_ = &thread; }

    void Add(const TComReport& report) {
        std::lock_guard lock(mutex_);
        reports_.push_back(report);
        if (thread_ != nullptr && thread_->GetState() != report.State) {
            stateMovedDuringReport_ = true;
        }
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        if (!sigismember(&mask, SIGTERM) || !sigismember(&mask, SIGINT)) {
            stopSignalsReachThread_ = true;
        }
        changed_.notify_all();
    }

    bool WaitUntil(const std::function<bool(const States&)>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, Patience, [&] { return done(StatesLocked()); });
    }

    bool WaitForState(TComState state, std::size_t count = 1) {
        return WaitUntil(
            [&](const States& s) { return std::size_t(std::count(s.begin(), s.end(), state)) >= count; });
    }

    States StateList() {
        std::lock_guard lock(mutex_);
        return StatesLocked();
    }

    std::vector<TComReport> Reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }

    bool StateMovedDuringReport() {
        std::lock_guard lock(mutex_);
        return stateMovedDuringReport_;
    }

    bool StopSignalsReachThread() {
        std::lock_guard lock(mutex_);
        return stopSignalsReachThread_;
    }

private:
    States StatesLocked() const {
        States states;
        for (const auto& r : reports_) states.push_back(r.State);
        return states;
    }

    const TComThread* thread_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TComReport> reports_;
    bool stateMovedDuringReport_ = false;
    bool stopSignalsReachThread_ = false;
};

// The master's end of a pseudo-terminal pair; the simulator opens the other end by its path.
class MasterLine {
public:
    MasterLine() { pty_.CloseSlave(); }

    bool Ok() const { return pty_.Ok(); }
    const std::string& SlavePath() const { return pty_.SlavePath(); }
    void Close() { pty_.CloseMaster(); }

    bool Write(const std::string& bytes) {
        return write(pty_.Master(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Reads until the answer's end character, or gives what came when the patience runs out.
    std::string ReadAnswer() {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        while (text.find(ETX) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{pty_.Master(), POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t n = read(pty_.Master(), buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    test::PtyPair pty_;
};

TFrameSettings FrameSettings() { return TFrameSettings{}; }

std::string RequestFrame(std::vector<std::uint8_t> bytes) {
    std::uint8_t check = 0;
    for (auto b : bytes) check ^= b;
    bytes.push_back(check);
    std::string text(1, SOH);
    text += static_cast<char>(ModuleAddressByte(FrameSettings()));
    for (auto b : bytes) text += EncodeByte(b);
    text += EOT;
    return text;
}

std::string AnswerFrame(const std::vector<std::uint8_t>& bytes) {
    TCommPacket packet;
    std::copy(bytes.begin(), bytes.end(), packet.Data.begin());
    packet.Len = static_cast<std::uint16_t>(bytes.size());
    return BuildFrame(packet, FrameSettings());
}

// How often states holds run as one unbroken stretch.
long CountRun(const States& states, const States& run) {
    long count = 0;
    for (auto it = states.begin();
         (it = std::search(it, states.end(), run.begin(), run.end())) != states.end(); ++it) {
        ++count;
    }
    return count;
}

bool HasRun(const States& states, const States& run) { return CountRun(states, run) > 0; }

// After a fault: twenty pauses each followed by a fault (the first closes the port), then the next attempt.
States FaultCycle() {
    States cycle{csFault};
    for (int pause = 0; pause < 20; ++pause) {
        cycle.push_back(csRetryWait);
        cycle.push_back(csFault);
    }
    cycle.push_back(csRetryWait);
    cycle.push_back(csOpen);
    return cycle;
}

bool OpenedTwice(const States& states) { return CountRun(states, {csOpen, csReceive}) >= 2; }

class ComThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        const TFrameSettings frame = FrameSettings();
        CommSetup.Connected = false;
        CommSetup.TypeCom = 0;
        CommSetup.Address = frame.Address;
        Modules[0].Address = frame.Address;
        ModulesChanged();
        CommSetup.MAddress = frame.MAddress;
        CommSetup.EnableRedirect = false;
        CommSetup.TimeOut = 20;
        CommSetup.RepeatWait = 0;
        CommSetup.WaitBeforeReceive = 0;
        CommSetup.WaitBeforeSend = 0;
        UsePort("/nonexistent/qvs-port");
        log_.Attach(thread_);
    }

    void TearDown() override {
        thread_.Terminate();
        EXPECT_TRUE(thread_.WaitFor(Patience));
    }

    static void UsePort(const std::string& path) {
        CommSetup.SetLineSettings(TLineSettings{path, "57600", "N", "8", "1"});
    }

    // Settings are written before the thread starts, which orders them before its first read.
    void StartThread() {
        ASSERT_TRUE(thread_.Start([this](const TComReport& r) { log_.Add(r); }));
        ASSERT_TRUE(log_.WaitForState(csIdle));
    }

    void ConnectTo(const MasterLine& line) {
        ASSERT_TRUE(line.Ok());
        UsePort(line.SlavePath());
        ASSERT_NO_FATAL_FAILURE(StartThread());
        thread_.RequestConnect();
        ASSERT_TRUE(log_.WaitForState(csReceive));
    }

    ReportLog log_;
    TComThread thread_{Modules, CommSetup, FastPacing};
};

TEST_F(ComThreadTest, AnnouncesIdleFirstAndOpenWhenItEnds) {
    ASSERT_NO_FATAL_FAILURE(StartThread());
    EXPECT_EQ(thread_.GetState(), csIdle);
    thread_.Terminate();
    ASSERT_TRUE(thread_.WaitFor(Patience));
    EXPECT_EQ(log_.StateList(), (States{csIdle, csOpen}));
    EXPECT_FALSE(CommSetup.Connected);
    EXPECT_FALSE(log_.StopSignalsReachThread()) << "SIGINT and SIGTERM belong to the main thread";
}

TEST_F(ComThreadTest, RetriesEveryTwentyPausesUntilThePortAppears) {
    MasterLine line;
    ASSERT_TRUE(line.Ok());
    char dirTemplate[] = "/tmp/qvs-comthread-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::filesystem::path dir = dirTemplate;
    const std::filesystem::path link = dir / "port";
    UsePort(link.string());

    ASSERT_NO_FATAL_FAILURE(StartThread());
    thread_.RequestConnect();
    ASSERT_TRUE(log_.WaitForState(csOpen, 2));  // two open attempts failed
    EXPECT_FALSE(CommSetup.Connected);
    std::filesystem::create_symlink(line.SlavePath(), link);
    ASSERT_TRUE(log_.WaitForState(csReceive));
    EXPECT_TRUE(CommSetup.Connected);

    // Connect: one pause, then the first attempt; then a full cycle for each failed attempt.
    States expected{csIdle, csRetryWait, csFault, csRetryWait, csOpen};
    const States states = log_.StateList();
    for (long i = 1; i < std::count(states.begin(), states.end(), csOpen); ++i) {
        const States cycle = FaultCycle();
        expected.insert(expected.end(), cycle.begin(), cycle.end());
    }
    expected.push_back(csReceive);
    ASSERT_GE(states.size(), expected.size());
    EXPECT_EQ(States(states.begin(), states.begin() + long(expected.size())), expected);

    // Only the report right after the successful open says so.
    const auto reports = log_.Reports();
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].PortOpened, i + 1 == expected.size()) << "report " << i;
    }
    std::filesystem::remove_all(dir);
}

TEST_F(ComThreadTest, AnswersARequestOverTheLine) {
    Modules[0].DevMem[5] = 0x1234;
    MasterLine line;
    ASSERT_NO_FATAL_FAILURE(ConnectTo(line));

    ASSERT_TRUE(line.Write(RequestFrame({0x51, 5})));
    EXPECT_EQ(line.ReadAnswer(), AnswerFrame({0x51, 5, 0x12, 0x34}));
    ASSERT_TRUE(log_.WaitUntil([](const States& s) {
        return HasRun(s, {csAnswer, csSend, csSent, csReceive});
    }));
    EXPECT_TRUE(HasRun(log_.StateList(), {csReceive, csAnswer, csSend, csSent, csReceive}));
}

TEST_F(ComThreadTest, ReportsRunWhileTheThreadWaitsForThem) {
    MasterLine line;
    ASSERT_NO_FATAL_FAILURE(ConnectTo(line));
    ASSERT_TRUE(line.Write(RequestFrame({0x00, 0})));
    line.ReadAnswer();
    ASSERT_TRUE(log_.WaitForState(csSent));
    thread_.RequestDisconnect();
    ASSERT_TRUE(log_.WaitForState(csIdle, 2));
    thread_.Terminate();
    ASSERT_TRUE(thread_.WaitFor(Patience));

    EXPECT_FALSE(log_.StateMovedDuringReport());
    const States states = log_.StateList();
    for (std::size_t i = 1; i < states.size(); ++i) {
        EXPECT_NE(states[i], states[i - 1]) << "a state is reported only when it changes, at " << i;
    }
    EXPECT_EQ(states.back(), csOpen);
}

TEST_F(ComThreadTest, NothingArrivingOnlyStartsTheNextReceive) {
    MasterLine line;
    ASSERT_NO_FATAL_FAILURE(ConnectTo(line));
    ASSERT_TRUE(log_.WaitForState(csRxError, 3));
    const States states = log_.StateList();
    const auto first = std::find(states.begin(), states.end(), csReceive);
    for (auto it = first; it != states.end(); ++it) {
        EXPECT_TRUE(*it == csReceive || *it == csRxError) << "state " << *it;
    }
    EXPECT_TRUE(CommSetup.Connected);
}

bool PortIsFree(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return locked;
}

// The states reported after the first receive began.
States AfterFirstReceive(const States& states) {
    auto it = std::find(states.begin(), states.end(), csReceive);
    return it == states.end() ? States{} : States(it + 1, states.end());
}

bool StartsWith(const States& states, const States& head) {
    return states.size() >= head.size() && std::equal(head.begin(), head.end(), states.begin());
}

// A silent line with a read timeout of a minute: each request must end the wait for a first byte at
// once, or the thread would not act on it within the patience.
TEST_F(ComThreadTest, RequestsCutAReceiveOnASilentLineShort) {
    const struct {
        const char* name;
        void (TComThread::*request)();
        States cut;    // the read was waiting: it ends empty first
        States early;  // the request came before the read began
    } rows[] = {
        {"disconnect_closes_the_port", &TComThread::RequestDisconnect, {csRxError, csIdle}, {csIdle}},
        {"reconnect_runs_a_fault_cycle",
         &TComThread::RequestReconnect,
         {csRxError, csReceive, csFault},
         {csFault}},
        {"connect_closes_and_reopens",
         &TComThread::RequestConnect,
         {csRxError, csRetryWait, csFault},
         {csRetryWait, csFault}},
        {"terminate_ends_the_thread", &TComThread::Terminate, {csRxError, csOpen}, {csOpen}},
    };
    CommSetup.TimeOut = 60000;
    MasterLine line;
    ASSERT_TRUE(line.Ok());
    UsePort(line.SlavePath());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ReportLog log;
        TComThread thread{Modules, CommSetup, FastPacing};
        ASSERT_TRUE(thread.Start([&log](const TComReport& r) { log.Add(r); }));
        ASSERT_TRUE(log.WaitForState(csIdle));
        thread.RequestConnect();
        ASSERT_TRUE(log.WaitForState(csReceive));
        std::this_thread::sleep_for(50ms);  // most often the read is waiting by now; either way it must end
        (thread.*row.request)();
        const auto actedOn = [&](const States& s) {
            return StartsWith(AfterFirstReceive(s), row.cut) || StartsWith(AfterFirstReceive(s), row.early);
        };
        EXPECT_TRUE(log.WaitUntil(actedOn));
        if (row.request == &TComThread::RequestDisconnect) {
            EXPECT_FALSE(CommSetup.Connected);
            EXPECT_TRUE(PortIsFree(line.SlavePath()));
        }
        thread.Terminate();
        ASSERT_TRUE(thread.WaitFor(Patience));
        const States states = log.StateList();
        EXPECT_TRUE(StartsWith(states, {csIdle, csRetryWait, csFault, csRetryWait, csOpen, csReceive}));
        EXPECT_EQ(states.back(), csOpen);
    }
}

TEST_F(ComThreadTest, ReadErrorIsAFaultAndClosesThePort) {
    MasterLine line;
    ASSERT_NO_FATAL_FAILURE(ConnectTo(line));
    line.Close();  // the other side goes away, as when an adapter is pulled out
    // The fault ends the receive; the first pause closes the port before the next fault is reported.
    ASSERT_TRUE(log_.WaitUntil([](const States& s) {
        return HasRun(s, {csReceive, csFault, csRetryWait, csFault});
    }));
    EXPECT_FALSE(CommSetup.Connected);
}

TEST_F(ComThreadTest, ReconnectRequestRunsOneFaultCycleAndReopens) {
    MasterLine line;
    ASSERT_NO_FATAL_FAILURE(ConnectTo(line));
    thread_.RequestReconnect();
    ASSERT_TRUE(log_.WaitUntil(OpenedTwice));
    States run{csReceive};
    const States cycle = FaultCycle();
    run.insert(run.end(), cycle.begin(), cycle.end());
    run.push_back(csReceive);
    EXPECT_TRUE(HasRun(log_.StateList(), run));
    EXPECT_TRUE(CommSetup.Connected);
}

TEST_F(ComThreadTest, TerminateCutsARetryPauseShort) {
    ReportLog log;
    TComThread slow{Modules, CommSetup, TComPacing{.IdleMs = 5, .RetryWaitMs = 3'600'000, .OpenMs = 1}};
    log.Attach(slow);
    ASSERT_TRUE(slow.Start([&log](const TComReport& r) { log.Add(r); }));
    ASSERT_TRUE(log.WaitForState(csIdle));
    slow.RequestConnect();
    ASSERT_TRUE(log.WaitForState(csRetryWait));
    std::this_thread::sleep_for(50ms);  // most often the pause has begun by now; either way it must end
    slow.Terminate();
    ASSERT_TRUE(slow.WaitFor(Patience));
    // csFault when the pause was under way, none when the terminate came before it began.
    const States states = log.StateList();
    EXPECT_TRUE(states == (States{csIdle, csRetryWait, csFault, csOpen}) ||
                states == (States{csIdle, csRetryWait, csOpen}));
}

// A run that starts connected opens the port without the pause; a failed first attempt retries as usual.
TEST_F(ComThreadTest, ConnectAtOnceOpensWithoutThePause) {
    MasterLine line;
    ASSERT_TRUE(line.Ok());
    UsePort(line.SlavePath());
    ASSERT_NO_FATAL_FAILURE(StartThread());
    thread_.RequestConnectAtOnce();
    ASSERT_TRUE(log_.WaitForState(csReceive));
    EXPECT_EQ(log_.StateList(), (States{csIdle, csOpen, csReceive}));
    EXPECT_TRUE(CommSetup.Connected);
}

TEST_F(ComThreadTest, ConnectAtOnceToAMissingPortRetriesAsUsual) {
    ASSERT_NO_FATAL_FAILURE(StartThread());
    thread_.RequestConnectAtOnce();
    ASSERT_TRUE(log_.WaitForState(csOpen, 2));
    States expected{csIdle, csOpen};
    const States cycle = FaultCycle();
    expected.insert(expected.end(), cycle.begin(), cycle.end());
    const States states = log_.StateList();
    ASSERT_GE(states.size(), expected.size());
    EXPECT_EQ(States(states.begin(), states.begin() + long(expected.size())), expected);
}

TEST_F(ComThreadTest, ConnectWhileConnectedReopensAfterOnePause) {
    MasterLine line;
    ASSERT_NO_FATAL_FAILURE(ConnectTo(line));
    thread_.RequestConnect();
    ASSERT_TRUE(log_.WaitUntil(OpenedTwice));
    const States states = log_.StateList();
    EXPECT_TRUE(HasRun(states, {csRetryWait, csFault, csRetryWait, csOpen, csReceive}))
        << "the pause closes the port, then it opens again";
    EXPECT_EQ(std::count(states.begin(), states.end(), csOpen), 2);
    EXPECT_TRUE(CommSetup.Connected);
}

}  // namespace
}  // namespace qvs
