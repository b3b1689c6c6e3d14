// qvs-master against the built simulator on its virtual port: scan, read, replay of a recorded trace,
// and monitor on a tapped line.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/master_line.h"
#include "support/line_tap.h"

namespace qvs::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The bound on every wait in these tests: each master run, each simulator's exit, and each polling
// loop that waits for a state to show.
constexpr milliseconds Patience{20000};

// The whole file as bytes. A file that cannot be opened, such as a trace not yet created, gives an
// empty string, because nothing is inserted from its buffer.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits on '\n' and drops empty lines, so a trailing newline adds no element. A '\r' before a
// '\n' stays in the line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// A JSON string field of a trace line (the fields these tests read hold no escapes).
std::string Field(const std::string& line, const std::string& name) {
    // Finds the first `"name":"` and takes the text up to the next quote. Absent and empty fields
    // both give "", which the tests rely on to tell an unanswered record. For
    // `{"direction":"exchange"}` and "direction", the key is found at 1 and the value is
    // "exchange".
    const std::string key = "\"" + name + "\":\"";
    const auto at = line.find(key);
    if (at == std::string::npos) return {};
    const auto end = line.find('"', at + key.size());
    return line.substr(at + key.size(), end - at - key.size());
}

// Exit stays -1 when the program could not be started, did not end within Patience, or ended by a
// signal. Out and Err are the captured standard output and standard error.
struct MasterRun {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

class MasterProgram : public ::testing::Test {
protected:
    // Each test gets its own directory from mkdtemp. The settings file lives under it, and the
    // port path is handed to the simulator as --virtual-port and to the master as its port
    // argument.
    void SetUp() override {
        char templ[] = "/tmp/qvs-master-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        home_ = templ;
        settings_ = home_ / "sim" / "e2e.cli";
        port_ = home_ / "ttyQVS";
        fs::create_directories(settings_.parent_path());
    }
    // Removes the directory with every trace, capture and output file the test wrote.
    void TearDown() override { fs::remove_all(home_); }

    // The comm text goes into the [Comm] section after COMPort, and values into [Value], all with
    // CRLF line ends. The stream is a temporary, so the file is flushed and closed before the next
    // statement.
    void WriteSettings(const std::string& values, const std::string& comm = {}) {
        std::ofstream(settings_) << "[Comm]\r\nCOMPort=/nonexistent\r\n"
                                 << comm << "[Config]\r\nTipQVS=5\r\nDodaci=0\r\n"
                                 << "[Value]\r\n"
                                 << values;
    }

    // HOME and the XDG directories point into the test's directory. Every launch writes sim.out
    // afresh, and extra arguments come after the port options.
    void Launch(std::unique_ptr<SimProcess>& sim, std::vector<std::string> extraArgs = {}) {
        sim = std::make_unique<SimProcess>();
        std::vector<std::string> args{"--headless", "-c", settings_.string(), "--virtual-port",
                                      port_.string()};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        const std::map<std::string, std::string> env{{"HOME", home_.string()},
                                                     {"XDG_CONFIG_HOME", (home_ / ".config").string()},
                                                     {"XDG_DOCUMENTS_DIR", (home_ / "Documents").string()}};
        ASSERT_TRUE(sim->Start(QVS_SIM_BINARY, args, env, (home_ / "sim.out").string()));
    }

    // Expects a raw wait status of 0, that is a normal exit with code 0, after SIGTERM. After a
    // successful wait pid_ is -1, so reset() sends no SIGKILL; after a failed wait the destructor
    // kills the process.
    static void Stop(std::unique_ptr<SimProcess>& sim) {
        ASSERT_TRUE(sim->Signal(SIGTERM));
        EXPECT_EQ(sim->WaitExit(Patience), 0);
        sim.reset();
    }

    // Runs one program to its end and collects its output. No extra environment is given, so the
    // child inherits the test's. All runs share master.out and master.out.err, truncated each
    // time, so runs must not overlap. A run that outlasts Patience gives -1, since WIFEXITED(-1)
    // is false, and is killed when `master` goes out of scope. binary lets a wrapper such as
    // prlimit run in the master's place.
    MasterRun Master(const std::vector<std::string>& args, const std::string& binary = QVS_MASTER_BINARY) {
        SimProcess master;
        const std::string out = (home_ / "master.out").string();
        MasterRun run;
        if (!master.Start(binary, args, {}, out)) return run;
        const int status = master.WaitExit(Patience);
        run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.Out = ReadFile(out);
        run.Err = ReadFile(out + ".err");
        return run;
    }

    // Sends one request until the answer's text holds expected (the simulator publishes on its tick).
    bool WaitFor(const std::vector<std::string>& request, const std::string& expected,
                 const std::string& port = {}) {
        // Each try is a separate "send" with a 200 ms timeout, repeated 50 ms apart. It returns
        // true as soon as the expected text shows in standard output, and false once Patience has
        // passed. An empty port means the simulator's own port.
        const auto deadline = Clock::now() + Patience;
        while (Clock::now() < deadline) {
            std::vector<std::string> args{"send", port.empty() ? port_.string() : port, "--timeout", "200"};
            args.insert(args.end(), request.begin(), request.end());
            if (Master(args).Out.find(expected) != std::string::npos) return true;
            std::this_thread::sleep_for(milliseconds(50));
        }
        return false;
    }

