#pragma once

// One run of the simulator without its widgets: the start-up and the orderly exit, the
// connection requests, the status captions, the delivery of the communication thread's state
// reports to the main thread, and the refresh and RF counter timers. The window and the
// headless front end drive it and supply what only they have through TSessionView.

#include <QObject>
#include <QTimer>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/comm_settings_rules.h"
#include "app/fault_setup.h"
#include "app/run.h"
#include "app/settings_lock.h"
#include "app/kiln_driver.h"
#include "app/line_activity.h"
#include "app/traffic_feed.h"
#include "app/refresh_tick.h"
#include "comm/com_thread.h"
#include "device/module.h"
#include "device/rf_texts.h"
#include "settings/settings_records.h"

namespace qvs {

struct TReportGate;
class TSession;

// The texts of the status strip that do not come from the line activity.
struct TStatusCaptions {
    std::string Port;     // port label: the line settings' COMPort, also with the TCP option chosen
    std::string Device;   // device label: name of module 1's type
    std::string Connect;  // connect button: what a click will ask for ("Konekt"/"Diskonekt")
    std::string Fault;    // tooltip of the lamps and the port label: why the line fails; empty when it works

    bool operator==(const TStatusCaptions&) const = default;
};

// Where the window stands, as the View section stores it.
struct TWindowGeometry {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

// What a front end supplies and how it follows the run. Every hook runs in the main thread;
// the defaults do nothing, so a front end overrides only what it shows.
class TSessionView {
public:
    virtual ~TSessionView() = default;

    // Right after the View section was loaded: Left, then Top, then Width, then Height.
    virtual void ApplyGeometry(const TView& /*view*/) {}
    // At the orderly exit: the current Left, Top, Width and Height, saved into the View section
    // (FontSize stays). Without one, the geometry loaded at start is saved again.
    virtual std::optional<TWindowGeometry> CurrentGeometry() { return std::nullopt; }
    // Right after the Config section was loaded (and after InitDevice): the wood temperature
    // grid is shown only for type 5 with its add-on, the "RF data" item only for the RF type.
    virtual void ConfigApplied(bool /*woodTempVisible*/, bool /*rfDataEnabled*/) {}
    // The three "Svi kao 1" boxes took the stored follow flags (their backups are taken).
    virtual void FollowBoxesSet(bool /*temp*/, bool /*emc*/, bool /*drvo*/) {}
    // Port label, device label or connect button caption may have changed.
    virtual void StatusCaptionsChanged(const TStatusCaptions& /*captions*/) {}
    // A state report of the communication thread, after LineActivity() took it in. Reports of
    // csReceive and csRetryWait, which change nothing shown, are left out (save the one after an open).
    virtual void ThreadStateReported(const TComReport& /*report*/) {}
    // The refresh tick did its work; panel is the one to render now.
    virtual void RefreshTicked(TPanel /*panel*/) {}
    // The RF counter timer was switched on or off.
    virtual void RFTimerChanged(bool /*running*/) {}
    // The RF counters advanced (the RF sensor table may redraw).
    virtual void RFCounterTicked() {}
    // A line was added to the run log.
    virtual void LogLineAdded(const std::string& /*line*/) {}
};

// A module besides module 1, as the command line or a front end asks for it.
struct TModuleSpec {
    std::uint8_t Address = 1;
    std::uint8_t Type = 5;
    std::uint8_t AddOn = 0;
};

// "ADDR:TYPE[:ADDON]" (address 1..255, a type of the profile table, add-on 0..2 and only for the type with
// add-ons); nullopt with a reason in error otherwise.
std::optional<TModuleSpec> ParseModuleSpec(std::string_view text, std::string& error);

// One entry of the session's module list.
struct TModuleInfo {
    int Number = 1;  // 1..16; module 1 is the one the unnumbered settings sections describe
    std::uint8_t Address = 1;
    std::uint8_t Type = 5;
    std::uint8_t AddOn = 0;
    bool Running = true;  // false when another module already answers on its address byte
    bool Saved = true;    // false for modules added for this run only
};

// What the configuration dialog chose for a module.
struct TConfigChoice {
    std::uint8_t Type = 5;
    std::uint8_t AddOn = 0;
    std::uint8_t WoodType = 3;  // the RF type's wood species group (module 1 only)
};

struct TSessionOptions {
    // Modules added for this run only (not saved), after module 1 and the saved ones.
    std::vector<TModuleSpec> ExtraModules;
    // Connect at the end of the start-up whatever Connected says (the headless front end), and open
    // the port at once: whoever started the run waits for the line.
    bool ConnectAlways = false;
    // The front end shows the line's activity (lamps, delays): false leaves the reports of each exchange
    // in the line thread (faults, opens and the idle state still come).
    bool ActivityShown = true;
    int RefreshIntervalMs = 1000;
    int RFCounterIntervalMs = 1000;
    // Line fault rules given for this run, in place of the settings file's.
    TFaultCommandLine Faults;
    // How long the end of the run waits for the communication thread before it gives up.
    std::chrono::milliseconds ThreadStopTimeout{3000};
    // Runs at the end of the start-up, with the settings loaded and before the line is opened; what it
    // throws ends the start-up as a failing step does.
    std::function<void(TSession&)> BeforeConnect;
    // Lines for the run log at the orderly exit, once the line is closed (what the trace's readers
    // missed).
    std::function<std::vector<std::string>()> ExitLines;
};

// Create, start and shut down in the main thread, with a QCoreApplication in place.
class TSession {
public:
    // run: the run this session drives, which outlives it.
    TSession(TSessionView& view, TRun& run);
    // Stops the timers and the thread (see StopThread); saves nothing.
    ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    // The start-up sequence; args are the command-line parameters without the program name.
    // Throws std::runtime_error (no documents folder, a settings file that cannot be read or
    // written) and leaves the steps after the failing one undone; the lines logged so far stay.
    void Start(const std::vector<std::string>& args, const TSessionOptions& options = {});
    bool Started() const { return started_; }

