#include "app/session.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <stdexcept>
#include <thread>

#include "app/paths.h"
#include "app/run_log.h"
#include "device/device_memory.h"
#include "device/value_publishing.h"
#include "device/value_table.h"
#include "settings/value_texts.h"

namespace qvs {

// The only door from the communication thread into the main thread. The thread counts itself in
// before it looks at Accepting, so once the main thread has closed the door and seen the count at
// zero no report can reach the relay any more. Posting never waits for the main thread.
struct TReportGate {
    std::atomic<bool> Accepting{false};
    std::atomic<int> InFlight{0};
    QObject* Relay = nullptr;
    TSession* Session = nullptr;
};

namespace {

constexpr auto ShutdownPause = std::chrono::milliseconds(100);
constexpr auto IdlePollInterval = std::chrono::milliseconds(10);
constexpr int WoodTempCount = 4;
constexpr int StateActive = 2;

void Log(const std::string& line) { RunLog.AddLogLine(line); }

void DeliverQueuedReports(QObject* relay) { QCoreApplication::sendPostedEvents(relay, QEvent::MetaCall); }

// The status strip changes nothing for these, so a quiet line posts only every other report. The
// report right after an open still goes: the RF counter timer may start on it.
bool WorthPosting(const TComReport& report) {
    return report.PortOpened || (report.State != csReceive && report.State != csRetryWait);
}

}  // namespace

TSession::TSession(TSessionView& view, TComThread& thread)
    : view_(view), thread_(thread), gate_(std::make_shared<TReportGate>()) {
    gate_->Relay = &relay_;
    gate_->Session = this;
    refreshTimer_.setTimerType(Qt::CoarseTimer);
    rfTimer_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&refreshTimer_, &QTimer::timeout, &relay_, [this] { TimerRefreshTimer(); });
    QObject::connect(&rfTimer_, &QTimer::timeout, &relay_, [this] { TimerRFCounterTimer(); });
    // Once the event loop has stopped nobody would run a report, so the thread must not wait for one.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, &relay_, [this] { StopReports(); });
    }
}

TSession::~TSession() {
    StopThread();
    RunLog.SetListener(nullptr);
}

void TSession::Start(const std::vector<std::string>& args, const TSessionOptions& options) {
    options_ = options;
    started_ = false;

    RunLog.Clear();
    RunLog.SetListener([this](const std::string& line) { view_.LogLineAdded(line); });
    Log(StartSessionLine(QDateTime::currentDateTime()));

    ApplyStartPaths(args);
    Log("WorkingDir : " + WorkingDir);
    Log("ConfigFile : " + ConfigFile);

    CommSetup.Section = "Comm";
    Log(LoadLogLine(TSettingsSection::Comm, LoadCommSetup(ConfigFile, CommSetup)));
    CommSetupB.Section = "CommView";
    Log(LoadLogLine(TSettingsSection::CommView, LoadCommSetupB(ConfigFile, CommSetupB)));
    ViewSetup.Section = "View";
    Log(LoadLogLine(TSettingsSection::View, LoadView(ConfigFile, ViewSetup)));
    view_.ApplyGeometry(ViewSetup);

    ConfigSetup.Section = "Config";
    Log(LoadLogLine(TSettingsSection::Config, LoadConfig(ConfigFile, ConfigSetup)));
    InitDevice(ConfigSetup.TipQVS);
    view_.ConfigApplied(ConfigSetup.TipQVS == ModuleTypeExt && ConfigSetup.Dodaci == 2,
                        ConfigSetup.TipQVS == ModuleTypeRF);

    Log(LoadLogLine(TSettingsSection::Value, LoadValues(ConfigFile, "Value")));
    // The file keeps no state for the wood temperatures: they are always active.
    for (int i = 0; i < WoodTempCount; ++i) {
        Values[VWoodTemp1 + i].State = StateActive;
    }
    RestoreRFSerials();
    RestoreRFCounters();
    // Setting a box as a click would takes the backups of the values just loaded.
    const bool temp = TempFix, emc = EMCFix, drvo = DrvoFix;
    refresh_.SetFollowBox(TValuePanel::Temp, temp);
    refresh_.SetFollowBox(TValuePanel::EMC, emc);
    refresh_.SetFollowBox(TValuePanel::Drvo, drvo);
    view_.FollowBoxesSet(temp, emc, drvo);

    UpdateStatusCaptions();

    refresh_.Start();
    refreshTimer_.start(options_.RefreshIntervalMs);
    // The RF sensor table counts from the moment it exists, connected or not.
    StartRFTimer();

    gate_->Accepting = true;
    auto gate = gate_;
    // The thread does not wait for its reports: an answer would otherwise go out only after two round
    // trips through the event loop. Queued calls from one thread run in the order they were posted.
    const bool running = thread_.Start([gate](const TComReport& report) {
        if (!WorthPosting(report)) return;
        gate->InFlight.fetch_add(1);
        if (gate->Accepting.load()) {
            TSession* session = gate->Session;
            QMetaObject::invokeMethod(
                gate->Relay, [session, report] { session->HandleReport(report); }, Qt::QueuedConnection);
        }
        gate->InFlight.fetch_sub(1);
    });
    if (!running) {
        gate_->Accepting = false;
        throw std::runtime_error("Komunikaciona nit ne može da se pokrene.");
    }
    threadStarted_ = true;
    WaitForIdle();

    if (CommSetup.Connected || options_.ConnectAlways) {
        ConnectComm();
    }
    started_ = true;
}