    // The test's temporary directory, removed in TearDown.
    fs::path home_;
    // The settings file passed to the simulator with -c.
    fs::path settings_;
    // The virtual port's path, created by the simulator.
    fs::path port_;
};

TEST_F(MasterProgram, ScanFindsEveryModuleOnTheLineWithItsType) {
    WriteSettings("");
    std::unique_ptr<SimProcess> sim;
    // Address 1 comes from the settings file (TipQVS=5). The two --module options add addresses 2
    // and 9, with the number after the colon shown as the type: 6 and 3.
    Launch(sim, {"--module", "2:6", "--module", "9:3"});
    ASSERT_TRUE(WaitFor({"0x00", "7"}, "ident"));

    const MasterRun scan =
        Master({"scan", port_.string(), "--from", "1", "--to", "12", "--timeout", "100", "--retries", "0"});
    EXPECT_EQ(scan.Exit, 0) << scan.Err;
    const auto lines = Lines(scan.Out);
    ASSERT_EQ(lines.size(), 4u) << scan.Out;  // the header and three modules
    // The first 24 columns hold the address, the address byte 0xA0 plus the address, and the
    // type's name.
    EXPECT_EQ(lines[1].substr(0, 24), "1        0xA1  QVS-T2_5.") << scan.Out;
    EXPECT_EQ(lines[2].substr(0, 24), "2        0xA2  QVS-RF_6.") << scan.Out;
    EXPECT_EQ(lines[3].substr(0, 24), "9        0xA9  QVS-T2_3.") << scan.Out;

    // A range with no module gives exit 3, the same code as an unanswered send below.
    const MasterRun empty =
        Master({"scan", port_.string(), "--from", "3", "--to", "4", "--timeout", "50", "--retries", "0"});
    EXPECT_EQ(empty.Exit, 3);
    Stop(sim);
}

TEST_F(MasterProgram, ReadAndSendGiveWhatTheSimulatorWasSetTo) {
    // The settings 253 and 115 come back as words 66 and 67 holding ten times as much: 2530 =
    // 0x09E2 and 1150 = 0x047E.
    WriteSettings("Temp1=253\r\nTemp1S=2\r\nEMC2=115\r\nEMC2S=2\r\n");
    std::unique_ptr<SimProcess> sim;
    Launch(sim, {"--module", "2:6"});
    // Waits until the simulator's tick has published the value before the full read is taken.
    ASSERT_TRUE(WaitFor({"0x51", "66"}, "(2530)"));

    const MasterRun read = Master({"read", port_.string()});
    EXPECT_EQ(read.Exit, 0) << read.Err;
    EXPECT_NE(read.Out.find("word 66 = 0x09E2 (2530)"), std::string::npos) << read.Out;
    EXPECT_NE(read.Out.find("word 67 = 0x047E (1150)"), std::string::npos) << read.Out;
    EXPECT_EQ(read.Out.find("0x7D"), std::string::npos) << "sensor slots belong to the RF type";

    // The RF module at address 2 read as JSON, one record per line; every record must carry result
    // 0.
    const MasterRun rf = Master({"read", port_.string(), "--address", "2", "--json"});
    EXPECT_EQ(rf.Exit, 0) << rf.Err;
    const auto records = Lines(rf.Out);
    // Identification, four pages, 255 words, 14 records and 14 statuses; no channel request, which writes.
    EXPECT_EQ(records.size(), 1u + 4 + 255 + 28);
    for (const auto& r : records) EXPECT_NE(r.find("\"result\":0"), std::string::npos) << r;

    // Each case gives the expected exit code and a text that standard output must hold. An empty
    // text always matches, because find("") is 0.
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int exit;
        std::string text;
    };
    // Exit codes: 0 answered, 1 refused, 2 usage, 3 no answer, 4 line fault. Word 255 is a request
    // the simulator refuses, while 256 is already refused by the master as a usage fault.
    const Row rows[] = {
        {"answered", {"send", port_.string(), "0x51", "66"}, 0, "word 66 = 0x09E2 (2530)"},
        {"refused", {"send", port_.string(), "0x51", "255"}, 1, "  refused  error 0xB1: command refused"},
        {"no_answer", {"send", port_.string(), "--address", "5", "--timeout", "50", "0x00", "1"}, 3, ""},
        // A request this program built is shown decoded, answered or not.
        {"no_answer_json",
         {"send", port_.string(), "--address", "5", "--timeout", "50", "--retries", "0", "--json", "0x00",
          "1"},
         3,
         "\"command\":\"0x00 identification, echo 1\""},
        {"values_as_numbers",
         {"send", port_.string(), "--json", "0x51", "66"},
         0,
         "\"values\":{\"value\":2530,\"word\":66}"},
        {"usage", {"send", port_.string(), "0x51", "256"}, 2, ""},
        {"line_fault", {"send", (home_ / "no-such-port").string(), "0x00", "1"}, 4, ""},
    };
    for (const Row& row : rows) {
        const MasterRun run = Master(row.args);
        EXPECT_EQ(run.Exit, row.exit) << row.name << ": " << run.Out << run.Err;
        EXPECT_NE(run.Out.find(row.text), std::string::npos) << row.name << ": " << run.Out;
        // No line may pair an ok result with an error text.
        EXPECT_EQ(run.Out.find("ok  error"), std::string::npos) << row.name << ": " << run.Out;
    }
    Stop(sim);
}

