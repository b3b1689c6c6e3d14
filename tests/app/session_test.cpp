/*
 * Exercises TSession, which ties a run's settings file, log, modules and communication thread to a
 * front end through the TSessionView callbacks. Start reads or initialises each settings section
 * and publishes the loaded values into device memory. It then calls the BeforeConnect option and
 * reconnects when the last run ended connected. Shutdown saves the settings, writes the log file
 * and returns its path, and throws and leaves the run going when either step fails. With no event
 * loop running, thread reports reach the view only through DeliverPendingReports. The second group
 * covers extra modules: numbering, address ownership under the mask, per-module configuration,
 * values, RF cells, CSV and saving.
 */
#include "app/session.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/run_log.h"
#include "device/device_memory.h"
#include "device/module.h"
#include "device/rf_texts.h"
#include "device/value_publishing.h"
#include "device/value_table.h"
#include "settings/settings_records.h"
#include "settings/value_texts.h"
#include "support/pty_pair.h"

namespace qvs {
namespace {

namespace fs = std::filesystem;

// Creates one QCoreApplication for the whole test binary, or reuses one that already exists. argc
// and argv are static because QCoreApplication keeps references to them for as long as it lives.
QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "session_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() != nullptr ? nullptr : new QCoreApplication(argc, argv);
    return app != nullptr ? *app : *QCoreApplication::instance();
}

// Reads the file in binary mode so CR LF endings are compared as written.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Records every call the session makes into the front end. CurrentGeometry always answers 7, 8,
// 640 by 400, which lets a later run show that the saved geometry came from the view.
class RecordingView : public TSessionView {
public:
    void ApplyGeometry(const TView& view) override { applied = view; }
    std::optional<TWindowGeometry> CurrentGeometry() override {
        return TWindowGeometry{.Left = 7, .Top = 8, .Width = 640, .Height = 400};
    }
    void ConfigApplied(bool woodTemp, bool rfData) override {
        woodTempVisible = woodTemp;
        rfDataEnabled = rfData;
        configCalls++;
    }
    void StatusCaptionsChanged(const TStatusCaptions& c) override { captions = c; }
    void ThreadStateReported(const TComReport& report) override {
        // Counts reports flagged PortOpened separately, so a wait can stop at the first open port.
        if (report.PortOpened) portOpenedReports++;
        reports.push_back(report);
    }
    void LogLineAdded(const std::string& line) override { logLines.push_back(line); }