void TSession::WaitForIdle() {
    // The idle report waits for the event loop, which may not be running yet: the state is polled.
    while (thread_.GetState() != csIdle) {
        std::this_thread::sleep_for(IdlePollInterval);
    }
}

std::string TSession::Shutdown() {
    // A retry after a failed save must not store the flag the first attempt's disconnect cleared.
    if (!shutdownBegun_) {
        connectedAtExit_ = CommSetup.Connected;
        shutdownBegun_ = true;
    }
    TCommSetup comm(CommSetup);
    comm.Connected = connectedAtExit_;
    SaveCommSetup(ConfigFile, comm);
    Log(SaveLogLine(TSettingsSection::Comm));

    DisconnectComm();
    PauseDeliveringReports(ShutdownPause);
    thread_.Terminate();

    view_.StoreGeometry(ViewSetup);
    SaveView(ConfigFile, ViewSetup);
    Log(SaveLogLine(TSettingsSection::View));

    SaveConfig(ConfigFile, ConfigSetup);
    Log(SaveLogLine(TSettingsSection::Config));

    StoreRFIdentities();
    SaveValues(ConfigFile, "Value");
    Log(SaveLogLine(TSettingsSection::Value));

    Log(EndSessionLine(QDateTime::currentDateTime()));
    return WriteLogFile(WorkingDir, RunLog.Lines());
}

void TSession::PauseDeliveringReports(std::chrono::milliseconds pause) {
    // The thread's reports are delivered meanwhile, so the lamps follow the disconnect, but no user
    // events or timers get into the middle of the exit.
    const auto end = std::chrono::steady_clock::now() + pause;
    while (std::chrono::steady_clock::now() < end) {
        DeliverQueuedReports(&relay_);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TSession::StopReports() {
    gate_->Accepting = false;
    // A report being posted right now is through in moments: posting waits for nobody.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (gate_->InFlight.load() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (QCoreApplication::instance() == nullptr) return;  // no loop, nothing queued
    // Nobody would run them any more; nor may they run once this session is gone.
    QCoreApplication::removePostedEvents(&relay_, QEvent::MetaCall);
}

bool TSession::StopThread() {
    refreshTimer_.stop();
    rfTimer_.stop();
    StopReports();
    if (!threadStarted_) {
        return true;
    }
    thread_.Terminate();
    if (!thread_.WaitFor(options_.ThreadStopTimeout)) {
        return false;
    }
    threadStarted_ = false;
    return true;
}

void TSession::DeliverPendingReports() { DeliverQueuedReports(&relay_); }

void TSession::HandleReport(const TComReport& report) {
    activity_.ShowState(report);
    if (report.PortOpened && ProfileOf(ConfigSetup.TipQVS).RF) {
        StartRFTimer();
    }
    view_.ThreadStateReported(report);
}

void TSession::ConnectComm() {
    thread_.RequestConnect();
    connectRequested_ = true;
    UpdateStatusCaptions();
}

void TSession::DisconnectComm() {
    thread_.RequestDisconnect();
    StopRFTimer();
    connectRequested_ = false;
    UpdateStatusCaptions();
}

void TSession::BConnectClick() {
    if (connectRequested_) {
        DisconnectComm();
    } else {
        ConnectComm();
    }
}

void TSession::UpdateStatusCaptions() {
    captions_.Port = CommSetup.GetCOMPort();
    captions_.Device = DeviceTypeName();
    captions_.Connect = connectRequested_ ? DisconnectCaption : ConnectCaption;
    view_.StatusCaptionsChanged(captions_);
}

void TSession::StartRFTimer() {
    if (!rfTimer_.isActive()) {
        rfTimer_.start(options_.RFCounterIntervalMs);
        view_.RFTimerChanged(true);
    }
}

void TSession::StopRFTimer() {
    if (rfTimer_.isActive()) {
        rfTimer_.stop();
        view_.RFTimerChanged(false);
    }
}

void TSession::TimerRefreshTimer() {
    const TValuePanel panel = refresh_.Tick();
    view_.RefreshTicked(panel);
}

void TSession::TimerRFCounterTimer() {
    rfCounter_.Tick();
    view_.RFCounterTicked();
}

}  // namespace qvs