TEST_F(MasterProgram, ReplayPassesAgainstTheSameModuleAndNamesTheOneChangedValue) {
    WriteSettings("Temp1=253\r\nTemp1S=2\r\n");
    const fs::path trace = home_ / "recorded.jsonl";
    std::unique_ptr<SimProcess> sim;
    // Only this first run records a trace.
    Launch(sim, {"--trace-file", trace.string()});
    // The readiness flags come a few ticks after the values: both before anything is recorded.
    ASSERT_TRUE(WaitFor({"0x51", "66"}, "(2530)"));
    ASSERT_TRUE(WaitFor({"0x11", "2"}, "air ready 0x0F"));
    // The read with --channels is the recording that is later replayed.
    ASSERT_EQ(Master({"read", port_.string(), "--channels"}).Exit, 0);
    Stop(sim);
    // The recording is the read, from its identification request on; the waiting polls before it saw
    // the values still coming.
    const auto all = Lines(ReadFile(trace));
    // The loop keeps overwriting `first`, so it ends at the last identification with echo 0, the
    // one that starts the read.
    auto first = all.end();
    for (auto it = all.begin(); it != all.end(); ++it)
        if (Field(*it, "command") == "0x00 identification, echo 0") first = it;
    ASSERT_NE(first, all.end());
    {
        std::ofstream out(trace, std::ios::trunc);
        for (auto it = first; it != all.end(); ++it) out << *it << "\n";
    }
    // Identification, four pages, 255 words and 20 channel records.
    ASSERT_EQ(all.end() - first, 1 + 4 + 255 + 20);

    // The same settings without a trace file: the replay must find every answer unchanged.
    Launch(sim);
    ASSERT_TRUE(WaitFor({"0x51", "66"}, "(2530)"));
    ASSERT_TRUE(WaitFor({"0x11", "2"}, "air ready 0x0F"));
    const MasterRun same = Master({"replay", port_.string(), trace.string()});
    EXPECT_EQ(same.Exit, 0) << same.Out << same.Err;
    EXPECT_NE(same.Out.find(" 0 answers differed"), std::string::npos) << same.Out;
    Stop(sim);

    // One value changed: the requests that read it differ, and nothing else.
    WriteSettings("Temp1=254\r\nTemp1S=2\r\n");
    Launch(sim);
    ASSERT_TRUE(WaitFor({"0x51", "66"}, "(2540)"));
    ASSERT_TRUE(WaitFor({"0x11", "2"}, "air ready 0x0F"));
    const MasterRun changed = Master({"replay", port_.string(), trace.string()});
    EXPECT_EQ(changed.Exit, 1) << changed.Out << changed.Err;
    // The two differing answers are word 66 and the air channel 1 request; the second shows only
    // its heading here.
    EXPECT_NE(changed.Out.find("2 answers differed"), std::string::npos) << changed.Out;
    EXPECT_NE(changed.Out.find("0x51 read word 66\n  recorded: word 66 = 0x09E2 (2530)\n"
                               "  answered: word 66 = 0x09EC (2540)\n"),
              std::string::npos)
        << changed.Out;
    EXPECT_NE(changed.Out.find("0x22 air channel 1"), std::string::npos) << changed.Out;
    Stop(sim);
}

// The simulator traces every exchange. The monitor, started later on a tap, must have heard the
// same exchanges from its first one on.
TEST_F(MasterProgram, MonitorOnATappedLineDecodesWhatTheSimulatorTraced) {
    WriteSettings("Temp1=253\r\nTemp1S=2\r\n");
    const fs::path simTrace = home_ / "sim.jsonl";
    const fs::path monitorTrace = home_ / "monitor.jsonl";
    std::unique_ptr<SimProcess> sim;
    Launch(sim, {"--trace-file", simTrace.string()});
    ASSERT_TRUE(WaitFor({"0x00", "1"}, "ident"));

    // The tap sits on the simulator's port. The monitor reads from TapPath, and the master's
    // requests go through MasterPath.
    LineTap tap(OpenMasterPort(port_.string()));
    ASSERT_TRUE(tap.Ok());
    SimProcess monitor;
    ASSERT_TRUE(monitor.Start(QVS_MASTER_BINARY,
                              {"monitor", tap.TapPath(), "--trace-file", monitorTrace.string()}, {},
                              (home_ / "monitor.out").string()));
    // The monitor has the line once it reports a probe sent through the tap.
    ASSERT_TRUE(WaitFor({"0x00", "2"}, "ident", tap.MasterPath()));
    // Probes are repeated until the monitor's trace holds an exchange record, so the read that
    // follows is heard in full.
    const auto deadline = Clock::now() + Patience;
    while (ReadFile(monitorTrace).find("\"exchange\"") == std::string::npos && Clock::now() < deadline) {
        ASSERT_TRUE(WaitFor({"0x00", "2"}, "ident", tap.MasterPath()));
    }
    ASSERT_EQ(Master({"read", tap.MasterPath(), "--address", "1"}).Exit, 0);
    // A frame for nobody, and noise: shown as they came.
    const MasterRun nobody = Master(
        {"send", tap.MasterPath(), "--address", "7", "--timeout", "50", "--retries", "0", "0x00", "3"});
    EXPECT_EQ(nobody.Exit, 3);
    // Gives the monitor time to record the last frames before SIGINT stops it.
    std::this_thread::sleep_for(milliseconds(400));
    ASSERT_TRUE(monitor.Signal(SIGINT));
    const int status = monitor.WaitExit(Patience);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(home_ / "monitor.out.err");
    Stop(sim);

    // Monitor records are either exchanges (request with its answer) or lone requests; any other
    // direction fails the test.
    std::vector<std::string> heard;
    std::vector<std::string> unanswered;
    for (const auto& line : Lines(ReadFile(monitorTrace))) {
        const std::string direction = Field(line, "direction");
        if (direction == "exchange")
            heard.push_back(Field(line, "request") + " / " + Field(line, "answer") + " / " +
                            Field(line, "command"));
        else if (direction == "request")
            unanswered.push_back(Field(line, "command"));
        else
            ADD_FAILURE() << "unexpected record " << line;
    }
    // Only simulator records that carry an answer take part, in the same "request / answer /
    // command" form as the monitor's.
    std::vector<std::string> traced;
    for (const auto& line : Lines(ReadFile(simTrace))) {
        if (!Field(line, "answer").empty())
            traced.push_back(Field(line, "request") + " / " + Field(line, "answer") + " / " +
                             Field(line, "command"));
    }
    // The read alone brings at least 260 exchanges, and the loop before it at least one probe.
    ASSERT_GE(heard.size(), 1u + 260u);  // a probe or more, and the read
    ASSERT_GE(traced.size(), heard.size());
    // The monitor heard every exchange from its first on, as the simulator traced them.
    EXPECT_EQ(heard, std::vector<std::string>(traced.end() - static_cast<long>(heard.size()), traced.end()));
    // Only the frame for address 7 went unanswered.
    EXPECT_EQ(unanswered, std::vector<std::string>{"0x00 identification, echo 3"});
}