    TView applied{};
    // Both start true so that a call setting them false shows.
    bool woodTempVisible = true;
    bool rfDataEnabled = true;
    int configCalls = 0;
    TStatusCaptions captions;
    int portOpenedReports = 0;
    std::vector<TComReport> reports;
    std::vector<std::string> logLines;
};

// A temporary home with the settings file inside, and a run for each test.
class SessionTest : public ::testing::Test {
protected:
    // mkdtemp fills the XXXXXX part with a unique name, and HOME points there for the test. The
    // settings file lies in a sim subfolder, which the first start creates.
    void SetUp() override {
        App();
        char templ[] = "/tmp/qvs-session-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        setenv("HOME", dir_.c_str(), 1);
        settings_ = dir_ / "sim" / "test.cli";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Names the settings file through the -c option.
    std::vector<std::string> Args() const { return {"-c", settings_.string()}; }

    // The test plays the event loop until cond holds.
    template <typename Cond>
    bool PumpUntil(TSession& session, Cond cond) {
        // Gives up after ten seconds, so a report that never comes fails the test instead of
        // hanging it. Each round hands queued thread reports to the view, then sleeps 2 ms.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            session.DeliverPendingReports();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    fs::path dir_;
    fs::path settings_;
    // Short pacing keeps the thread's idle, retry and open waits to a few milliseconds, so state
    // changes arrive quickly.
    TRun run_{TComPacing{.IdleMs = 5, .RetryWaitMs = 5, .OpenMs = 1}};
};

TEST_F(SessionTest, FirstRunInitialisesEverySectionAndExitSavesSettingsAndLog) {
    RecordingView view;
    TSession session(view, run_);
    session.Start(Args());

    // With no file present, the first start names the working folder and the settings file, then
    // initialises all five sections in this order.
    const std::vector<std::string> expectedAfterStart = {
        "WorkingDir : " + (dir_ / "sim").string(),
        "ConfigFile : " + settings_.string(),
        "inicijalizacija - komunikacionih podešavanja",
        "inicijalizacija - dozvole komunikacionih podešavanja",
        "inicijalizacija - izgleda",
        "inicijalizacija - konfiguracije",
        "inicijalizacija - vrednosti",
    };
    ASSERT_EQ(session.LogLines().size(), 1 + expectedAfterStart.size());
    EXPECT_TRUE(StartsWith(session.LogLines()[0], "Start session: "));
    EXPECT_EQ(std::vector<std::string>(session.LogLines().begin() + 1, session.LogLines().end()), expectedAfterStart);
    // Every line reached the view as it was added.
    EXPECT_EQ(view.logLines, session.LogLines());
    EXPECT_TRUE(fs::exists(settings_));

    // Defaults reached the front end: geometry, type 5 without add-on, captions, no connect.
    EXPECT_EQ(view.applied.Left, 100);
    EXPECT_EQ(view.applied.Height, 332);
    EXPECT_EQ(view.configCalls, 1);
    EXPECT_FALSE(view.woodTempVisible);
    EXPECT_FALSE(view.rfDataEnabled);
    EXPECT_EQ(run_.Modules[0].DevType.load(), 5);
    EXPECT_EQ(view.captions, (TStatusCaptions{"COM1", DeviceTypeName(5), "Konekt", ""}));
    EXPECT_EQ(run_.Thread.GetState(), csIdle);
    // The four wood-temperature values start in state 2, even though type 5 without an add-on does
    // not show them.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(run_.Modules[0].Values[VWoodTemp1 + i].State.load(), 2);

    // Shutdown saves four sections (comm, view, config, values) after the start lines, then ends
    // with the end line. No save line is written for the comm permission section.
    const std::string logPath = session.Shutdown();
    EXPECT_EQ(fs::path(logPath).parent_path(), dir_ / "sim" / "Log");
    const std::string logText = ReadFile(logPath);
    EXPECT_NE(logText.find("inicijalizacija - vrednosti\r\nupis - komunikacionih podešavanja\r\n"
                           "upis - izgleda\r\nupis - konfiguracije\r\nupis - vrednosti\r\nEnd session: "),
              std::string::npos)
        << logText;

    // The next run reads what this one saved, including the front end's geometry.
    session.StopThread();
    // The second session reuses the same run, which is why the thread was stopped first.
    RecordingView next;
    TSession again(next, run_);
    again.Start(Args());
    // Index 3 follows the start, working folder and settings file lines; the sections are now read
    // instead of initialised.
    EXPECT_EQ(again.LogLines()[3], "čitanje - komunikacionih podešavanja");
    EXPECT_EQ(again.LogLines()[7], "čitanje - vrednosti");
    // The geometry the first view's CurrentGeometry answered at shutdown comes back from the file.
    EXPECT_EQ(next.applied.Left, 7);
    EXPECT_EQ(next.applied.Top, 8);
    EXPECT_EQ(next.applied.Width, 640);
    EXPECT_EQ(next.applied.Height, 400);
}

// The orderly end writes the settings file once, however many sections changed.
TEST_F(SessionTest, ExitWritesTheSettingsFileOnce) {
    RecordingView view;
    TSession session(view, run_);
    session.Start(Args());
    // The watch starts after Start, so only writes made by Shutdown count. IN_CLOSE_WRITE catches
    // a file written in place and IN_MOVED_TO one renamed into place, so one save gives one event
    // naming the file either way.
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, settings_.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    // The line settings change here, the window's geometry in the view: two sections to save.
    run_.CommSetup.TimeOut = 77;
    session.Shutdown();
    int writes = 0;
    // alignas lets the buffer be read as inotify_event. Reads stop once the nonblocking descriptor
    // has nothing left, and each event is a header followed by len bytes of name, which is how p
    // steps forward.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if (event->len > 0 && settings_.filename() == event->name) ++writes;
            p += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);
    // Two changed sections still make one write.
    EXPECT_EQ(writes, 1);
    const std::string saved = ReadFile(settings_);
    EXPECT_NE(saved.find("TimeOut=77\r\n"), std::string::npos);
    EXPECT_NE(saved.find("Left=7\r\n"), std::string::npos);
}

// A directory at the settings path makes the save fail. Shutdown then throws without logging
// anything or writing the log file, and leaves the thread idle and not asked to stop.
TEST_F(SessionTest, FailingSaveStopsTheExitAndLeavesTheRunGoing) {
    RecordingView view;
    TSession session(view, run_);
    session.Start(Args());
    const std::size_t linesBefore = session.LogLines().size();

    // A folder where the settings file was: it can be neither read nor replaced.
    fs::remove(settings_);
    fs::create_directory(settings_);
    EXPECT_THROW(session.Shutdown(), std::runtime_error);

    EXPECT_EQ(session.LogLines().size(), linesBefore);
    // Only the run's working file is there, no log file.
    std::vector<fs::path> logFiles;
    for (const auto& entry : fs::directory_iterator(dir_ / "sim" / "Log")) logFiles.push_back(entry.path());
    // Only the run's .log.part working file is in the Log folder.
    ASSERT_EQ(logFiles.size(), 1u);
    EXPECT_EQ(logFiles[0].string(), session.LogWorkingFile());
    EXPECT_FALSE(run_.Thread.TerminateRequested());
    EXPECT_EQ(run_.Thread.GetState(), csIdle);

    // Once the file can be written again, the exit goes through.
    fs::remove(settings_);
    // Once the directory is gone, the same call saves and exits.
    EXPECT_NO_THROW(session.Shutdown());
    EXPECT_TRUE(fs::exists(settings_));
}

// A pseudo-terminal pair gives the session a real line to open. The settings file, saved as
// connected on that line, makes Start connect.
TEST_F(SessionTest, ReconnectsWhenTheLastRunEndedConnectedAndKeepsThatOnARetriedExit) {
    test::PtyPair line;
    ASSERT_TRUE(line.Ok());
    fs::create_directories(settings_.parent_path());
    std::ofstream(settings_) << "[Comm]\r\nConnected=1\r\nCOMPort=" << line.SlavePath() << "\r\n";

    RecordingView view;
    TSession session(view, run_);
    session.Start(Args());
    // The connect caption reads Diskonekt after Start connects, against Konekt for an idle run.
    EXPECT_EQ(view.captions.Connect, "Diskonekt");
    EXPECT_EQ(view.captions.Port, line.SlavePath());
    // Reports arrive in order; those the window ignores are not sent, save the one after the open.
    ASSERT_TRUE(PumpUntil(session, [&] { return view.portOpenedReports > 0; }));
    EXPECT_TRUE(run_.CommSetup.Connected.load());
    std::vector<TComState> states;
    for (const TComReport& r : view.reports) {
        states.push_back(r.State);
        EXPECT_EQ(r.PortOpened, r.State == csReceive);
        EXPECT_NE(r.State, csRetryWait);
    }
    ASSERT_GE(states.size(), 4u);
    // The first four states come in this order: idle, fault, open, receive.
    EXPECT_EQ(std::vector<TComState>(states.begin(), states.begin() + 4),
              (std::vector<TComState>{csIdle, csFault, csOpen, csReceive}));

    // The log file cannot be written: a file stands where its folder should be (the working file, gone
    // with the folder, goes on taking lines).
    fs::remove_all(dir_ / "sim" / "Log");
    // An empty file named Log stands where the folder was.
    std::ofstream(dir_ / "sim" / "Log") << "";
    // The failing exit has already disconnected, so the caption is back to Konekt, yet the
    // settings file still says connected.
    EXPECT_THROW(session.Shutdown(), std::runtime_error);
    EXPECT_EQ(view.captions.Connect, "Konekt");
    EXPECT_NE(ReadFile(settings_).find("Connected=1"), std::string::npos);

    // The retry saves the connection as it was when the exit began, so the next run reconnects.
    fs::remove(dir_ / "sim" / "Log");
    // The retried exit saves Connected=1, the state when the first exit began, though the line is
    // disconnected by now.
    EXPECT_NO_THROW(session.Shutdown());
    EXPECT_NE(ReadFile(settings_).find("Connected=1"), std::string::npos);
    // StopThread returns true and leaves Connected cleared.
    EXPECT_TRUE(session.StopThread());
    EXPECT_FALSE(run_.CommSetup.Connected.load());
    // The thread's last reports were dropped, not left for a loop that no longer serves this run.
    const std::size_t seen = view.reports.size();
    // Processing whatever was posted delivers no further report to the view.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(view.reports.size(), seen);
}

// The values the file holds are in the device memory before anything may read it: before the
// front end's BeforeConnect (the HTTP interface listens there) and before the line opens.
TEST_F(SessionTest, LoadedValuesArePublishedBeforeTheLineOpens) {
    // Temp1 is stored as 600 tenths with state 2, so the device memory should hold 6000
    // hundredths.
    fs::create_directories(settings_.parent_path());
    std::ofstream(settings_) << "[Value]\r\nTemp1=600\r\nTemp1S=2\r\n";
    RecordingView view;
    TSession session(view, run_);
    TSessionOptions options;
    std::vector<std::int16_t> before;
    // Snapshots all DevMemSize words of module 1 at the moment BeforeConnect runs.
    options.BeforeConnect = [&](TSession& s) {
        for (int word = 0; word < DevMemSize; ++word) before.push_back(s.ReadWord(1, word));
    };
    session.Start(Args(), options);
    ASSERT_EQ(before.size(), static_cast<std::size_t>(DevMemSize));
    EXPECT_NE(std::count(before.begin(), before.end(), 6000), 0) << "Temp 1 is not in the device memory";
    // What the first tick publishes is there already.
    session.TimerRefreshTimer();
    for (int word = 0; word < DevMemSize; ++word) EXPECT_EQ(session.ReadWord(1, word), before[word]) << word;
}

// A start that fails leaves no working log behind; the lines it logged stay in memory.
TEST_F(SessionTest, FailedStartTakesItsWorkingLogAway) {
    RecordingView view;
    TSession session(view, run_);
    TSessionOptions options;
    std::string working;
    // Grabs the working file name while it exists, then fails Start from inside BeforeConnect.
    options.BeforeConnect = [&](TSession&) {
        working = session.LogWorkingFile();
        throw std::runtime_error("port in use");
    };
    EXPECT_THROW(session.Start(Args(), options), std::runtime_error);
    ASSERT_FALSE(working.empty());
    // The failure removes the working file and clears its name.
    EXPECT_FALSE(fs::exists(working));
    EXPECT_EQ(session.LogWorkingFile(), "");
}

}  // namespace
}  // namespace qvs

