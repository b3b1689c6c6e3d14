#include "app/session.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

#include "app/line_fault_text.h"
#include "app/module_access.h"
#include "app/paths.h"
#include "app/run_log.h"
#include "app/run_extra.h"
#include "app/value_edit.h"
#include "app/value_files.h"
#include "comm/connection.h"
#include "device/device_memory.h"
#include "device/rf_texts.h"
#include "device/value_publishing.h"
#include "device/value_table.h"
#include "settings/ini_file.h"
#include "settings/user_files.h"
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

// Short: the thread is idle within microseconds, and a start-up waits on it.
constexpr auto IdlePollInterval = std::chrono::milliseconds(1);
constexpr int WoodTempCount = 4;
constexpr int StateActive = 2;

void DeliverQueuedReports(QObject* relay) { QCoreApplication::sendPostedEvents(relay, QEvent::MetaCall); }

// The status strip changes nothing for these, so a quiet line posts only every other report. The
// report right after an open still goes: the RF counter timer may start on it.
bool WorthPosting(const TComReport& report, bool activityShown) {
    if (report.PortOpened || report.State == csFault || report.State == csIdle || report.State == csOpen)
        return true;
    // Without lamps or delay captions an exchange changes nothing the front end shows: not waking the main
    // thread three times a poll halves the cost of an answer.
    if (!activityShown) return false;
    return report.State != csReceive && report.State != csRetryWait;
}

}  // namespace

TSession::TSession(TSessionView& view, TRun& run)
    : view_(view), run_(run), thread_(run.Thread), gate_(std::make_shared<TReportGate>()) {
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
    run_.Log.SetListener(nullptr);
}

void TSession::Log(const std::string& line) { run_.Log.AddLogLine(line); }

void TSession::AddLogLine(const std::string& line) { Log(line); }

void TSession::ReplaceLogLines(const std::vector<std::string>& lines) {
    run_.Log.Clear();
    for (const std::string& line : lines) run_.Log.AddLogLine(line);
}

bool TSession::SetLanguage(const std::string& language) {
    const bool changed = run_.ViewSetup.Language != language;
    run_.ViewSetup.Language = language;
    return changed;
}

std::string TSession::PortForRun() const { return thread_.Line().PortNameForRun(); }

std::string TSession::PortInUse() const { return thread_.Line().PortNameInUse(); }

std::function<std::string(std::string_view key)> TSession::StoredSection(const std::string& section) const {
    auto ini = std::make_shared<const IniFile>(run_.ConfigFile);
    return [ini, section](std::string_view key) { return ini->ReadString(section, key, ""); };
}