// A numeric field as an int, or -1 when the key is absent. atoi stops at the first non-digit, so
// `"result":0,` gives 0.
int NumberField(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const auto at = line.find(key);
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + key.size());
}

// Lower-cases byte by byte; the unsigned char cast keeps std::tolower defined for bytes above 127.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The simulator's capture read by tshark with the dissector: per frame its direction, result and
// command (or error code), as the trace file of the same run gives them.
// Either output file as a FIFO used to hold the monitor in its open for good.
TEST_F(MasterProgram, MonitorRefusesOutputFilesThatAreFifosAtOnce) {
    // A FIFO with no reader would block an open for writing. Each option must be refused with exit
    // 2 and the FIFO named, although the port path does not exist either; a failed port gives exit
    // 4 elsewhere.
    const fs::path fifo = home_ / "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const char* option : {"--trace-file", "--pcap-file"}) {
        const MasterRun run = Master({"monitor", (home_ / "no-port").string(), option, fifo.string()});
        EXPECT_EQ(run.Exit, 2) << option;
        EXPECT_NE(run.Err.find(fifo.string() + ": it is a FIFO, not a regular file"), std::string::npos)
            << option << ": " << run.Err;
    }
}

TEST_F(MasterProgram, CaptureReadWithTheDissectorGivesTheTracesCommandsAndResults) {
    // The test is skipped, not failed, when tshark is not on PATH.
    if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
    WriteSettings("Temp1=253\r\nTemp1S=2\r\n");
    const fs::path trace = home_ / "run.jsonl";
    const fs::path capture = home_ / "run.pcapng";
    std::unique_ptr<SimProcess> sim;
    // The same run writes the JSON trace and the pcapng capture, so the two can be compared frame
    // by frame.
    Launch(sim, {"--module", "2:6", "--trace-file", trace.string(), "--pcap-file", capture.string()});
    ASSERT_TRUE(WaitFor({"0x51", "66"}, "(2530)"));
    ASSERT_EQ(Master({"read", port_.string(), "--address", "2", "--channels"}).Exit, 0);
    // A refused request puts an error answer into both files.
    ASSERT_EQ(Master({"send", port_.string(), "0x51", "255"}).Exit, 1);
    {
        // A request with a damaged checksum: refused, nothing answered.
        const int fd = OpenMasterPort(port_.string());
        ASSERT_GE(fd, 0);
        std::string bad = RequestFrame({0x51, 10});
        // Flips the lowest bit of the second checksum character, which stands just before EOT.
        bad[bad.size() - 2] ^= 0x01;
        ASSERT_TRUE(WriteLine(fd, bad));
        // Gives the simulator time to take in and trace the damaged frame before the port is
        // closed.
        std::this_thread::sleep_for(milliseconds(300));
        close(fd);
    }
    Stop(sim);

    // Builds what the dissector should give from the trace. Each record gives a request line, with
    // the command's code only when its result is 0, and each answered record an answer line. For
    // example, "0x51 read word 66" with result 0 gives "request 0 0x51" and "answer 0 0x51". The
    // answer "error 0xB1: command refused" gives "answer 0 error 0xb1".
    std::vector<std::string> expected;
    for (const auto& line : Lines(ReadFile(trace))) {
        const int result = NumberField(line, "result");
        const std::string command = Field(line, "command");
        const std::string code = result == 0 ? Lower(command.substr(0, command.find(' '))) : "";
        expected.push_back("request " + std::to_string(result) + " " + code);
        const std::string answer = Field(line, "answer_decoded");
        // The damaged request has a nonzero result and no answer, so it adds only "request
        // <result> " with an empty code.
        if (Field(line, "answer").empty()) continue;
        if (answer.rfind("error ", 0) == 0)
            expected.push_back("answer 0 error " + Lower(answer.substr(6, 4)));
        else
            expected.push_back("answer 0 " + code);
    }
    // A floor on the expected lines, so an almost empty trace cannot pass by matching an almost
    // empty capture.
    ASSERT_GT(expected.size(), 600u);

    const std::string fields = (home_ / "fields.txt").string();
    // The Lua dissector comes from the source tree. Fields are separated by a blank
    // (separator=/s), standard output goes to fields.txt, and standard error is dropped.
    const std::string command =
        "tshark -r '" + capture.string() +
        "' -X lua_script:" QVS_SOURCE_DIR
        "/dist/wireshark/qvs.lua -T fields -E separator=/s -e qvs.direction -e qvs.result "
        "-e qvs.cmd -e qvs.error > '" +
        fields + "' 2>/dev/null";
    // std::system gives 0 only when the shell and tshark both exit with 0.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<std::string> dissected;
    for (auto line : Lines(ReadFile(fields))) {
        // direction result cmd error: the error, when there is one, stands in the command's place.
        std::istringstream in(line);
        std::string direction, result, cmd, error;
        in >> direction >> result >> cmd >> error;
        // A request with a nonzero result is expected without a code, as built from the trace.
        if (direction == "request" && result != "0") cmd.clear();
        // An answer with no command field puts its error code where the command stands and leaves
        // `error` empty, since blanks between absent fields collapse. It is renamed to match
        // "error 0xb1".
        if (cmd.rfind("0xb", 0) == 0 && error.empty() && direction == "answer") cmd = "error " + cmd;
        dissected.push_back(direction + " " + result + " " + cmd);
    }
    EXPECT_EQ(dissected, expected);
}