namespace qvs {
namespace {

// Reads the file in binary mode, for byte-for-byte comparisons of the saved settings.
std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The same fixture as SessionTest, under its own name for the module tests.
class SessionModulesTest : public SessionTest {};

// A second start and shutdown rewrite the file byte for byte, and a run with only module 1 writes
// no Module sections.
TEST_F(SessionModulesTest, OneModuleFileRoundTripsByteForByte) {
    {
        RecordingView view;
        TSession session(view, run_);
        session.Start(Args());
        session.Shutdown();
    }
    const std::string first = FileText(settings_);
    {
        RecordingView view;
        TSession session(view, run_);
        session.Start(Args());
        EXPECT_EQ(session.ModuleList().size(), 1u);
        session.Shutdown();
    }
    EXPECT_EQ(FileText(settings_), first);
    EXPECT_EQ(first.find("Module"), std::string::npos);
}

TEST_F(SessionModulesTest, TwoModuleFileRoundTripsAndARunOnlyModuleIsNotSaved) {
    {
        RecordingView view;
        TSession session(view, run_);
        TSessionOptions options;
        // The ExtraModules option adds module 2 for this run only, so AddModule then gets number
        // 3.
        options.ExtraModules = {{.Address = 3, .Type = 1}};
        session.Start(Args(), options);
        EXPECT_EQ(session.AddModule({.Address = 2, .Type = 6}), 3);
        // Sets Temp row 4 of module 3 to 123 tenths, state 2, ready, no error. Modules is indexed
        // by number minus one.
        session.SetValue(3, TPanel::Temp, 4, 123, 2, true, false);
        EXPECT_EQ(run_.Modules[2].DevMem[IxTemp4], 1230) << "published at once";
        EXPECT_EQ(session.ModuleList().size(), 3u);
        session.Shutdown();
    }
    const std::string first = FileText(settings_);
    // Module 3's section holds its address, type and add-on, and its RF id table gets a numbered
    // section of its own.
    EXPECT_NE(first.find("[Module3]\r\nAddress=2\r\nTipQVS=6\r\nDodaci=0\r\n"), std::string::npos);
    EXPECT_NE(first.find("[RFId3]"), std::string::npos);
    EXPECT_EQ(first.find("[Module2]"), std::string::npos) << "the --module module is for one run";
    {
        RecordingView view;
        TSession session(view, run_);
        session.Start(Args());
        const auto list = session.ModuleList();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[1].Number, 3);
        EXPECT_EQ(list[1].Type, 6);
        // The value set before the last shutdown comes back on the next start.
        EXPECT_EQ(session.ReadValue(3, TPanel::Temp, 4).Value.load(), 123);
        session.Shutdown();
    }
    EXPECT_EQ(FileText(settings_), first);
    {
        RecordingView view;
        TSession session(view, run_);
        session.Start(Args());
        // Removing module 3 drops all of its numbered sections, the RF counters included.
        session.RemoveModule(3);
        session.Shutdown();
    }
    const std::string last = FileText(settings_);
    EXPECT_EQ(last.find("[Module3]"), std::string::npos);
    EXPECT_EQ(last.find("[RFcnt3]"), std::string::npos);
}

// Module 1 holds address 1, so the added module gets a number but does not run, and the log names
// the module holding the address. Type 7 is refused with an exception, and so is removing module
// 1.
TEST_F(SessionModulesTest, ALaterModuleOnATakenAddressIsNotStartedAndTheLogSaysWhy) {
    RecordingView view;
    TSession session(view, run_);
    session.Start(Args());
    const int number = session.AddModule({.Address = 1, .Type = 6});
    EXPECT_FALSE(session.ModuleList()[1].Running);
    EXPECT_EQ(session.LogLines().back(),
              "Modul " + std::to_string(number) + ": nije pokrenut, adresa 1 je već adresa modula 1");
    EXPECT_THROW(session.AddModule({.Address = 4, .Type = 7}), std::runtime_error);
    EXPECT_THROW(session.RemoveModule(1), std::runtime_error);
}

// Sections of modules past the sixteenth are not loaded, and the log says how many and why.
TEST_F(SessionModulesTest, ModulesPastTheLimitAreCountedAndReported) {
    // Writes module 2 plus a thousand modules numbered 17 to 1016, each with a lowercase value
    // section. The log counts the skipped modules, not the sections.
    fs::create_directories(settings_.parent_path());
    {
        std::ofstream out(settings_, std::ios::binary);
        out << "[Config]\r\nTipQVS=5\r\n[Module2]\r\nAddress=2\r\nTipQVS=6\r\nDodaci=0\r\n";
        for (int n = 17; n < 1017; ++n) {
            out << "[Module" << n << "]\r\nAddress=3\r\nTipQVS=6\r\n[module" << n << "Value]\r\nTemp1=1\r\n";
        }
    }
    RecordingView view;
    TSession session(view, run_);
    session.Start(Args());
    ASSERT_EQ(session.ModuleList().size(), 2u) << "module 2 is loaded";
    EXPECT_EQ(session.ModuleList()[1].Number, 2);
    const auto& lines = session.LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Moduli posle 16. nisu učitani (najviše 16 modula): preskočeno 1000 modula iz odeljaka "
                        "[Module17] i dalje"),
              lines.end());
}