void TSession::Start(const std::vector<std::string>& args, const TSessionOptions& options) {
    options_ = options;
    started_ = false;

    TRunLog& runLog = run_.Log;
    runLog.Clear();
    runLog.SetListener([this](const std::string& line) { view_.LogLineAdded(line); });
    const QDateTime startTime = QDateTime::currentDateTime();
    Log(StartSessionLine(startTime));

    const TStartPaths paths = StartPathsFor(args);
    run_.WorkingDir = paths.WorkingDir;
    run_.ConfigFile = paths.ConfigFile;
    Log("WorkingDir : " + run_.WorkingDir);
    Log("ConfigFile : " + run_.ConfigFile);

    // Read once; the sections and keys the loads add are written together, below, and only when there
    // are any (a first start writes the file once, a complete file is not rewritten).
    IniFile ini(run_.ConfigFile);
    TCommSetup& comm = run_.CommSetup;
    comm.Section = "Comm";
    Log(LoadLogLine(TSettingsSection::Comm, LoadCommSetup(ini, comm)));
    run_.CommSetupB.Section = "CommView";
    Log(LoadLogLine(TSettingsSection::CommView, LoadCommSetupB(ini, run_.CommSetupB)));
    run_.ViewSetup.Section = "View";
    Log(LoadLogLine(TSettingsSection::View, LoadView(ini, run_.ViewSetup)));
    view_.ApplyGeometry(run_.ViewSetup);

    TConfig& config = run_.ConfigSetup;
    config.Section = "Config";
    Log(LoadLogLine(TSettingsSection::Config, LoadConfig(ini, config)));
    // Module 1 is stored in the line and configuration sections; in the run it is a module like the others.
    TModule& first = run_.Modules[0];
    InitDevice(first, config.TipQVS);
    SetModule1Address(comm.Address);
    first.AddOn = config.Dodaci;
    view_.ConfigApplied(config.TipQVS == ModuleTypeExt && config.Dodaci == 2, config.TipQVS == ModuleTypeRF);

    Log(LoadLogLine(TSettingsSection::Value, LoadValues(ini, "Value", first)));
    // Once the file has proved a readable settings file (no lock beside a device or a folder), and
    // before anything is removed or saved: a run beside another on the same file would lose one's saves.
    settingsLock_.Take(run_.ConfigFile);
    // Only once the file has proved readable: a start that fails writes and removes nothing.
    RemoveStaleTemporaries(run_.ConfigFile);
    // Before the log file: a first start creates the settings file's folder, where the log goes.
    ini.Flush();
    // Runs that were killed left their working files; each is finished once, before this run's own.
    if (const auto finished = FinishLeftoverLogs(run_.WorkingDir); !finished.empty()) {
        std::string names;
        for (const std::string& name : finished) names += (names.empty() ? "" : ", ") + name;
        Log("Log        : " + std::to_string(finished.size()) +
            " log(s) of runs that did not end in order were finished: " + names);
    }
    // From here the log grows in a working file, so a run that is killed keeps its lines; a start
    // that fails takes it away again.
    KeepLogInFile(runLog, run_.WorkingDir, startTime);
    struct TDropLogUnlessStarted {
        const bool& Started;
        TRunLog& Kept;
        ~TDropLogUnlessStarted() {
            if (!Started) Kept.DropWorkingFile();
        }
    } dropLogUnlessStarted{started_, runLog};
    // The file keeps no state for the wood temperatures: they are always active.
    for (int i = 0; i < WoodTempCount; ++i) {
        first.Values[VWoodTemp1 + i].State = StateActive;
    }
    RestoreRFSerials(first);
    RestoreRFCounters(first);
    for (int n = 1; n < MaxModules; ++n) {
        run_.Modules[n].Running = false;
        run_.Modules[n].Present = false;
    }
    saved_.fill(false);
    saved_[0] = true;
    run_.Modules.Changed();
    LoadSavedModules(ini);
    ini.Flush();  // only when a module's sections were completed
    for (const TModuleSpec& spec : options_.ExtraModules) {
        AddModule(spec, false);
    }
    // Setting a box as a click would takes the backups of the values just loaded.
    const bool temp = first.TempFix, emc = first.EMCFix, drvo = first.DrvoFix;
    refresh_.SetFollowBox(TPanel::Temp, temp);
    refresh_.SetFollowBox(TPanel::EMC, emc);
    refresh_.SetFollowBox(TPanel::Wood, drvo);
    view_.FollowBoxesSet(temp, emc, drvo);

    run_.Faults.Start(run_.ConfigFile, options_.Faults);

    UpdateStatusCaptions();

    refresh_.Start();
    refreshTimer_.start(options_.RefreshIntervalMs);
    // The RF sensor table counts from the moment it exists, connected or not.
    StartRFTimer();

    gate_->Accepting = true;
    auto gate = gate_;
    // The thread does not wait for its reports: an answer would otherwise go out only after two round
    // trips through the event loop. Queued calls from one thread run in the order they were posted.
    const bool activityShown = options_.ActivityShown;
    // The states this handler drops are not even reported: the line then skips the call.
    std::uint32_t unreported = 0;
    for (int state = csRetryWait; state <= csFault; ++state) {
        TComReport bare;
        bare.State = static_cast<TComState>(state);
        if (!WorthPosting(bare, activityShown)) unreported |= 1u << state;
    }
    // What a network line tells (a master came, went or was refused) goes to the run log as a report does.
    TConnection* line = &thread_.Line();
    line->SetNoticeHook([gate, line](const TLineNotice& notice) {
        gate->InFlight.fetch_add(1);
        if (gate->Accepting.load()) {
            TSession* session = gate->Session;
            QMetaObject::invokeMethod(
                gate->Relay,
                [session, notice, text = LineNoticeText(line->PortNameInUse(), notice)] {
                    session->HandleLineNotice(notice, text);
                },
                Qt::QueuedConnection);
        }
        gate->InFlight.fetch_sub(1);
    });
    const std::string networkWarning =
        NetworkLineWarning(line->PortNameInUse(), !line->Port().NetworkOptions().Allowed.empty());
    if (!networkWarning.empty()) Log(networkWarning);
    const bool running = thread_.Start(
        [gate, activityShown](const TComReport& report) {
            if (!WorthPosting(report, activityShown)) return;
            gate->InFlight.fetch_add(1);
            if (gate->Accepting.load()) {
                TSession* session = gate->Session;
                QMetaObject::invokeMethod(
                    gate->Relay, [session, report] { session->HandleReport(report); }, Qt::QueuedConnection);
            }
            gate->InFlight.fetch_sub(1);
        },
        unreported);
    if (!running) {
        gate_->Accepting = false;
        throw TSystemError("Komunikaciona nit ne može da se pokrene.");
    }
    threadStarted_ = true;
    WaitForIdle();

    // A master polling the moment the port appears reads the loaded values, not zeros.
    PublishValuesNow();
    if (options_.BeforeConnect) options_.BeforeConnect(*this);
    if (options_.ConnectAlways) {
        ConnectComm(true);
    } else if (comm.Connected) {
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
        connectedAtExit_ = run_.CommSetup.Connected;
        shutdownBegun_ = true;
    }
    // Every section in one reading and one writing of the file, before the line closes: a save that
    // fails leaves the run going, so the user can try again, and a large settings file is not read
    // and written once a section.
    IniFile ini(run_.ConfigFile);
    std::vector<std::string> savedLines;
    TCommSetup comm(run_.CommSetup);
    comm.Connected = connectedAtExit_;
    SaveCommSetup(ini, comm);
    savedLines.push_back(SaveLogLine(TSettingsSection::Comm));

    TView& view = run_.ViewSetup;
    if (const std::optional<TWindowGeometry> geometry = view_.CurrentGeometry()) {
        view.Left = geometry->Left;
        view.Top = geometry->Top;
        view.Width = geometry->Width;
        view.Height = geometry->Height;
    }
    SaveView(ini, view);
    savedLines.push_back(SaveLogLine(TSettingsSection::View));

    // The configuration and value sections are module 1's.
    TModule& first = run_.Modules[0];
    run_.ConfigSetup.TipQVS = first.DevType;
    run_.ConfigSetup.Dodaci = first.AddOn;
    SaveConfig(ini, run_.ConfigSetup);
    savedLines.push_back(ModuleLogPrefix(1) + SaveLogLine(TSettingsSection::Config));

    // Module 1's values and every other module's section, from the modules as they are now.
    const auto saveModuleValues = [&] {
        StoreRFIdentities(first);
        SaveValues(ini, "Value", first);
        SaveModules(ini);
    };
    saveModuleValues();
    savedLines.push_back(ModuleLogPrefix(1) + SaveLogLine(TSettingsSection::Value));
    ini.Flush();
    for (const std::string& line : savedLines) Log(line);

    DisconnectComm();
    PauseDeliveringReports(ShutdownPause);
    thread_.Terminate();
    // What a master wrote while the line was closing is saved too; the file is written again only then.
    saveModuleValues();
    ini.Flush();

    return FinishRunLog();
}

