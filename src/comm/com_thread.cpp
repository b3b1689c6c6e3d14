#include "comm/com_thread.h"

#include <ctime>
#include <utility>

#include "comm/frame.h"
#include "comm/thread_start.h"
#include "device/command_engine.h"
#include "settings/settings_records.h"

namespace qvs {

namespace {

// Retry passes before an open attempt: 20 pauses make about 3 s between attempts.
constexpr std::uint8_t RetryPasses = 20;
// Read and write lengths, in characters, when the timeouts follow the line speed.
constexpr std::uint16_t SpeedReadChars = 20;
constexpr std::uint16_t SpeedWriteChars = 90;

}  // namespace

std::int32_t MsOfDay() {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1000);
    // The local time of day moves on in whole seconds; converting it costs more than the rest of an
    // answer, and a poll asks several times, so each thread converts once a second.
    thread_local std::time_t convertedSecond = -1;
    thread_local std::int32_t secondStartMs = 0;
    if (seconds != convertedSecond) {
        std::tm local{};
        secondStartMs = LocalTime(seconds, local)
                            ? ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000
                            : static_cast<std::int32_t>(sinceEpoch % 86400000 - sinceEpoch % 1000);
        convertedSecond = seconds;
    }
    return secondStartMs + static_cast<std::int32_t>(sinceEpoch % 1000);
}

TComThread::TComThread(TModuleTable& modules, TCommSetup& setup, TComPacing pacing)
    : FModules(modules),
      FSetup(setup),
      FLine(modules, setup),
      FPacing(pacing),
      FLinePause([this](std::uint32_t ms) { return Pause(ms); }) {}

TComThread::~TComThread() {
    Terminate();
    if (FThread.joinable()) {
        FThread.join();
    }
}

bool TComThread::Start(TComReportHandler report, std::uint32_t unreported) {
    if (FThread.joinable()) {
        {
            std::lock_guard lock(FSignalMutex);
            if (!FFinished) {
                return false;
            }
        }
        FThread.join();
    }
    FReport = std::move(report);
    FUnreported = unreported;
    FQuietExchange = RunsOn(csAnswer) && RunsOn(csSend) && RunsOn(csSent) && RunsOn(csRxError);
    {
        std::lock_guard lock(FSignalMutex);
        FTerminated = false;
        FFinished = false;
    }
    if (!StartThread(
            FThread, [this] { Execute(); }, "qvs-com")) {
        std::lock_guard lock(FSignalMutex);
        FFinished = true;
        return false;
    }
    return true;
}

void TComThread::RequestConnect() {
    FConnectReq = true;
    Signal();
}

void TComThread::RequestConnectAtOnce() {
    FConnectAtOnce = true;
    RequestConnect();
}

void TComThread::RequestDisconnect() {
    FDisconnectReq = true;
    Signal();
}

// Ends a pause or a wait of the thread, so a request is acted on at once.
void TComThread::Signal() {
    { std::lock_guard lock(FSignalMutex); }
    FSignal.notify_all();
    FLine.InterruptReceive();
}

void TComThread::RequestReconnect() {
    {
        std::lock_guard lock(FSignalMutex);
        FReconnectReq = true;
    }
    FSignal.notify_all();
    FLine.InterruptReceive();
}

void TComThread::Terminate() {
    {
        std::lock_guard lock(FSignalMutex);
        FTerminated = true;
    }
    FSignal.notify_all();
    FLine.InterruptReceive();
}

bool TComThread::WaitFor(std::chrono::milliseconds timeout) {
    if (!FThread.joinable()) {
        return true;
    }
    {
        std::unique_lock lock(FSignalMutex);
        if (!FSignal.wait_for(lock, timeout, [this] { return FFinished; })) {
            return false;
        }
    }
    FThread.join();
    return true;
}

void TComThread::Sleep(int ms) {
    std::unique_lock lock(FSignalMutex);
    FSignal.wait_for(lock, std::chrono::milliseconds(ms),
                     [this] { return FTerminated.load() || FDisconnectReq.load() || FConnectReq.load(); });
}