// Counts overlapping occurrences, since each search starts one character after the last match.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// In the envelope the answer to a write is byte for byte its request: it is the answer, asked for once,
// with its turnaround, in send, replay and monitor alike.
TEST_F(MasterProgram, AnAnswerEqualToItsRequestIsTakenOnceInEveryCommand) {
    // The comm text turns on the redirect envelope with redirect address 3.
    WriteSettings("", "EnableRedirect=1\r\nRedirectAddress=3\r\n");
    const fs::path simTrace = home_ / "sim.jsonl";
    std::unique_ptr<SimProcess> sim;
    Launch(sim, {"--trace-file", simTrace.string()});
    ASSERT_TRUE(WaitFor({"--redirect", "3", "0x00", "7"}, "ident"));
    // The leading quote ties the match to the start of a JSON string, the write's command text.
    const auto count = [&] { return Count(ReadFile(simTrace), "\"0x52 write word 31, value 0xABCD"); };
    // The trace file is written by a thread of its own: wait, within bounds, until it holds what is due.
    const auto writes = [&](std::size_t due) {
        // Waits at most ten seconds, polling every 20 ms, and then gives the count as it is, so a
        // missing record fails the comparison instead of hanging.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (count() < due && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return count();
    };

    // Writes 0xABCD to word 31 in the envelope. Read as a signed 16-bit value, 0xABCD = 43981 is
    // 43981 - 65536 = -21555, as the JSON expects.
    const MasterRun send = Master({"send", port_.string(), "--redirect", "3", "--timeout", "2s", "--json",
                                   "0x52", "31", "0xAB", "0xCD"});
    EXPECT_EQ(send.Exit, 0) << send.Out << send.Err;
    // A turnaround must be measured, so the echoed answer was taken as the answer.
    EXPECT_EQ(send.Out.find("\"turnaround_ms\":null"), std::string::npos) << send.Out;
    EXPECT_NE(send.Out.find("\"values\":{\"value\":-21555,\"word\":31}"), std::string::npos) << send.Out;
    // Reading the word back shows the write took effect before the trace records are counted.
    ASSERT_TRUE(WaitFor({"--redirect", "3", "0x51", "31"}, "0xABCD"));
    // Exactly one write record, so the master did not resend.
    EXPECT_EQ(writes(1), 1u) << "sent once";

    // Replayed: each such request once, none differing.
    std::string line;
    // The last trace record of the write, copied three times as the recording to replay.
    for (const auto& l : Lines(ReadFile(simTrace)))
        if (l.find("0x52 write word 31") != std::string::npos) line = l;
    const fs::path recorded = home_ / "writes.jsonl";
    std::ofstream(recorded) << line << "\n" << line << "\n" << line << "\n";
    const MasterRun replay = Master({"replay", port_.string(), recorded.string()});
    EXPECT_EQ(replay.Exit, 0) << replay.Out << replay.Err;
    EXPECT_NE(replay.Out.find("3 requests replayed, 0 answers differed"), std::string::npos) << replay.Out;
    ASSERT_TRUE(WaitFor({"--redirect", "3", "0x51", "31"}, "0xABCD"));
    // One send and three replayed writes give four records.
    EXPECT_EQ(writes(4), 4u) << "replayed once each";

    // Heard on the line: one exchange, not two requests.
    LineTap tap(OpenMasterPort(port_.string()));
    ASSERT_TRUE(tap.Ok());
    const fs::path monitorTrace = home_ / "monitor.jsonl";
    SimProcess monitor;
    ASSERT_TRUE(monitor.Start(QVS_MASTER_BINARY,
                              {"monitor", tap.TapPath(), "--trace-file", monitorTrace.string()}, {},
                              (home_ / "monitor.out").string()));
    // Writes go through the tap every 300 ms until the monitor's trace names one, bounded by
    // Patience.
    const auto deadline = Clock::now() + Patience;
    while (ReadFile(monitorTrace).find("0x52 write word 31") == std::string::npos &&
           Clock::now() < deadline) {
        Master({"send", tap.MasterPath(), "--redirect", "3", "0x52", "31", "0xAB", "0xCD"});
        std::this_thread::sleep_for(milliseconds(300));
    }
    ASSERT_TRUE(monitor.Signal(SIGINT));
    EXPECT_EQ(monitor.WaitExit(Patience), 0);
    Stop(sim);
    // Every record of the write must be a single exchange whose answer equals its request.
    for (const auto& l : Lines(ReadFile(monitorTrace))) {
        if (l.find("0x52 write word 31") == std::string::npos) continue;
        EXPECT_EQ(Field(l, "direction"), "exchange") << l;
        EXPECT_EQ(Field(l, "answer"), Field(l, "request")) << l;
    }
}