bool TSession::UnsavedChanges() {
    if (!started_ || finished_) return false;
    std::optional<IniFile> ini;
    try {
        ini.emplace(run_.ConfigFile);
    } catch (const std::exception&) {
        return true;
    }
    TCommSetup comm(run_.CommSetup);
    if (shutdownBegun_) comm.Connected = connectedAtExit_;
    SaveCommSetup(*ini, comm);
    TView view = run_.ViewSetup;
    if (const std::optional<TWindowGeometry> geometry = view_.CurrentGeometry()) {
        view.Left = geometry->Left;
        view.Top = geometry->Top;
        view.Width = geometry->Width;
        view.Height = geometry->Height;
    }
    SaveView(*ini, view);
    TConfig config = run_.ConfigSetup;
    config.TipQVS = run_.Modules[0].DevType;
    config.Dodaci = run_.Modules[0].AddOn;
    SaveConfig(*ini, config);
    // The exit stores the RF tables' serial numbers and counters into the records; the records keep
    // what was loaded or saved, so they are put back once the file text is made.
    std::vector<std::pair<std::array<std::string, RFIdCount>, std::array<std::int32_t, RFIdCount>>> kept;
    for (int n = 0; n < MaxModules; ++n) kept.emplace_back(run_.Modules[n].RFId, run_.Modules[n].RFcnt);
    StoreRFIdentities(run_.Modules[0]);
    SaveValues(*ini, "Value", run_.Modules[0]);
    SaveModules(*ini);
    for (int n = 0; n < MaxModules; ++n) std::tie(run_.Modules[n].RFId, run_.Modules[n].RFcnt) = kept[n];
    if (!ini->Dirty()) return false;
    // Counters count by themselves while connected: a difference in them alone is nobody's work.
    const auto withoutCounters = [](const std::string& text) {
        std::string kept;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            const std::string_view line(text.data() + start, end - start);
            if (line.substr(0, 5) != "RFcnt") kept.append(line);
            start = end;
        }
        return kept;
    };
    std::string before;
    try {
        before = IniFile(run_.ConfigFile).Text();
    } catch (const std::exception&) {
        return true;
    }
    return withoutCounters(ini->Text()) != withoutCounters(before);
}