bool TComThread::Pause(std::uint32_t ms) {
    std::unique_lock lock(FSignalMutex);
    return !FSignal.wait_for(lock, std::chrono::milliseconds(ms),
                             [this] { return FTerminated.load() || FDisconnectReq || FReconnectReq; });
}

bool TComThread::SetDelayN() {
    if (!FDelaysShown) return false;
    FCycleEnd = MsOfDay();
    FDelayN = static_cast<std::uint16_t>(FCycleEnd - FStartTime);
    return true;
}

void TComThread::SetStartTime() {
    if (!FDelaysShown) return;
    FStartTime = FCycleEndFresh ? FCycleEnd : MsOfDay();
}

void TComThread::SetDelayR() {
    if (!FDelaysShown) return;
    FDelayR = static_cast<std::uint16_t>((MsOfDay() - FStartTime) % 65535);
}

void TComThread::Announce(TComState state) {
    FAnnounced = state;
    // Most exchanges announce states nobody asked for: they cost one test then.
    if (!FFaultNoted && !FPortOpened && state != csFault && (FUnreported & (1u << state)) != 0) {
        return;
    }
    Report(state);
}

void TComThread::Report(TComState state) {
    TComReport report{state, FDelayN, FDelayR, FPortOpened, {}};
    if (FFaultNoted) {
        if (state == csFault) report.Fault = std::move(FFault);
        FFault = {};
        FFaultNoted = false;
    }
    FPortOpened = false;
    if (!FReport) {
        return;
    }
    if (!report.PortOpened && state != csFault && (FUnreported & (1u << state)) != 0) {
        return;
    }
    try {
        FReport(report);
    } catch (...) {
        // A failing report must not end the thread: the connection goes on without it.
    }
}

void TComThread::NoteFault() {
    FFault = FLine.LastLineFault();
    FFaultNoted = true;
}

void TComThread::Execute() {
    FState = csIdle;
    FAnnounced = csOpen;
    FDisconnectReq = false;
    FConnectReq = false;
    FConnectAtOnce = false;
    FRetryCount = 0;
    FPortOpened = false;

    while (!FTerminated.load()) {
        try {
            if (FDisconnectReq) {
                FDisconnectReq = false;
                if (FSetup.Connected) {
                    FSetup.Connected = FLine.CloseConnection();
                }
                FState = csIdle;
            } else if (FConnectReq) {
                FConnectReq = false;
                FStartTime = MsOfDay();
                if (FConnectAtOnce) {
                    FConnectAtOnce = false;
                    // As the pause would: a port still open is closed before it is opened again.
                    if (FSetup.Connected) FSetup.Connected = FLine.CloseConnection();
                    FRetryCount = 0;
                    FState = csOpen;
                } else {
                    FRetryCount = RetryPasses - 1;
                    FState = csRetryWait;
                }
            } else {
                RunStep();
            }
        } catch (...) {
            FState = csRetryWait;
        }
        if (GetState() != FAnnounced || FPortOpened) {
            Announce(GetState());
        }
    }

    FSetup.Connected = FLine.CloseConnection();
    FState = csOpen;
    Announce(csOpen);
    {
        std::lock_guard lock(FSignalMutex);
        FFinished = true;
    }
    FSignal.notify_all();
}

void TComThread::RunStep() {
    if (FQuietExchange && GetState() == csReceive) {
        RunExchange();
        return;
    }
    do {
        RunOneStep();
    } while (RunsOn(GetState()));
}

// The steps of RunOneStep from a receive to the end of its cycle, without going back to the switch for
// each: nobody hears of the states between them. The steps are built into it rather than called, as
// RunOneStep calls them.
[[gnu::flatten]] void TComThread::RunExchange() {
    FCycleEndFresh = std::exchange(FCycleEndNext, false);
    StepReceive();
    if (GetState() == csAnswer) StepAnswer();
    if (GetState() == csSend) StepSend();
    if (GetState() == csSent || GetState() == csRxError) EndCycle();
}