    // The orderly exit, up to and including the log file; returns the log file's path.
    // Throws std::runtime_error from a failing save or log write: the later steps are not
    // done and the run goes on, so the user can try again.
    std::string Shutdown();

    // Whether an orderly exit would write anything the settings file does not hold yet: values, line
    // settings, modules, window size. RF counters run by themselves and do not count. A file that
    // cannot be read counts as changed.
    bool UnsavedChanges();
    // An exit that keeps the settings file as it is: the thread stops and the run log is written, so
    // no working file is left behind. Returns the log file's path (empty when nothing was started or
    // the run was already finished); throws std::runtime_error when the log cannot be written.
    std::string FinishWithoutSaving();

    // Ends the run's machinery without saving anything: timers stop, reports from now on are
    // dropped, the thread is told to terminate and is waited for at most the option's time.
    // True when the thread has ended. Safe to call more than once; the destructor calls it.
    bool StopThread();

    // The modules, module 1 first. With more than one, log lines about one module name it.
    std::vector<TModuleInfo> ModuleList() const;
    // Adds a module with its values at the defaults under the lowest free number and returns
    // it. A module whose address byte is taken is kept but not started (the run log says which
    // and why). Throws std::runtime_error with a readable reason for a bad type or add-on, or
    // when all sixteen are in use.
    int AddModule(const TModuleSpec& spec, bool saved = true);
    // Removes module 2..16 (module 1 stays); its settings sections go at the next save.
    // Throws std::runtime_error for a number not in the list.
    void RemoveModule(int number);
    // Whether a module of that number is in the list.
    bool HasModuleNumber(int number) const { return ModuleByNumber(number) != nullptr; }
    // The number of the module that already answers on the byte this address makes with the mask
    // (module 1 first, then the others in order, started or not); 0 when no module does.
    int AddressOwner(int address) const;
    // The lowest address 1..255 that AddressOwner finds free; 0 when the mask leaves none.
    int FirstFreeAddress() const;

    // Value entry index (from 1) of a panel's grid on a module, read and written; a write is
    // published at once so the next poll sees it. Throw std::runtime_error for a bad number.
    TSensorValue ReadValue(int module, TPanel grid, int index) const;
    void SetValue(int module, TPanel grid, int index, std::int16_t value, std::int32_t state, bool ready,
                  bool error);
    // Device memory words of a module; a write is the one command 0x52 makes.
    std::int16_t ReadWord(int module, int index) const;
    void WriteWord(int module, int index, std::int16_t value);

    // The configuration dialog's choice for a module: sets the module up for the type (values
    // stay), and for module 1 also the line address the type takes, the RF serial numbers, wood
    // type and counter timer, the log line "QVS: <type>" and the ConfigApplied hook.
    // Module 1 takes whatever the dialog kept, as the settings file may hold an unknown type; the
    // others throw std::runtime_error for an unknown type, as for a number not in the list.
    void ApplyConfiguration(int module, const TConfigChoice& choice);
    // The configuration a module has now, as the configuration dialog shows it.
    TConfigChoice Configuration(int module) const;

    // The communication dialog's OK: copies the values into the line settings, asks the line to
    // retime or reopen as the changes call for, logs the set-up line and renews the captions.
    // A mask that is not an integer changes nothing and comes back as BadField.
    TCommApplyResult ApplyCommSettings(const TCommDialogValues& values);