// The run log's last lines and its file, whether or not the settings were saved.
std::string TSession::FinishRunLog() {
    if (options_.ExitLines) {
        for (const std::string& line : options_.ExitLines()) Log(line);
    }
    for (const std::string& line : run_.Faults.CountLines()) Log(line);
    Log(EndSessionLine(QDateTime::currentDateTime()));
    const std::string path = WriteLogFile(run_.WorkingDir, run_.Log.Lines());
    run_.Log.DropWorkingFile();
    finished_ = true;
    return path;
}

std::string TSession::FinishWithoutSaving() {
    StopThread();
    if (!started_ || finished_) return {};
    return FinishRunLog();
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
    // The thread's first pause after a connect request passes through csFault with nothing failed:
    // the lamps keep showing the line as it is instead of flashing a fault nobody had.
    if (report.State == csOpen || report.Fault.Stage != TLineStage::None) openPending_ = false;
    const bool pauseBeforeOpen =
        report.State == csFault && report.Fault.Stage == TLineStage::None && openPending_;
    if (!pauseBeforeOpen) activity_.ShowState(report);
    if (report.State == csFault && report.Fault.Stage != TLineStage::None) NoteLineFault(report.Fault);
    if (report.PortOpened) {
        LineWorksAgain();
        WarnAboutBaudText();
    }
    if (report.PortOpened && AnyRFModule()) {
        StartRFTimer();
    }
    view_.ThreadStateReported(report);
}

// One log line per change of reason, not one per retry.
void TSession::HandleLineNotice(const TLineNotice& notice, const std::string& text) {
    Log(text);
    // The settings a master differs in stay shown until they agree, or that master leaves.
    const bool differ = notice.Kind == TLineNotice::SettingsDiffer;
    if (!differ && lineNotice_.empty()) return;
    if (!differ && notice.Kind != TLineNotice::SettingsAgree && notice.Kind != TLineNotice::MasterLeft) return;
    lineNotice_ = differ ? text : std::string();
    if (loggedFault_.Stage != TLineStage::None) return;  // a line fault's reason is shown first
    captions_.Fault = lineNotice_;
    view_.StatusCaptionsChanged(captions_);
}

void TSession::NoteLineFault(const TLineFault& fault) {
    if (fault == loggedFault_) return;
    loggedFault_ = fault;
    captions_.Fault = LineFaultText(fault);
    Log(captions_.Fault);
    view_.StatusCaptionsChanged(captions_);
}

void TSession::LineWorksAgain() {
    if (loggedFault_.Stage == TLineStage::None) return;
    Log(LineWorksAgainText(loggedFault_.Port));
    loggedFault_ = {};
    captions_.Fault = lineNotice_;
    view_.StatusCaptionsChanged(captions_);
}

void TSession::WarnAboutBaudText() {
    const std::string baud = run_.CommSetup.LineSettings().Baud;
    if (BaudIsNumber(baud) || baud == baudWarned_) return;
    baudWarned_ = baud;
    Log(BaudNotNumberText(baud));
}

void TSession::SetCycleTimeShown(bool shown) {
    activity_.SetDelayCaptionsShown(shown);
    thread_.Line().SetQuietWhenIdle(!shown);
    thread_.SetDelaysShown(shown);
}

void TSession::ConnectComm(bool atOnce) {
    WarnAboutBaudText();
    if (atOnce) {
        thread_.RequestConnectAtOnce();
    } else {
        thread_.RequestConnect();
    }
    connectRequested_ = true;
    openPending_ = true;
    UpdateStatusCaptions();
}

void TSession::DisconnectComm() {
    // A new connection reports its faults afresh.
    loggedFault_ = {};
    captions_.Fault.clear();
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
    captions_.Port = thread_.Line().PortNameInUse();
    captions_.Device = DeviceTypeName(run_.Modules[0].DevType);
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
    const TPanel panel = refresh_.Tick({[this] { kiln_.ApplyDue(); }, [this] { kiln_.KeepFlags(); }});
    kiln_.RecordTrends();
    view_.RefreshTicked(panel);
}

void TSession::PublishValuesNow() {
    refresh_.PublishNow({[this] { kiln_.ApplyDue(); }, {}});
}