// Reading sends only requests that read: a stored state word comes back as it was.
TEST_F(MasterProgram, ReadChangesNothingAndChannelRequestsGoOutOnlyWhenAskedFor) {
    WriteSettings("");
    std::unique_ptr<SimProcess> sim;
    Launch(sim);
    // The write of 5 to word 100 is retried until its answer shows, then read back before the
    // read.
    ASSERT_TRUE(WaitFor({"0x52", "100", "0x00", "0x05"}, "word 100 = 0x0005"));
    ASSERT_TRUE(WaitFor({"0x51", "100"}, "word 100 = 0x0005"));
    const MasterRun read = Master({"read", port_.string()});
    EXPECT_EQ(read.Exit, 0) << read.Err;
    // The read without --channel sends no channel requests.
    EXPECT_EQ(read.Out.find("0x33 wood channel"), std::string::npos) << read.Out;
    // Word 100 still holds 5, so the read wrote nothing.
    const MasterRun after = Master({"send", port_.string(), "0x51", "100"});
    EXPECT_NE(after.Out.find("word 100 = 0x0005"), std::string::npos) << after.Out;

    // A part of the map, and one channel's requests when asked for (they write).
    const MasterRun part = Master({"read", port_.string(), "--word", "66", "--count", "3", "--channel", "0"});
    EXPECT_EQ(part.Exit, 0) << part.Err;
    const auto lines = Lines(part.Out);
    ASSERT_EQ(lines.size(), 1u + 3 + 2 + 2) << part.Out;  // ident, 3 words, stored bytes, 2 channel requests
    EXPECT_EQ(lines[1].substr(0, 17), "0x51 read word 66");
    EXPECT_EQ(lines[3].substr(0, 17), "0x51 read word 68");
    EXPECT_NE(part.Out.find("0x33 wood channel 0"), std::string::npos) << part.Out;
    // The help text names which requests write.
    EXPECT_NE(Master({"--help"}).Out.find("WRITE"), std::string::npos);
    Stop(sim);
}

// Every answer that failed its checks is marked, and the rest is still read.
TEST_F(MasterProgram, ReadMarksEveryBadAnswerAndGoesOn) {
    WriteSettings("");
    std::unique_ptr<SimProcess> sim;
    // Every second 0x51 answer and every 0x00 answer get a damaged checksum.
    Launch(sim, {"--fault", "checksum:cmd=0x51,every=2", "--fault", "checksum:cmd=0x00"});
    ASSERT_TRUE(WaitFor({"0x11", "0"}, "version"));
    // Exit 3 marks a read with bad answers, while every line is still printed.
    const MasterRun read = Master({"read", port_.string(), "--retries", "0"});
    EXPECT_EQ(read.Exit, 3);
    const auto lines = Lines(read.Out);
    // Identification, four pages and 255 words, bad or not.
    ASSERT_EQ(lines.size(), 1u + 4 + 255) << read.Out;
    std::size_t marked = 0;
    for (const auto& l : lines) {
        const bool bad = l.find("[checksum error]") != std::string::npos;
        marked += bad;
        // An unmarked word line must show its decoded word.
        if (l.rfind("0x51", 0) == 0 && !bad) {
            EXPECT_NE(l.find("word"), std::string::npos) << l;
        }
    }
    // The identification is always faulted, so the first line is marked.
    EXPECT_NE(lines[0].find("[checksum error]"), std::string::npos) << lines[0];
    // The bounds take the identification plus roughly half of the 255 word reads.
    EXPECT_GE(marked, 1u + 120u) << read.Out;
    EXPECT_LE(marked, 1u + 135u) << read.Out;
    Stop(sim);
}

