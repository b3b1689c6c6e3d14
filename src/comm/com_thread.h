#pragma once

// The communication thread: supervises the serial connection and runs the exchange with the master
// (receive a request, answer it, send the answer), reopening the port about every 3 s after a fault
// until it is told to disconnect. The main thread talks to it only through request flags and reads
// its state and delays; the thread reports every change of state through a callback.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "comm/connection.h"
#include "comm/line_fault.h"
#include "common/relaxed.h"
#include "device/module.h"
#include "device/packet.h"

namespace qvs {

enum TComState : std::int32_t {
    csRetryWait = 0,  // pause before the next attempt to open the port
    csIdle = 1,       // disconnected
    csOpen = 2,       // open and configure the port; also announced when the thread ends
    csReceive = 3,    // wait for one request
    csAnswer = 4,     // a request was received; run the command engine
    csSend = 5,       // send the answer
    csRxError = 6,    // what was received was not a valid request for this module
    csSent = 7,       // the answer was sent
    csFault = 8,      // connection fault
};

// One state report. The delays are those the thread holds while the report is handled.
struct TComReport {
    TComState State = csOpen;
    std::uint16_t DelayN = 0;
    std::uint16_t DelayR = 0;
    // The port has just been opened and configured. With the RF module type configured the main
    // thread then switches the RF counter timer on: the type and the timer belong to the main thread.
    bool PortOpened = false;
    // With csFault right after a failed open, configure, read or write: why it failed.
    TLineFault Fault;
};

// Runs on the communication thread, which waits until it returns, so it must not block: the application
// posts the report (it carries the delays by value) to its event loop and returns; once the loop has
// stopped it drops the report.
using TComReportHandler = std::function<void(const TComReport&)>;

// How long each state sleeps, in ms. Tests shorten them; the program uses the defaults.
struct TComPacing {
    int IdleMs = 100;
    int RetryWaitMs = 150;
    int OpenMs = 10;
};

// A line's communication thread, with the connection it owns. The application ends it with Terminate
// and a bounded WaitFor before leaving main; when that wait fails it leaves without running destructors
// (std::_Exit), since this one would join. Its F fields are listed in docs/glossary.md.
class TComThread {
public:
    // The modules answer from modules on the line that setup describes; both must outlive the thread.
    TComThread(TModuleTable& modules, TCommSetup& setup, TComPacing pacing = {});
    // Signals terminate and joins: blocks for the step under way and the last report.
    ~TComThread();
    TComThread(const TComThread&) = delete;
    TComThread& operator=(const TComThread&) = delete;

    // Starts the thread with its report handler. False when it is already running. The states in
    // unreported (a mask of 1 << state) are not reported unless they come with a fault or an opened
    // port: a handler that would drop them costs the line nothing then.
    bool Start(TComReportHandler report, std::uint32_t unreported = 0);

    // Each sets a flag and returns; a request repeated before it is handled is handled once. All but
    // RequestTimeouts also cut short a receive that waits on an idle line, so they take effect at once.
    void RequestConnect();
    // A connect that opens the port without the first pause (a run that starts connected and is waited
    // for by whoever started it); anything after the first attempt goes as after RequestConnect.
    void RequestConnectAtOnce();
    void RequestDisconnect();
    void RequestReconnect();
    void RequestTimeouts() { FApplyTimeouts = true; }

    TComState GetState() const { return static_cast<TComState>(FState.load()); }
    // Receive time of the last request and time of the last whole cycle, in ms.
    std::uint16_t DelayR() const { return FDelayR; }
    std::uint16_t DelayN() const { return FDelayN; }
    // Millisecond of the day of the last connect request, open attempt or start of a receive.
    std::int32_t StartTime() const { return FStartTime; }
    // From any thread: with false the delays and the start of a receive are no longer timed (three
    // clock reads an exchange); they keep their last values. For front ends that show no cycle time.
    void SetDelaysShown(bool shown) { FDelaysShown = shown; }

    // Asks the thread to finish and returns at once. The thread cuts its own pauses and a receive on an
    // idle line short, finishes a request being received or sent, closes the port, announces csOpen and
    // ends.
    void Terminate();
    bool TerminateRequested() const { return FTerminated.load(); }
    // Waits at most timeout for the thread to end. True when it has ended (or never ran); then it is
    // joined. On false the caller must not destroy this object while the process goes on.
    bool WaitFor(std::chrono::milliseconds timeout);

    // The line's connection: set its port for the run, trace hook and fault rules before Start; the
    // thread alone uses it once it runs.
    TConnection& Line() { return FLine; }

private:
    void Execute();
    // One step of the state machine, or a whole exchange where nobody hears of the states inside it.
    void RunStep();
    void RunOneStep();
    bool RunsOn(TComState state) const;
    void StepRetryWait();
    void StepOpen();
    void StepReceive();
    void StepAnswer();
    void StepSend();
    void EndCycle();
    void RunExchange();
    void Announce(TComState state);
    [[gnu::noinline]] void Report(TComState state);
    // Sets FStartTime for a receive; reuses the time the last cycle ended at when that was just now.
    void SetStartTime();
    void Sleep(int ms);
    void Signal();
    void NoteFault();
    // Waits ms unless a disconnect, reconnect or terminate comes first; false when one did.
    bool Pause(std::uint32_t ms);
    // False when the delays are not shown: nothing was timed.
    bool SetDelayN();
    void SetDelayR();

    TModuleTable& FModules;
    TCommSetup& FSetup;
    TConnection FLine;
    const TComPacing FPacing;
    TComReportHandler FReport;
    std::uint32_t FUnreported = 0;
    bool FQuietExchange = false;  // no state inside an exchange is reported
    std::thread FThread;

    Relaxed<bool> FDisconnectReq;
    Relaxed<bool> FConnectReq;
    Relaxed<bool> FConnectAtOnce;
    Relaxed<bool> FReconnectReq;
    Relaxed<bool> FApplyTimeouts;
    Relaxed<std::int32_t> FState{csOpen};
    Relaxed<std::int32_t> FStartTime;
    Relaxed<std::uint16_t> FDelayR;
    Relaxed<std::uint16_t> FDelayN;
    Relaxed<bool> FDelaysShown{true};

    // Terminate and the end of the thread are signalled under this mutex, so no wake-up is lost.
    std::mutex FSignalMutex;
    std::condition_variable FSignal;
    std::atomic<bool> FTerminated{false};
    bool FFinished = true;

    // Used by the thread alone.
    std::uint8_t FRetryCount = 0;
    bool FPortOpened = false;
    TLineFault FFault;
    bool FFaultNoted = false;
    TComState FAnnounced = csOpen;
    // The millisecond of the day the last cycle ended at, when the next receive starts right after it.
    std::int32_t FCycleEnd = 0;
    bool FCycleEndNext = false;   // set by the step that ended a cycle
    bool FCycleEndFresh = false;  // for the step under way
    // The request in hand and the answer to it.
    TCommPacket FRequest;
    TCommPacket FAnswer;
    // The last answer's frame: its buffer serves the next exchange.
    std::string FAnswerFrame;
    // The send step's pause, made once rather than for every answer.
    std::function<bool(std::uint32_t)> FLinePause;
    int FModule = 0;  // index of the module the request in hand is addressed to
};

// Millisecond of the current day on the local clock, 0 at midnight.
std::int32_t MsOfDay();

}  // namespace qvs