void TSession::TimerRFCounterTimer() {
    for (int n = 0; n < MaxModules; ++n) {
        TModule& module = run_.Modules[n];
        // Module 1's slots count whatever its type, as they always have: its saved identities register them.
        if (module.Present && (n == 0 || module.Profile().RF)) rfCounters_[n].Tick(module.RFSensors);
    }
    view_.RFCounterTicked();
}

// ---- Modules ----------------------------------------------------------------------------------

std::optional<TModuleSpec> ParseModuleSpec(std::string_view text, std::string& error) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == ':') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    const auto number = [](const std::string& part, int low, int high) -> std::optional<int> {
        if (part.empty() || part.size() > 3) return std::nullopt;
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value < low || value > high) return std::nullopt;
        return value;
    };
    if (parts.size() < 2 || parts.size() > 3) {
        error = "'" + std::string(text) + "' is not ADDR:TYPE[:ADDON]";
        return std::nullopt;
    }
    const auto address = number(parts[0], 1, 255);
    const auto type = number(parts[1], FirstModuleType, LastModuleType);
    if (!address) {
        error = "module address '" + parts[0] + "' is not a number from 1 to 255";
        return std::nullopt;
    }
    if (!type) {
        error = "module type '" + parts[1] + "' is not a number from " + std::to_string(FirstModuleType) +
                " to " + std::to_string(LastModuleType);
        return std::nullopt;
    }
    TModuleSpec spec{.Address = static_cast<std::uint8_t>(*address),
                     .Type = static_cast<std::uint8_t>(*type)};
    if (parts.size() == 3) {
        const auto addOn = number(parts[2], AddOnNone, LastAddOn);
        if (!addOn || !ProfileOf(*type).AddOns) {
            error = "add-on '" + parts[2] + "' is not 0, 1 or 2 on module type 5";
            return std::nullopt;
        }
        spec.AddOn = static_cast<std::uint8_t>(*addOn);
    }
    return spec;
}

TModule* TSession::ModuleByNumber(int number) const {
    if (number < 1 || number > MaxModules) return nullptr;
    TModule& module = run_.Modules[number - 1];
    return module.Present ? &module : nullptr;
}

int TSession::AddressOwner(int address) const {
    const std::uint8_t mask = run_.CommSetup.MAddress;
    const auto byteOf = [mask](int a) { return (a | mask) & 0xFF; };
    const int own = byteOf(address);
    for (int n = 0; n < MaxModules; ++n) {
        if (run_.Modules[n].Present && byteOf(run_.Modules[n].Address) == own) return n + 1;
    }
    return 0;
}

int TSession::FirstFreeAddress() const {
    for (int address = 1; address <= 255; ++address) {
        if (AddressOwner(address) == 0) return address;
    }
    return 0;
}

std::vector<TModuleInfo> TSession::ModuleList() const {
    std::vector<TModuleInfo> list;
    for (int n = 0; n < MaxModules; ++n) {
        const TModule& m = run_.Modules[n];
        if (!m.Present) continue;
        list.push_back({.Number = n + 1,
                        .Address = m.Address,
                        .Type = m.DevType,
                        .AddOn = m.AddOn,
                        .Running = m.Running,
                        .Saved = saved_[n]});
    }
    return list;
}

std::string TSession::ModuleLogPrefix(int number) const {
    return ModuleList().size() > 1 ? "Modul " + std::to_string(number) + ": " : std::string();
}

int TSession::AddModule(const TModuleSpec& spec, bool saved) {
    if (!ValidModuleType(spec.Type))
        throw std::runtime_error("Nepoznat tip modula: " + std::to_string(spec.Type));
    if (!ValidAddOn(spec.AddOn) || (spec.AddOn != AddOnNone && !ProfileOf(spec.Type).AddOns)) {
        throw std::runtime_error("Nepoznat dodatak modula: " + std::to_string(spec.AddOn));
    }
    int index = 1;
    while (index < MaxModules && run_.Modules[index].Present) ++index;
    if (index == MaxModules) throw std::runtime_error("Već postoji 16 modula.");

    TModule& module = run_.Modules[index];
    // Stopped first: the line thread may still look at this slot from an earlier module.
    module.Running = false;
    run_.Modules.Changed();
    InitDevice(module, spec.Type);
    AssignModuleDefaults(module);
    for (int i = 0; i < 4; ++i) module.Values[VWoodTemp1 + i].State = StateActive;
    module.Address = spec.Address;
    module.AddOn = spec.AddOn;
    module.Present = true;
    saved_[index] = saved;
    refresh_.AdoptFollowFlags(index + 1);
    Log(ModuleLogPrefix(index + 1) + "QVS: " + std::to_string(spec.Type) + ", adresa " +
        std::to_string(spec.Address));
    CheckAddress(index);
    PublishNow(index);
    // Counters run while the line is asked to be open; a table added meanwhile counts at once.
    if (ProfileOf(spec.Type).RF && connectRequested_) StartRFTimer();
    return index + 1;
}