// A master killed while it holds the port leaves it free for the next, on the simulator's own port and
// on a pseudo-terminal pair that someone else keeps open.
TEST_F(MasterProgram, AKilledMasterDoesNotLockThePort) {
    WriteSettings("");
    std::unique_ptr<SimProcess> sim;
    Launch(sim);
    ASSERT_TRUE(WaitFor({"0x00", "1"}, "ident"));
    PtyPair pair;
    ASSERT_TRUE(pair.Ok());
    // The simulator's own port, and a pseudo-terminal whose master end `pair` holds open for the
    // whole loop.
    for (const std::string& port : {port_.string(), pair.SlavePath()}) {
        SimProcess watch;
        // watch polls every 100 ms and is killed after 500 ms, so it dies while holding the port.
        ASSERT_TRUE(watch.Start(QVS_MASTER_BINARY, {"watch", port, "--every", "100ms", "--timeout", "50"}, {},
                                (home_ / "watch.out").string()));
        std::this_thread::sleep_for(milliseconds(500));
        ASSERT_TRUE(watch.Signal(SIGKILL));
        watch.WaitExit(Patience);
        const MasterRun next = Master({"send", port, "--timeout", "50", "0x00", "1"});
        // Exit 4 is a line fault, so any other code means the port could be opened again.
        EXPECT_NE(next.Exit, 4) << port << ": " << next.Err;
        // Only the simulator answers; on the pseudo-terminal nobody does, so exit 0 is required
        // just there.
        if (port == port_.string()) {
            EXPECT_EQ(next.Exit, 0) << next.Err;
        }
    }
    Stop(sim);
}

// A request frame for a module nobody answers, recorded unanswered, as a trace line.
std::string SilentRecord(int seq, std::int64_t timeUs) {
    // An identification request with echo 1 to address byte 0xA7, printed as the trace prints
    // bytes, with an empty answer.
    return "{\"seq\":" + std::to_string(seq) + ",\"time_us\":" + std::to_string(timeUs) + ",\"request\":\"" +
           HexBytes(RequestFrame({0x00, 1}, 0xA7)) + "\",\"answer\":\"\"}";
}

// A torn trace replays: damaged lines are skipped, counted and named; what cannot be a trace is
// refused at once; a huge line is skipped without being held.
TEST_F(MasterProgram, ReplaySkipsDamagedLinesAndReadsInBoundedMemory) {
    PtyPair line;  // nobody answers: every record was recorded unanswered
    ASSERT_TRUE(line.Ok());
    const fs::path trace = home_ / "torn.jsonl";
    std::ofstream(trace) << SilentRecord(1, 0) << "\n{\"seq\":2,\"request\":\"01 a7 3\n"
                         << "{\"seq\":\"x\",\"request\":\"01\"}\n"
                         << SilentRecord(4, 10) << "\n";
    // Nobody answers, as in the recording, so no answer differs and the replay passes despite the
    // damaged lines.
    const MasterRun torn = Master({"replay", line.SlavePath(), trace.string(), "--timeout", "20"});
    EXPECT_EQ(torn.Exit, 0) << torn.Out << torn.Err;
    EXPECT_NE(torn.Out.find("2 requests replayed, 0 answers differed; 2 damaged lines skipped (lines 2, 3)"),
              std::string::npos)
        << torn.Out;
    // The damaged lines are also named on standard error.
    EXPECT_NE(torn.Err.find("2 damaged lines skipped (lines 2, 3)"), std::string::npos) << torn.Err;

    // /dev/zero never ends and is not a regular file: refused with exit 2.
    const MasterRun zero = Master({"replay", line.SlavePath(), "/dev/zero"});
    EXPECT_EQ(zero.Exit, 2);
    EXPECT_NE(zero.Err.find("not a regular file"), std::string::npos) << zero.Err;

    // 40 MB of answers heard without their requests and one 66 MB line, with the heap held to 64 MB.
    const fs::path big = home_ / "big.jsonl";
    {
        std::ofstream out(big);
        // An answer heard without its request. Repeated to at least 1 MiB per block, forty blocks
        // give at least 40 MiB.
        const std::string heard = "{\"seq\":1,\"request\":\"\",\"answer\":\"02 a1 30 30 03\"}\n";
        std::string block;
        while (block.size() < (1u << 20)) block += heard;
        for (int i = 0; i < 40; ++i) out << block;
        // 66u << 20 zeros make a line longer than the 64 MiB data limit.
        out << "{\"seq\":2,\"request\":\"" << std::string(66u << 20, '0') << "\"}\n";
        out << SilentRecord(3, 0) << "\n";
    }
    // prlimit caps the data segment at 64 MiB (67108864 bytes) and runs the master under it.
    const MasterRun bounded = Master(
        {"--data=67108864", QVS_MASTER_BINARY, "replay", line.SlavePath(), big.string(), "--timeout", "20"},
        "/usr/bin/prlimit");
    EXPECT_EQ(bounded.Exit, 0) << bounded.Out << bounded.Err;
    // The answers without requests are neither replayed nor counted as damaged; only the huge line
    // is.
    EXPECT_NE(bounded.Out.find("1 request replayed, 0 answers differed; 1 damaged line skipped"),
              std::string::npos)
        << bounded.Out << bounded.Err;
    fs::remove(big);
}