// What the add dialog proposes and refuses: the owner of an address's byte, with the mask in force.
TEST_F(SessionModulesTest, AddressOwnerAndFirstFreeAddressFollowTheMask) {
    // Ownership compares addresses ORed with the mask. With mask 2, 3 | 2 = 3 = 1 | 2, so module 1
    // owns 3, and 6 | 2 = 6 = 4 | 2, so the module at 4 owns 6. 5 | 2 = 7 matches no module, and 0
    // means free.
    RecordingView view;
    TSession session(view, run_);
    session.Start(Args());
    // Module 1 is put at address 1 with no mask, so the cases start from known values.
    run_.CommSetup.Address = 1;
    run_.CommSetup.MAddress = 0;
    const int second = session.AddModule({.Address = 2, .Type = 1});
    // A second module on address 2 is added but does not run, because the first one holds that
    // byte.
    const int shadowed = session.AddModule({.Address = 2, .Type = 1});
    ASSERT_FALSE(session.ModuleList()[2].Running);
    const int fourth = session.AddModule({.Address = 4, .Type = 1});
    struct Case {
        const char* name;
        std::uint8_t mask;
        int address;
        int owner;
    };
    const Case cases[] = {
        {"module_one_holds_its_address", 0, 1, 1},
        {"the_first_module_on_a_byte_owns_it", 0, 2, second},
        {"a_free_address", 0, 3, 0},
        {"a_later_module", 0, 4, fourth},
        {"the_mask_joins_3_to_module_one", 2, 3, 1},
        {"the_mask_joins_6_to_4", 2, 6, fourth},
        {"the_mask_leaves_5_free", 2, 5, 0},
    };
    for (const Case& c : cases) {
        run_.CommSetup.MAddress = c.mask;
        EXPECT_EQ(session.AddressOwner(c.address), c.owner) << c.name;
    }
    run_.CommSetup.MAddress = 0;
    // With no mask, 1, 2 and 4 are held, so 3 is the first free address.
    EXPECT_EQ(session.FirstFreeAddress(), 3);
    session.RemoveModule(second);
    EXPECT_EQ(session.AddressOwner(2), shadowed) << "the module left behind holds the byte now";
    // With mask 0xFE, any address ORs to 0xFE or 0xFF. Module 1 gives 0xFF and address 2 gives
    // 0xFE, so none is free and the answer is 0.
    run_.CommSetup.MAddress = 0xFE;
    EXPECT_EQ(session.FirstFreeAddress(), 0) << "every address makes one of two bytes, both held";
    run_.CommSetup.MAddress = 0;
}