void TSession::RemoveModule(int number) {
    if (number == 1) throw std::runtime_error("Modul 1 ne može da se ukloni.");
    TModule* module = ModuleByNumber(number);
    if (module == nullptr) throw std::runtime_error("Nema modula " + std::to_string(number) + ".");
    Log(ModuleLogPrefix(number) + "uklonjen");
    module->Running = false;
    module->Present = false;
    run_.Modules.Changed();
    RecheckAddresses();
}

bool TSession::AnyRFModule() const {
    for (const TModule& module : run_.Modules) {
        if (module.Present && module.Profile().RF) return true;
    }
    return false;
}

void TSession::CheckAddress(int index) {
    TModule& module = run_.Modules[index];
    const std::uint8_t mask = run_.CommSetup.MAddress;
    const auto byteOf = [mask](std::uint8_t address) { return static_cast<std::uint8_t>(address | mask); };
    const std::uint8_t own = byteOf(module.Address);
    int owner = -1;
    for (int n = 0; n < MaxModules && owner < 0; ++n) {
        const TModule& other = run_.Modules[n];
        if (n != index && other.Present && other.Running && byteOf(other.Address) == own) owner = n;
    }
    module.Running = owner < 0;
    run_.Modules.Changed();
    if (owner >= 0) {
        Log(ModuleLogPrefix(index + 1) + "nije pokrenut, adresa " + std::to_string(module.Address) +
            " je već adresa modula " + std::to_string(owner + 1));
    }
}

void TSession::RecheckAddresses() {
    TModuleTable& modules = run_.Modules;
    const std::uint8_t mask = run_.CommSetup.MAddress;
    const auto byteOf = [mask](std::uint8_t address) { return static_cast<std::uint8_t>(address | mask); };
    // In number order, so module 1, always there, keeps its byte.
    std::array<int, 256> owner;
    owner.fill(-1);
    std::array<bool, MaxModules> runs{};
    for (int n = 0; n < MaxModules; ++n) {
        const TModule& module = modules[n];
        if (!module.Present) continue;
        int& byteOwner = owner[byteOf(module.Address)];
        if (byteOwner < 0) {
            byteOwner = n;
            runs[n] = true;
        }
    }
    // Those that lose their address byte stop before any other starts: a byte never has two owners.
    bool stopped = false;
    for (int n = 0; n < MaxModules; ++n) {
        TModule& module = modules[n];
        if (runs[n] || !module.Running) continue;
        module.Running = false;
        stopped = true;
        if (!module.Present) continue;
        Log(ModuleLogPrefix(n + 1) + "nije pokrenut, adresa " + std::to_string(module.Address) +
            " je već adresa modula " + std::to_string(owner[byteOf(module.Address)] + 1));
    }
    if (stopped) modules.Changed();
    bool started = false;
    for (int n = 0; n < MaxModules; ++n) {
        if (!runs[n] || modules[n].Running) continue;
        modules[n].Running = true;
        started = true;
    }
    if (started) modules.Changed();
}

void TSession::PublishNow(int index) { PublishValues(run_.Modules[index]); }