// The states inside one exchange that nobody hears of: the exchange runs on through them without
// going round the thread's loop. Requests are looked at again once the exchange is done.
bool TComThread::RunsOn(TComState state) const {
    constexpr std::uint32_t inside = 1u << csAnswer | 1u << csSend | 1u << csSent | 1u << csRxError;
    return ((inside & FUnreported) & (1u << state)) != 0;
}

void TComThread::RunOneStep() {
    // Only the step right after a cycle's end may take that end for the start of its receive.
    FCycleEndFresh = std::exchange(FCycleEndNext, false);
    switch (GetState()) {
        case csRetryWait:
            StepRetryWait();
            break;
        case csIdle:
            Sleep(FPacing.IdleMs);
            break;
        case csOpen:
            StepOpen();
            break;
        case csReceive:
            StepReceive();
            break;
        case csAnswer:
            StepAnswer();
            break;
        case csSend:
            StepSend();
            break;
        case csRxError:
        case csSent:
            EndCycle();
            break;
        case csFault:
            SetDelayN();
            FState = csRetryWait;
            break;
    }
}

void TComThread::StepAnswer() {
    TFaultInjection& faults = FLine.Faults();
    // Without fault rules, and with nothing left of a rule from before, there is nothing to choose or
    // to forget: the rules are not asked.
    const bool faultsIdle = !FLine.FaultRules().Enabled() && !faults.FaultPending() && !faults.LastFaultMark();
    FState = ((!faultsIdle && faults.FaultReplacesAnswer(FRequest, FLine.ModuleAddress(FModule), FAnswer)) ||
              AnswerRequest(FModules[FModule], FRequest, FAnswer))
                 ? csSend
                 : csReceive;
}

void TComThread::StepSend() {
    if (FLine.SendPacket(FAnswer, FModule, FLinePause, FAnswerFrame) == ceWrite) {
        NoteFault();
        FState = csFault;
    } else {
        FState = csSent;
    }
}

void TComThread::EndCycle() {
    FCycleEndNext = SetDelayN();
    FState = csReceive;
}

void TComThread::StepRetryWait() {
    if (FRetryCount < RetryPasses) {
        ++FRetryCount;
        if (FSetup.Connected) {
            FSetup.Connected = FLine.CloseConnection();
        }
        Sleep(FPacing.RetryWaitMs);
        FState = csFault;
    } else {
        FRetryCount = 0;
        SetDelayN();
        FState = csOpen;
    }
}

void TComThread::StepOpen() {
    Sleep(FPacing.OpenMs);
    if (FTerminated.load()) {
        return;  // no point opening a port that is closed again at once
    }
    FSetup.Connected = FLine.OpenConnection();
    FStartTime = MsOfDay();
    if (FSetup.Connected && FLine.ConfigureConnection()) {
        FPortOpened = true;
        FApplyTimeouts = true;
        FState = csReceive;
    } else {
        NoteFault();
        FState = csFault;
    }
}

void TComThread::StepReceive() {
    if (FReconnectReq) {
        FReconnectReq = false;
        FState = csFault;
        return;
    }
    SetStartTime();
    if (FApplyTimeouts) {
        // Cleared before applying, so a request that arrives meanwhile is applied at the next receive.
        FApplyTimeouts = false;
        if (FSetup.TimeOut != 0) {
            FLine.ConfigureTimeouts(0, 0);
        } else {
            FLine.ConfigureTimeouts(SpeedReadChars, SpeedWriteChars);
        }
    }
    const int result = FLine.ReceivePacket(FRequest, FModule);
    SetDelayR();
    if (result == ceOK) {
        FState = csAnswer;
    } else if (result == ceRead) {
        NoteFault();
        FState = csFault;
    } else {
        FState = csRxError;
    }
}

}  // namespace qvs