// Applying type 6 to module 1 moves the comm address to 2 and turns RF id index 4 into sensor 5's
// serial. It also starts the RF timer, enables RF data in the view and logs the type.
TEST_F(SessionModulesTest, ConfigurationChoiceSetsTheModuleUpAndTellsTheFrontEnd) {
    RecordingView view;
    TSession session(view, run_);
    session.Start(Args());
    // Module 1's RF ids are saved here and put back at the end.
    const std::array<std::string, RFIdCount> savedRFId = run_.Modules[0].RFId;

    // Address 9 makes the move to 2 visible.
    run_.CommSetup.Address = 9;
    run_.Modules[0].RFId[4] = "1.2.3.4";
    session.ApplyConfiguration(1, {.Type = 6, .AddOn = 0, .WoodType = 0});  // "EMC" keeps the default group
    EXPECT_EQ(run_.Modules[0].DevType.load(), 6);
    EXPECT_EQ(run_.Modules[0].DevType.load(), 6);
    EXPECT_EQ(run_.CommSetup.Address.load(), 2);
    EXPECT_EQ(SerialToText(run_.Modules[0].RFSensors, 5), "1.2.3.4");
    EXPECT_EQ(GetWoodType(run_.Modules[0]), 3);
    EXPECT_TRUE(session.RFTimerRunning());
    EXPECT_TRUE(view.rfDataEnabled);
    EXPECT_FALSE(view.woodTempVisible);
    EXPECT_EQ(view.captions.Device, "QVS-RF_6.xx");
    EXPECT_EQ(session.LogLines().back(), "QVS: 6");
    EXPECT_EQ(session.Configuration(1).Type, 6);

    struct Case {
        std::uint8_t type, addOn;
        bool woodTemps;
    };
    // Non-RF types put the address back to 1 and stop the RF timer. Of these, only type 5 with
    // add-on 2 shows the wood-temperature grid.
    for (const Case& c : {Case{3, 0, false}, Case{5, 1, false}, Case{5, 2, true}}) {
        // Labels each case as type times ten plus add-on, for example 52.
        SCOPED_TRACE(int{c.type} * 10 + c.addOn);
        session.ApplyConfiguration(1, {.Type = c.type, .AddOn = c.addOn});
        EXPECT_EQ(run_.Modules[0].DevType.load(), c.type);
        EXPECT_EQ(run_.CommSetup.Address.load(), 1);
        EXPECT_FALSE(session.RFTimerRunning());
        EXPECT_FALSE(view.rfDataEnabled);
        EXPECT_EQ(view.woodTempVisible, c.woodTemps);
    }

    // Another module takes its own type and keeps its address; module 1 stays as it was.
    const int number = session.AddModule({.Address = 4, .Type = 1});
    // The view's call count shows that configuring another module leaves the front end untouched.
    const int calls = view.configCalls;
    session.ApplyConfiguration(number, {.Type = 6});
    EXPECT_EQ(run_.Modules[number - 1].DevType.load(), 6);
    EXPECT_EQ(run_.Modules[number - 1].Address.load(), 4);
    EXPECT_EQ(run_.Modules[0].DevType.load(), 5);
    EXPECT_EQ(view.configCalls, calls);
    EXPECT_EQ(session.LogLines().back(), "Modul " + std::to_string(number) + ": QVS: 6");
    // An unknown type throws, and so does a module number that is not in use.
    EXPECT_THROW(session.ApplyConfiguration(number, {.Type = 9}), std::runtime_error);
    EXPECT_THROW(session.ApplyConfiguration(16, {.Type = 1}), std::runtime_error);
    run_.Modules[0].RFId = savedRFId;
}