// Stopped part way, a replay says how far it came and does not exit as a full pass; a gap longer than
// an int of microseconds is still waited for.
TEST_F(MasterProgram, AnInterruptedReplayReportsWhatWasReplayed) {
    PtyPair line;
    ASSERT_TRUE(line.Ok());
    const fs::path far = home_ / "far.jsonl";
    // The second record is 10^15 microseconds after the first, far past 2^31 microseconds (about
    // 2147 s). At recorded pace the replay is still waiting for it when stopped.
    std::ofstream(far) << SilentRecord(1, 0) << "\n" << SilentRecord(2, 1'000'000'000'000'000) << "\n";
    const fs::path many = home_ / "many.jsonl";
    {
        std::ofstream out(many);
        // 2000 records at full speed take longer than the one second before the stop.
        for (int i = 1; i <= 2000; ++i) out << SilentRecord(i, i) << "\n";
    }
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string said;
    };
    const Row rows[] = {
        {"recorded_pace_far_gap",
         {"replay", line.SlavePath(), far.string(), "--recorded-pace", "--timeout", "20"},
         "1 request replayed before the replay was stopped, 0 answers differed"},
        {"full_speed",
         {"replay", line.SlavePath(), many.string(), "--timeout", "20"},
         " requests replayed before the replay was stopped, 0 answers differed"},
    };
    for (const Row& row : rows) {
        SimProcess replay;
        const std::string out = (home_ / "replay.out").string();
        ASSERT_TRUE(replay.Start(QVS_MASTER_BINARY, row.args, {}, out));
        // One second in, each replay is still running when SIGINT arrives.
        std::this_thread::sleep_for(milliseconds(1000));
        ASSERT_TRUE(replay.Signal(SIGINT)) << row.name << ": it had already ended: " << ReadFile(out);
        const int status = replay.WaitExit(Patience);
        ASSERT_TRUE(WIFEXITED(status)) << row.name;
        // Exit 5 means stopped part way.
        EXPECT_EQ(WEXITSTATUS(status), 5) << row.name << ": " << ReadFile(out);
        EXPECT_NE(ReadFile(out).find(row.said), std::string::npos) << row.name << ": " << ReadFile(out);
        // Neither replay may report all 2000 records.
        EXPECT_EQ(ReadFile(out).find("2000 requests"), std::string::npos) << row.name;
    }
}

// A slave slower than the timeout: its answer to the first try comes after the retry was due, and is
// not the retry's answer.
TEST_F(MasterProgram, ALateAnswerIsNotTakenForTheRetrysAnswer) {
    PtyPair line;
    ASSERT_TRUE(line.Ok());
    std::atomic<bool> stop{false};
    // The slave answers each request frame 300 ms late with word 10 = 0x0005 from address 1.
    // Frames not starting with SOH are ignored.
    std::thread slave([&] {
        while (!stop) {
            const std::string request = ReadFrame(line.Master(), milliseconds(100));
            if (request.empty() || request.front() != SOH) continue;
            std::this_thread::sleep_for(milliseconds(300));
            const Bytes answer{0x51, 10, 0x00, 0x05};
            WriteLine(line.Master(), std::string(1, STX) + static_cast<char>(DefaultA) + EncodeAll(answer) +
                                         EncodeByte(Xor(answer)) + std::string(1, ETX));
        }
    });
    // With a 250 ms timeout, the first try times out at about 250 ms and the retry is sent. The
    // first try's answer comes at about 300 ms, inside the retry's window, and must not be taken.
    // The retry's own answer comes about 300 ms after it, past its own 250 ms, so the result is no
    // answer, exit 3.
    const MasterRun run =
        Master({"send", line.SlavePath(), "--timeout", "250", "--retries", "1", "--json", "0x51", "10"});
    // Set only after the master has returned; the slave's 100 ms reads let it see the flag and
    // end.
    stop = true;
    slave.join();
    EXPECT_EQ(run.Exit, 3) << run.Out << run.Err;
    EXPECT_EQ(run.Out.find("\"result_text\":\"ok\""), std::string::npos) << run.Out;
}

// A usage fault is one line and a hint, not the whole help.
TEST_F(MasterProgram, AUsageFaultIsOneLineAndAHint) {
    // A scan without a port is a usage fault, exit 2.
    const MasterRun run = Master({"scan"});
    EXPECT_EQ(run.Exit, 2);
    // Standard error must be exactly one line and the hint, nothing more.
    EXPECT_EQ(run.Err, "qvs-master: scan needs a port\nTry 'qvs-master --help' for more information.\n");
}

// A scan streams each module as found and waits less at silent addresses; --json keeps the columns.
TEST_F(MasterProgram, ScanJsonKeepsTypeAndVersion) {
    WriteSettings("");
    std::unique_ptr<SimProcess> sim;
    Launch(sim, {"--module", "2:6"});
    ASSERT_TRUE(WaitFor({"0x00", "7"}, "ident"));
    // Addresses up to 3: the settings module at 1 and the added one at 2.
    const MasterRun scan = Master({"scan", port_.string(), "--to", "3", "--json"});
    EXPECT_EQ(scan.Exit, 0) << scan.Err;
    const auto lines = Lines(scan.Out);
    ASSERT_EQ(lines.size(), 2u) << scan.Out;
    EXPECT_NE(lines[1].find("\"address\":2"), std::string::npos) << lines[1];
    // The type's name and its number 6 from "--module 2:6" are both kept in the JSON.
    EXPECT_NE(lines[1].find("\"type\":\"QVS-RF_6.xx\""), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("\"type_number\":6"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("\"version\":\"6."), std::string::npos) << lines[1];
    Stop(sim);
}

}  // namespace
}  // namespace qvs::test