namespace {

// How many module numbers past the last a run can hold have sections ("Module17", "Module17Value",
// ... count once): they are not loaded, and the user hears so.
int ModulesPastTheLimit(const IniFile& ini) {
    std::set<long long> numbers;
    for (std::string_view name : ini.SectionNames()) {
        if (name.size() <= 6 || !std::equal(name.begin(), name.begin() + 6, "Module", [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            continue;
        }
        std::size_t end = 6;
        while (end < name.size() && end < 6 + 18 && std::isdigit(static_cast<unsigned char>(name[end]))) ++end;
        if (end == 6) continue;
        const long long number = std::stoll(std::string(name.substr(6, end - 6)));
        if (number > MaxModules) numbers.insert(number);
    }
    return static_cast<int>(numbers.size());
}

}  // namespace

void TSession::LoadSavedModules(IniFile& ini) {
    if (const int past = ModulesPastTheLimit(ini); past > 0) {
        Log("Moduli posle " + std::to_string(MaxModules) + ". nisu učitani (najviše " + std::to_string(MaxModules) +
            " modula): preskočeno " + std::to_string(past) + " modula iz odeljaka [Module" +
            std::to_string(MaxModules + 1) + "] i dalje");
    }
    for (int number = 2; number <= MaxModules; ++number) {
        TModuleConfig config;
        if (!LoadModuleConfig(ini, number, config)) continue;
        const int index = number - 1;
        TModule& module = run_.Modules[index];
        if (!ValidModuleType(config.TipQVS)) {
            Log("Modul " + std::to_string(number) + " nije pokrenut: nepoznat tip " +
                std::to_string(config.TipQVS));
            continue;
        }
        module.Running = false;
        run_.Modules.Changed();
        InitDevice(module, config.TipQVS);
        module.Address = config.Address;
        module.AddOn = config.Dodaci;
        module.Present = true;
        saved_[index] = true;
        LoadModuleValues(ini, number, module);
        refresh_.AdoptFollowFlags(number);
        for (int i = 0; i < 4; ++i) module.Values[VWoodTemp1 + i].State = StateActive;
        if (module.Profile().RF) {
            RestoreRFSerials(module);
            RestoreRFCounters(module);
        }
        Log(ModuleLogPrefix(number) + "QVS: " + std::to_string(config.TipQVS) + ", adresa " +
            std::to_string(config.Address));
        CheckAddress(index);
        PublishNow(index);
    }
}

void TSession::SaveModules(IniFile& ini) {
    for (int n = 1; n < MaxModules; ++n) {
        TModule& module = run_.Modules[n];
        if (!module.Present || !saved_[n]) {
            EraseModule(ini, n + 1);
            continue;
        }
        if (module.Profile().RF) StoreRFIdentities(module);
        SaveModule(ini, n + 1, {.Address = module.Address, .TipQVS = module.DevType, .Dodaci = module.AddOn},
                   module);
    }
}

void TSession::SetModule1Address(std::uint8_t address) {
    run_.Modules[0].Address = address;
    // The settings file keeps module 1's address in the line settings, and the line reads it there.
    run_.CommSetup.Address = address;
    run_.Modules.Changed();
}

void TSession::ApplyConfiguration(int module, const TConfigChoice& choice) {
    TModule* m = ModuleByNumber(module);
    if (m == nullptr) throw std::runtime_error("Nema modula " + std::to_string(module) + ".");
    const TModuleProfile& profile = ProfileOf(choice.Type);
    // A dialog closed without a new type or add-on leaves the device as it is: the RF table and what
    // the master wrote stay.
    if (module > 1) {
        if (profile.Type == 0)
            throw std::runtime_error("Nepoznat tip modula: " + std::to_string(choice.Type));
        // A module other than 1 keeps its own address.
        const int index = module - 1;
        const std::uint8_t addOn = profile.AddOns ? choice.AddOn : AddOnNone;
        if (m->DevType != choice.Type || m->AddOn != addOn) {
            m->Running = false;
            run_.Modules.Changed();
            InitDevice(*m, choice.Type);
            m->AddOn = addOn;
            if (profile.RF) RestoreRFSerials(*m);
        }
        Log(ModuleLogPrefix(module) + "QVS: " + std::to_string(choice.Type));
        CheckAddress(index);
        PublishNow(index);
        if (profile.RF && connectRequested_) StartRFTimer();
        return;
    }
    // Module 1 takes whatever the dialog kept, as the settings file may hold an unknown type, and the
    // address the type calls for.
    if (m->DevType != choice.Type || m->AddOn != choice.AddOn) {
        InitDevice(*m, choice.Type);
        m->AddOn = choice.AddOn;
        if (profile.RF) RestoreRFSerials(*m);
    }
    SetModule1Address(profile.ConfigAddress);
    if (profile.RF) {
        SetWoodType(*m, choice.WoodType);
        StartRFTimer();
    } else if (!AnyRFModule()) {
        StopRFTimer();
    }
    Log(ModuleLogPrefix(1) + "QVS: " + std::to_string(choice.Type));
    RecheckAddresses();
    view_.ConfigApplied(profile.AddOns && choice.AddOn == AddOnWoodTemp, profile.RF);
    UpdateStatusCaptions();
}

TConfigChoice TSession::Configuration(int module) const {
    const TModule* m = ModuleByNumber(module);
    if (m == nullptr) throw std::runtime_error("Nema modula " + std::to_string(module) + ".");
    return {.Type = m->DevType, .AddOn = m->AddOn, .WoodType = GetWoodType(*m)};
}

TCommApplyResult TSession::ApplyCommSettings(const TCommDialogValues& values) {
    const TCommApplyResult result = ApplyCommValues(values, run_.CommSetup);
    if (result.BadField) return result;
    if (result.Changes.Timeouts) thread_.RequestTimeouts();
    if (result.Changes.Params) thread_.RequestReconnect();
    SetModule1Address(run_.CommSetup.Address);
    RecheckAddresses();
    Log(CommSetupLine(run_.CommSetup));
    UpdateStatusCaptions();
    return result;
}

std::optional<TSensorValue> TSession::EditableValue(int module, TPanel grid, int row) const {
    const TModule* m = ModuleByNumber(module);
    if (m == nullptr) return std::nullopt;
    const int entry = EditableEntry(grid, row, m->DevType);
    if (entry < 0) return std::nullopt;
    return m->Values[entry];
}

void TSession::EditValue(int module, TPanel grid, int row, const TSensorValue& value) {
    if (!EditableValue(module, grid, row)) throw std::runtime_error("Nema te vrednosti.");
    SetValue(module, grid, row, value.Value, value.State, value.Ready, value.Error);
}

bool TSession::EditRFCell(int row, int column, const std::string& text, int module) {
    TModule* m = ModuleByNumber(module);
    return m != nullptr && StoreRFCellText(m->RFSensors, row, column, text);
}

std::vector<std::string> TSession::GridCellTexts(int module, TPanel grid, std::string_view decimalSeparator) const {
    return qvs::GridCellTexts(run_.Modules, grid, decimalSeparator, module);
}

std::string TSession::SummaryText(int module, TPanel panel, std::string_view decimalSeparator) const {
    return qvs::SummaryText(run_.Modules, panel, decimalSeparator, module);
}

std::string TSession::RFCellText(int module, int row, int column) const {
    const TModule* m = ModuleByNumber(module);
    return m == nullptr ? std::string() : qvs::RFCellText(m->RFSensors, row, column);
}

std::string TSession::ValuesCsv(int module) const {
    const TModule* m = ModuleByNumber(module);
    if (m == nullptr) throw std::runtime_error("Nema modula " + std::to_string(module) + ".");
    return ExportModuleValues(*m);
}

void TSession::ImportValuesCsv(int module, const std::string& csvText) {
    TModule* m = ModuleByNumber(module);
    if (m == nullptr) throw std::runtime_error("Nema modula " + std::to_string(module) + ".");
    ImportModuleValues(*m, csvText, [this, module](const TFollowFlags& follow) {
        refresh_.SetFollowBox(TPanel::Temp, follow.Temp, module);
        refresh_.SetFollowBox(TPanel::EMC, follow.EMC, module);
        refresh_.SetFollowBox(TPanel::Wood, follow.Wood, module);
    });
}

void TSession::ExportValueFile(int module, const std::string& path) const {
    std::string text;
    try {
        text = ValuesCsv(module);
    } catch (const std::exception& e) {
        throw TValueFileError(e.what());
    }
    WriteValueFile(path, text);
}

void TSession::ImportValueFile(int module, const std::string& path) {
    const std::string text = ReadValueFile(path);
    try {
        ImportValuesCsv(module, text);
    } catch (const std::exception& e) {
        throw TValueFileError(path + ": " + e.what());
    }
}

TSensorValue TSession::ReadValue(int module, TPanel grid, int index) const {
    const TModule* m = ModuleByNumber(module);
    const TSlotRange range = GridSlots(grid);
    if (m == nullptr || index < 1 || index > range.Count) throw std::runtime_error("Nema te vrednosti.");
    return m->Values[range.First + index - 1];
}

void TSession::SetValue(int module, TPanel grid, int index, std::int16_t value, std::int32_t state,
                        bool ready, bool error) {
    TModule* m = ModuleByNumber(module);
    const TSlotRange range = GridSlots(grid);
    if (m == nullptr || index < 1 || index > range.Count) throw std::runtime_error("Nema te vrednosti.");
    TSensorValue& entry = m->Values[range.First + index - 1];
    entry.Value = value;
    entry.State = state;
    entry.Ready = ready;
    entry.Error = error;
    PublishNow(module - 1);
}

std::int16_t TSession::ReadWord(int module, int index) const {
    const TModule* m = ModuleByNumber(module);
    if (m == nullptr || index < 0 || index >= DevMemSize) throw std::runtime_error("Nema te reči.");
    return m->DevMem[index];
}

void TSession::WriteWord(int module, int index, std::int16_t value) {
    TModule* m = ModuleByNumber(module);
    // The write command refuses the last word.
    if (m == nullptr || index < 0 || index >= DevMemSize - 1) throw std::runtime_error("Nema te reči.");
    m->DevMem[index] = value;
}

}  // namespace qvs