// A mask text that is not a number is refused. BadField names the mask field, and nothing is
// copied or logged.
TEST_F(SessionModulesTest, CommunicationSettingsAreCopiedAndLoggedUnlessAMaskIsBad) {
    RecordingView view;
    TSession session(view, run_);
    session.Start(Args());
    TCommDialogValues values;
    values.Address = 7;
    values.MAddress = "12a";
    values.MRedirectAddress = "0";
    const std::size_t lines = session.LogLines().size();

    EXPECT_EQ(session.ApplyCommSettings(values).BadField, MaskFieldCaption);
    EXPECT_EQ(run_.CommSetup.Address.load(), 1);
    EXPECT_EQ(session.LogLines().size(), lines);

    values.MAddress = "0";
    // A valid set is copied, reported as a parameter change and logged as one Setup line.
    const TCommApplyResult applied = session.ApplyCommSettings(values);
    EXPECT_FALSE(applied.BadField);
    EXPECT_TRUE(applied.Changes.Params);
    EXPECT_EQ(run_.CommSetup.Address.load(), 7);
    ASSERT_EQ(session.LogLines().size(), lines + 1);
    EXPECT_TRUE(StartsWith(session.LogLines().back(), "Setup")) << session.LogLines().back();
}

// EditableValue returns a value only for an existing module and a row its type has; type 5 has no
// Temp row 3.
TEST_F(SessionModulesTest, OnlyRowsTheTypeHasCanBeEditedAndAnEditIsPublished) {
    RecordingView view;
    TSession session(view, run_);
    session.Start(Args());
    session.ApplyConfiguration(1, {.Type = 5});
    EXPECT_FALSE(session.EditableValue(1, TPanel::Temp, 3));
    EXPECT_FALSE(session.EditableValue(2, TPanel::Temp, 1)) << "no module 2";
    ASSERT_TRUE(session.EditableValue(1, TPanel::Temp, 2));

    // Edits a copy and hands it to EditValue, which stores it and publishes at once: 456 tenths
    // becomes 4560.
    TSensorValue edited = *session.EditableValue(1, TPanel::Temp, 2);
    edited.Value = 456;
    edited.State = 2;  // active
    edited.Ready = true;
    session.EditValue(1, TPanel::Temp, 2, edited);
    EXPECT_EQ(run_.Modules[0].Values[VTemp1 + 1].Value.load(), 456);
    EXPECT_EQ(run_.Modules[0].DevMem[IxTemp2], 4560);
    // A row the type lacks throws.
    EXPECT_THROW(session.EditValue(1, TPanel::Temp, 3, edited), std::runtime_error);

    const int rf = session.AddModule({.Address = 2, .Type = 6});
    // The RF type has Temp row 3.
    EXPECT_TRUE(session.EditableValue(rf, TPanel::Temp, 3));
}