    // The value entry behind row 1.. of a value grid when the edit dialog may open it for the
    // module's type; nullopt otherwise (also for a number not in the list).
    std::optional<TSensorValue> EditableValue(int module, TPanel grid, int row) const;
    // Stores what the edit dialog accepted; throws std::runtime_error for a row it may not edit.
    void EditValue(int module, TPanel grid, int row, const TSensorValue& value);

    // A cell of a module's RF sensor table edited (module 1 by default): false, with the slot
    // unchanged, for a numeric column's text that is not a whole number or a module not in the list.
    bool EditRFCell(int row, int column, const std::string& text, int module = 1);
    // A value grid's cell texts and a panel's summary label of a module (a number not in the list reads
    // as module 1), with the given decimal separator.
    std::vector<std::string> GridCellTexts(int module, TPanel grid, std::string_view decimalSeparator) const;
    std::string SummaryText(int module, TPanel panel, std::string_view decimalSeparator) const;
    // The text a cell of a module's RF sensor table shows; empty for a module not in the list.
    std::string RFCellText(int module, int row, int column) const;

    // A module's value table as CSV text, and the reverse: every row is checked before anything
    // changes; the follow boxes take the file's flags. Throw std::runtime_error naming the bad part,
    // or for a number not in the list.
    std::string ValuesCsv(int module) const;
    void ImportValuesCsv(int module, const std::string& csvText);
    // The same through a file the user picked; errors name the file.
    void ExportValueFile(int module, const std::string& path) const;
    void ImportValueFile(int module, const std::string& path);

    // atOnce: the port opens without the pause a connect request begins with (the start of a run
    // that always connects, which whoever started it is waiting on).
    void ConnectComm(bool atOnce = false);
    void DisconnectComm();
    void UpdateStatusCaptions();
    const TStatusCaptions& StatusCaptions() const { return captions_; }
    // What the network line's master differs in from the line's settings (RFC 2217), as the run log
    // said it; empty while they agree.
    const std::string& LineNotice() const { return lineNotice_; }
    // True after ConnectComm, false after DisconnectComm: the user's last request.
    bool ConnectRequested() const { return connectRequested_; }

    // Connect button: asks for what its caption says.
    void BConnectClick();

    // Whether a front end shows the cycle time: when nothing does, a silent line costs no wake-ups.
    void SetCycleTimeShown(bool shown);

    // The RF counter timer (the RF sensor window's refresh timer).
    void StartRFTimer();
    void StopRFTimer();
    bool RFTimerRunning() const { return rfTimer_.isActive(); }

    // The run's settings as they stand, for the front ends to show.
    const TCommSetup& CommSettings() const { return run_.CommSetup; }
    const TCommSetupB& CommPanels() const { return run_.CommSetupB; }
    TLineSettings LineSettings() const { return run_.CommSetup.LineSettings(); }
    std::uint8_t AddressMask() const { return run_.CommSetup.MAddress; }
    const std::string& WorkingDir() const { return run_.WorkingDir; }
    const std::string& ConfigFile() const { return run_.ConfigFile; }

    // The window's language as the View section keeps it ("en", or empty for the built-in texts);
    // true when the choice changed it.
    const std::string& Language() const { return run_.ViewSetup.Language; }
    bool SetLanguage(const std::string& language);

    // The run log: a line added (the front ends' own notes), the lines so far, and the lines as the
    // user edited them in the log panel.
    void AddLogLine(const std::string& line);
    const std::vector<std::string>& LogLines() const { return run_.Log.Lines(); }
    // Where the log grows while the run lasts; empty without such a file.
    std::string LogWorkingFile() const { return run_.Log.WorkingFile(); }
    void ReplaceLogLines(const std::vector<std::string>& lines);

    // A module's follow boxes ("Svi kao 1"); setting one does what a click does.
    bool FollowBox(int module, TPanel panel) const { return refresh_.FollowBox(panel, module); }
    void SetFollowBox(int module, TPanel panel, bool checked) { refresh_.SetFollowBox(panel, checked, module); }
    // The lamps and delay captions as the line's reports left them, and the lamps' own tick.
    const TLineActivity& LineActivity() const { return activity_; }
    void LampTick() { activity_.LampTick(); }
    // The line thread's state now.
    TComState LineState() const { return thread_.GetState(); }
    // The port this run serves: --virtual-port's in place of the saved one.
    std::string PortInUse() const;
    // The port --virtual-port set for this run (never saved), or empty.
    std::string PortForRun() const;
    // Starts feed on this run's line: from here it records every exchange.
    void StartTrafficFeed(TTrafficFeed& feed) { feed.Start(thread_.Line()); }