// With another module present, the config and value save lines about module 1 carry a Modul 1
// prefix. The view line has no prefix.
TEST_F(SessionModulesTest, WithSeveralModulesTheLinesAboutModuleOneNameIt) {
    RecordingView view;
    TSession session(view, run_);
    TSessionOptions options;
    options.ExtraModules = {{.Address = 2, .Type = 6}};
    session.Start(Args(), options);
    const std::string logText = FileText(session.Shutdown());
    EXPECT_NE(
        logText.find("\r\nupis - izgleda\r\nModul 1: upis - konfiguracije\r\nModul 1: upis - vrednosti\r\n"),
        std::string::npos)
        << logText;
}

// Module 1 at address 1, one more module; mask and module 1's type decide who is shadowed.
TEST_F(SessionModulesTest, AChangedMaskOrModuleOneTypeChecksEveryAddressAgain) {
    RecordingView view;
    TSession session(view, run_);
    session.Start(Args());
    const int number = session.AddModule({.Address = 3, .Type = 1});
    ASSERT_TRUE(session.ModuleList()[1].Running);

    TCommDialogValues values;
    values.Address = 1;
    values.MAddress = "2";  // 1|2 == 3|2
    values.MRedirectAddress = "0";
    // Applying a mask checks every module again. With 1 | 2 == 3 | 2, the module at 3 stops and
    // its log line names module 1.
    ASSERT_FALSE(session.ApplyCommSettings(values).BadField);
    EXPECT_FALSE(session.ModuleList()[1].Running);
    EXPECT_FALSE(run_.Modules[number - 1].Running.load());
    const std::string shadowed =
        "Modul " + std::to_string(number) + ": nije pokrenut, adresa 3 je već adresa modula 1";
    EXPECT_NE(std::find(session.LogLines().begin(), session.LogLines().end(), shadowed), session.LogLines().end());

    // Mask 0 frees address 3 again, and the module runs.
    values.MAddress = "0";
    ASSERT_FALSE(session.ApplyCommSettings(values).BadField);
    EXPECT_TRUE(session.ModuleList()[1].Running);

    // The RF type moves module 1 to address 2, which a later module holds.
    session.RemoveModule(number);
    const int second = session.AddModule({.Address = 2, .Type = 1});
    ASSERT_TRUE(session.ModuleList()[1].Running);
    // Type 6 moves module 1 to address 2, which stops the module there. Going back to type 5
    // restores address 1 and restarts that module.
    session.ApplyConfiguration(1, {.Type = 6});
    EXPECT_FALSE(session.ModuleList()[1].Running);
    EXPECT_EQ(session.LogLines().back(),
              "Modul " + std::to_string(second) + ": nije pokrenut, adresa 2 je već adresa modula 1");
    session.ApplyConfiguration(1, {.Type = 5});
    EXPECT_TRUE(session.ModuleList()[1].Running);
}

// The wireless sensor table and its counters of an RF module other than module 1 are its own.
TEST_F(SessionModulesTest, AnRFModuleBesideModuleOneHasItsOwnSlotsAndKeepsCounting) {
    RecordingView view;
    TSession session(view, run_);
    session.Start(Args());
    const int rf = session.AddModule({.Address = 2, .Type = 6});
    // Module 1's serial for sensor 5 is kept, to show the edit does not reach it.
    const std::string firstSerial = session.RFCellText(1, 5, rfcSN);

    // EditRFCell takes the module number last. Setting a serial on the RF module marks that sensor
    // registered.
    EXPECT_TRUE(session.EditRFCell(5, rfcSN, "1.2.3.4", rf));
    EXPECT_EQ(session.RFCellText(rf, 5, rfcSN), "1.2.3.4");
    EXPECT_EQ(session.RFCellText(1, 5, rfcSN), firstSerial);
    EXPECT_EQ(run_.Modules[rf - 1].RFSensors[4].Sts, stsRegistered);

    // Module 1 is no RF type: the counters still run for the other one.
    session.ApplyConfiguration(1, {.Type = 3});
    EXPECT_TRUE(session.RFTimerRunning());
    session.RemoveModule(rf);
    session.ApplyConfiguration(1, {.Type = 3});
    EXPECT_FALSE(session.RFTimerRunning());
}

// CSV import and export act on the module asked for; module 1 stays as it was.
TEST_F(SessionModulesTest, ValueCsvActsOnTheModuleItNames) {
    RecordingView view;
    TSession session(view, run_);
    session.Start(Args());
    const int second = session.AddModule({.Address = 9, .Type = 5});
    session.SetValue(second, TPanel::Temp, 1, 321, 2, true, false);
    session.SetValue(1, TPanel::Temp, 1, 111, 2, true, false);

    // The text export shows 321 tenths as 32.1.
    const std::string secondCsv = session.ValuesCsv(second);
    EXPECT_NE(secondCsv, session.ValuesCsv(1));
    EXPECT_NE(secondCsv.find("32.1"), std::string::npos) << secondCsv;

    const fs::path file = dir_ / "second.csv";
    // Exporting to a file and importing it back restores 321 after the value was set to 5.
    session.ExportValueFile(second, file.string());
    session.SetValue(second, TPanel::Temp, 1, 5, 2, true, false);
    session.ImportValueFile(second, file.string());
    EXPECT_EQ(session.ReadValue(second, TPanel::Temp, 1).Value.load(), 321);
    EXPECT_EQ(session.ReadValue(1, TPanel::Temp, 1).Value.load(), 111);

    // Module 1 takes module 2's file; module 2 keeps its own.
    session.SetValue(second, TPanel::Temp, 1, 7, 2, true, false);
    // Importing text into module 1 changes only module 1.
    session.ImportValuesCsv(1, secondCsv);
    EXPECT_EQ(session.ReadValue(1, TPanel::Temp, 1).Value.load(), 321);
    EXPECT_EQ(session.ReadValue(second, TPanel::Temp, 1).Value.load(), 7);

    // Module 9 is not in use. Text that is not CSV and a missing file also throw, and all three
    // leave the value at 7.
    EXPECT_THROW(session.ValuesCsv(9), std::runtime_error);
    EXPECT_THROW(session.ImportValuesCsv(second, "no csv"), std::runtime_error);
    EXPECT_THROW(session.ImportValueFile(second, (dir_ / "missing.csv").string()), std::runtime_error);
    EXPECT_EQ(session.ReadValue(second, TPanel::Temp, 1).Value.load(), 7);
}

// Parses address:type with an optional add-on. The cases accept 2:6 and 7:5:2. They refuse address
// 0 or 256, type 7, add-on 1 with type 6, missing or extra parts, a non-number and empty text, and
// each refusal must fill error.
TEST(ModuleSpec, ParsesGoodTextsAndNamesWhatIsWrong) {
    struct Case {
        const char* text;
        bool ok;
        TModuleSpec spec;
    };
    const Case cases[] = {
        {"2:6", true, {.Address = 2, .Type = 6}},
        {"7:5:2", true, {.Address = 7, .Type = 5, .AddOn = 2}},
        {"0:5", false, {}},
        {"256:5", false, {}},
        {"2:7", false, {}},
        {"2:6:1", false, {}},
        {"2", false, {}},
        {"2:5:1:1", false, {}},
        {"x:5", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto spec = ParseModuleSpec(c.text, error);
        EXPECT_EQ(spec.has_value(), c.ok) << c.text;
        if (spec && c.ok) {
            EXPECT_EQ(spec->Address, c.spec.Address) << c.text;
            EXPECT_EQ(spec->Type, c.spec.Type) << c.text;
            EXPECT_EQ(spec->AddOn, c.spec.AddOn) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

}  // namespace
}  // namespace qvs