    // "HOST:PORT" where the HTTP interface listens (the port the system chose for port 0), empty
    // without one: the ready line and GET /status name it, so parallel runs find theirs.
    void SetApiAddress(std::string address) { apiAddress_ = std::move(address); }
    const std::string& ApiAddress() const { return apiAddress_; }

    // The line fault rules of this run: as the settings file or the command line gave them, the seed,
    // the rules in force and how often each fired. Applying (the window's or the API's rules) saves
    // them and throws std::runtime_error for a bad rule or seed, changing nothing.
    const TFaultSettings& FaultSettings() const { return run_.Faults.Settings(); }
    bool FaultsConfigured() const { return run_.Faults.Configured(); }
    std::uint64_t FaultSeed() const { return run_.Faults.Seed(); }
    int FaultRulesInForce() const { return run_.Faults.RulesInForce(); }
    std::vector<std::uint64_t> FaultCounts() const { return run_.Faults.FiredCounts(); }
    void ApplyFaultSettings(const TFaultSettings& settings) { run_.Faults.Apply(run_.ConfigFile, settings); }

    // The kiln run, played on the refresh tick; the calls throw as TKilnDriver's do.
    void LoadKilnRun(const std::string& path) { kiln_.Load(path); }
    void LoadKilnRun(TKilnRun run, const std::string& file) { kiln_.Load(std::move(run), file); }
    void PlayKilnRun() { kiln_.Play(); }
    void PauseKilnRun() { kiln_.Pause(); }
    void StopKilnRun() { kiln_.Stop(); }
    void SetKilnSpeed(std::optional<double> speed) { kiln_.SetSpeed(speed); }
    TKilnRunStatus KilnRunStatus() const { return kiln_.Status(); }
    const TTrendStore& Trends() const { return kiln_.Trends(); }

    // A reader of a section of the settings file outside the run's records (the [Api] section): the
    // file is read once, here, and never written; a missing key reads as empty.
    std::function<std::string(std::string_view key)> StoredSection(const std::string& section) const;

    // A state report of the line thread, as it reaches the main thread: lamps, faults, the view.
    void HandleReport(const TComReport& report);
    // Delivers the reports already waiting (the main thread otherwise does so in its event loop).
    void DeliverPendingReports();

    // Puts the values (and a playing kiln run's point now due) into the device memories at once, as a
    // refresh tick would; the start-up does so before BeforeConnect and the line opens.
    void PublishValuesNow();

    // One refresh tick and one RF counter tick, as their timers run them.
    void TimerRefreshTimer();
    void TimerRFCounterTimer();

private:
    std::string FinishRunLog();
    // Module 1 is index 0 of the run's modules; nullptr for a number not in the list.
    TModule* ModuleByNumber(int number) const;
    void Log(const std::string& line);
    void NoteLineFault(const TLineFault& fault);
    void HandleLineNotice(const TLineNotice& notice, const std::string& text);
    void LineWorksAgain();
    void WarnAboutBaudText();
    void LoadSavedModules(IniFile& ini);
    void SaveModules(IniFile& ini);
    void CheckAddress(int index);
    // After the line address, the mask or a module left: every module is checked again, the lower
    // number keeping a shared address byte.
    void RecheckAddresses();
    bool AnyRFModule() const;
    void PublishNow(int index);
    void SetModule1Address(std::uint8_t address);
    std::string ModuleLogPrefix(int number) const;
    void StopReports();
    void WaitForIdle();
    void PauseDeliveringReports(std::chrono::milliseconds pause);

    TSessionView& view_;
    TRun& run_;
    TComThread& thread_;
    TSessionOptions options_;

    // Lives in the main thread: the thread's reports are queued calls on it.
    QObject relay_;
    QTimer refreshTimer_;
    QTimer rfTimer_;

    TRefreshTick refresh_{run_.Modules};
    TLineActivity activity_;
    TStatusCaptions captions_;
    TLineFault loggedFault_;
    std::string lineNotice_;
    std::string baudWarned_;
    std::string apiAddress_;
    TSettingsLock settingsLock_;
    TSteadyKilnClock kilnClock_;
    TKilnDriver kiln_{kilnClock_, run_.Modules};

    std::array<bool, MaxModules> saved_{};
    std::array<TRFCounterTick, MaxModules> rfCounters_;

    bool started_ = false;
    bool threadStarted_ = false;
    bool connectRequested_ = false;
    bool shutdownBegun_ = false;
    bool connectedAtExit_ = false;
    // The log file is written: neither exit path writes it again.
    bool finished_ = false;
    // A connect was asked for and the port has not been opened since.
    bool openPending_ = false;
    // Shared with the thread's report handler, which may outlive this object.
    std::shared_ptr<TReportGate> gate_;
};

}  // namespace qvs
