// The built simulator, started headless with a temporary home and settings file, polled through
// a pseudo-terminal the way a master polls it.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/loopback_http.h"
#include "e2e/master_line.h"

namespace qvs::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Only guards against a hang; nothing here depends on how fast the simulator is.
constexpr milliseconds Patience{10000};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int Word(const Bytes& answer) { return answer.size() >= 4 ? (answer[2] << 8) | answer[3] : -1; }

class HeadlessSim : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/qvs-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        home_ = templ;
        settings_ = home_ / "sim" / "e2e.cli";
        stdout_ = home_ / "stdout.txt";
        fs::create_directories(settings_.parent_path());
        ASSERT_TRUE(line_.Ok());
    }
    void TearDown() override { fs::remove_all(home_); }

    // A settings file on the test's pseudo-terminal; extraComm lines go into the Comm section.
    void WriteSettings(const std::string& extraComm = {}, const std::string& values = {}) {
        std::ofstream(settings_) << "[Comm]\r\nCOMPort=" << line_.SlavePath() << "\r\n"
                                 << extraComm << "[Config]\r\nTipQVS=5\r\nDodaci=0\r\n"
                                 << "[Value]\r\n"
                                 << values;
    }

    void Launch(std::vector<std::string> extraArgs = {}, bool pipeStdout = false) {
        std::vector<std::string> args{"--headless", "-c", settings_.string()};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        const std::map<std::string, std::string> env{
            {"HOME", home_.string()},
            {"XDG_CONFIG_HOME", (home_ / ".config").string()},
            {"XDG_DOCUMENTS_DIR", (home_ / "Documents").string()},
        };
        ASSERT_TRUE(sim_.Start(QVS_SIM_BINARY, args, env, stdout_.string(), pipeStdout));
    }

    // Polls identification until the simulator has opened the port and answers.
    bool WaitUntilAnswering(bool redirect = false) {
        const auto deadline = Clock::now() + Patience;
        while (Clock::now() < deadline) {
            if (!line_.Poll({0x00, 0x07}, redirect, milliseconds(200)).empty()) return true;
        }
        return false;
    }

    // Polls until check accepts an answer; the last answer when it never did.
    template <typename Check>
    Bytes PollUntil(const Bytes& request, Check check) {
        Bytes answer;
        const auto deadline = Clock::now() + Patience;
        while (Clock::now() < deadline) {
            answer = line_.Poll(request);
            if (check(answer)) break;
            std::this_thread::sleep_for(milliseconds(50));
        }
        return answer;
    }

    // Waits until the simulator's standard output holds text.
    bool WaitForOutput(const std::string& text) {
        const auto deadline = Clock::now() + Patience;
        while (Clock::now() < deadline) {
            if (ReadFile(stdout_).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return false;
    }

    fs::path home_;
    fs::path settings_;
    fs::path stdout_;
    PtyMaster line_;
    SimProcess sim_;
};

TEST_F(HeadlessSim, AnswersIdentificationPublishedValuesFlagsAndWrites) {
    WriteSettings({}, "Temp1=253\r\nTemp1S=2\r\n");
    Launch();
    ASSERT_TRUE(WaitUntilAnswering());

    const Bytes ident = line_.Poll({0x00, 0x07});
    ASSERT_EQ(ident.size(), 4u);
    EXPECT_EQ(ident[0], 0x00);
    EXPECT_EQ(ident[1], 0x07);

    // Air channel 1 is the first air temperature, in hundredths once a tick has published it.
    const Bytes temp = PollUntil({0x22, 0x01, 0x00}, [](const Bytes& a) { return Word(a) == 2530; });
    EXPECT_EQ(Word(temp), 2530);

    // The readiness refresh of the fifth tick sets Temp1, Temp2, EMC1 and EMC2 ready.
    const Bytes page = PollUntil({0x11, 0x02}, [](const Bytes& a) { return a.size() == 4 && a[2] == 0x0F; });
    ASSERT_EQ(page.size(), 4u);
    EXPECT_EQ(page[2], 0x0F);

    const Bytes written = line_.Poll({0x52, 120, 0x12, 0x34});
    EXPECT_EQ(written, (Bytes{0x52, 120, 0x12, 0x34}));
    EXPECT_EQ(Word(line_.Poll({0x51, 120})), 0x1234);

    EXPECT_EQ(line_.Poll({0x51, 255}), (Bytes{0xB1}));
}

TEST_F(HeadlessSim, IgnoresFramesThatAreNotValidRequestsForIt) {
    WriteSettings();
    Launch({"--trace"});
    ASSERT_TRUE(WaitUntilAnswering());

    struct Row {
        const char* name;
        std::string frame;
        int code;
    };
    std::string badChecksum = RequestFrame({0x00, 0x01});
    badChecksum[badChecksum.size() - 2] ^= 0x01;
    const Row rows[] = {
        {"other_address_is_ignored", RequestFrame({0x00, 0x01}, 0xA2), ceAddress},
        {"wrong_checksum_is_ignored", badChecksum, ceChecksum},
        {"end_without_start_is_ignored", std::string("\x30\x30") + EOT, ceFrame},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(line_.Write(row.frame)) << row.name;
        // The trace shows the frame was taken in and refused, so the next poll is read on its own.
        const std::string traced = "[" + HexBytes(row.frame) + "]  " + ResultText(row.code) + "  -";
        EXPECT_TRUE(WaitForOutput(traced)) << row.name;
        // Nothing was answered: the next bytes on the line answer the next valid poll.
        const Bytes answer = line_.Poll({0x00, 0x09});
        ASSERT_EQ(answer.size(), 4u) << row.name;
        EXPECT_EQ(answer[1], 0x09) << row.name;
    }
}

TEST_F(HeadlessSim, RedirectModeAnswersEnvelopesOnly) {
    WriteSettings("EnableRedirect=1\r\n");
    Launch({"--trace"});
    ASSERT_TRUE(WaitUntilAnswering(true));

    const Bytes answer = line_.Poll({0x51, 120}, true);
    ASSERT_EQ(answer.size(), 4u);
    EXPECT_EQ(answer[0], 0x51);

    // A plain request is not for the envelope's address.
    const std::string plain = RequestFrame({0x00, 0x01});
    ASSERT_TRUE(line_.Write(plain));
    EXPECT_TRUE(WaitForOutput("[" + HexBytes(plain) + "]  wrong address  -"));
    EXPECT_EQ(line_.Poll({0x00, 0x02}, true).size(), 4u);
}

// Back-to-back polls all reach the trace file, numbered without a gap, the last ones too.
TEST_F(HeadlessSim, TraceFileKeepsEveryExchangeOfBackToBackPolling) {
    WriteSettings();
    const fs::path trace = home_ / "trace.jsonl";
    Launch({"--trace-file", trace.string()});
    ASSERT_TRUE(WaitUntilAnswering());
    constexpr int Polls = 500;
    int answered = 0;
    for (int i = 0; i < Polls; ++i) answered += line_.Poll({0x51, 10}).size() == 4 ? 1 : 0;
    EXPECT_EQ(answered, Polls);
    ASSERT_TRUE(sim_.Signal(SIGTERM));
    ASSERT_TRUE(WIFEXITED(sim_.WaitExit(Patience)));

    std::istringstream lines(ReadFile(trace));
    std::string line;
    long long expectedSeq = 1;
    int reads = 0;
    while (std::getline(lines, line)) {
        const auto at = line.find("\"seq\":");
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_EQ(std::atoll(line.c_str() + at + 6), expectedSeq++) << line;
        if (line.find("\"command\":\"0x51 read word 10\"") != std::string::npos) ++reads;
    }
    EXPECT_EQ(reads, Polls);
}

TEST_F(HeadlessSim, StandardOutputThatIsNotReadStopsNeitherTheApiNorTheExitNorTheTraceFile) {
    WriteSettings();
    const fs::path trace = home_ / "trace.jsonl";
    const int port = FreePort();
    ASSERT_GT(port, 0);
    Launch({"--trace", "--trace-file", trace.string(), "--api", std::to_string(port)}, true);
    ASSERT_TRUE(WaitUntilAnswering());
    // Far more than a pipe holds: the old main thread blocked on it within a thousand exchanges.
    constexpr int Polls = 4000;
    int answered = 0;
    for (int i = 0; i < Polls; ++i) answered += line_.Poll({0x51, 10}).size() == 4 ? 1 : 0;
    EXPECT_EQ(answered, Polls);
    const std::string status = HttpGet(port, "/api/v1/status", Patience);
    EXPECT_EQ(status.rfind("HTTP/1.1 200", 0), 0u) << status;
    EXPECT_NE(status.find("\"dropped\":0"), std::string::npos) << status;

    ASSERT_TRUE(sim_.Signal(SIGTERM));
    const auto signalled = Clock::now();
    // Generous for a loaded machine; a blocked standard output used to hold the exit for good.
    const int exitStatus = sim_.WaitExit(Patience);
    const auto exitTook = std::chrono::duration_cast<milliseconds>(Clock::now() - signalled);
    ASSERT_TRUE(WIFEXITED(exitStatus)) << exitStatus;
    EXPECT_LT(exitTook, milliseconds(1000));

    // Every exchange is in the file, as a record or within a reported drop, and standard output
    // being slow cost the file nothing.
    std::istringstream lines(ReadFile(trace));
    std::string line;
    long long records = 0, dropped = 0, reads = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("{\"dropped\":", 0) == 0) {
            dropped += std::atoll(line.c_str() + 11);
            continue;
        }
        const auto at = line.find("\"seq\":");
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_EQ(std::atoll(line.c_str() + at + 6), records + dropped + 1) << line;
        ++records;
        if (line.find("\"command\":\"0x51 read word 10\"") != std::string::npos) ++reads;
    }
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(reads, Polls);

    // Standard output shows what it missed, and so does the run log.
    std::string out;
    char buffer[65536];
    ssize_t n;
    while ((n = read(sim_.StdoutPipe(), buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    long long shown = 0;
    std::istringstream outLines(out);
    while (std::getline(outLines, line)) shown += line.find("0x51 read word 10") != std::string::npos ? 1 : 0;
    EXPECT_LT(shown, Polls);
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(home_ / "sim" / "Log")) logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(ReadFile(logs[0]).find("exchanges not shown on standard output"), std::string::npos);
}

TEST_F(HeadlessSim, SigtermSavesTheSettingsAndWritesTheLogFile) {
    WriteSettings();
    Launch();
    ASSERT_TRUE(WaitUntilAnswering());
    // The master registers wood sensor 2; the exit stores its serial number.
    EXPECT_EQ(line_.Poll({0x73, 5, 1, 2, 3, 4}), (Bytes{0x73, 5, 1, 2, 3, 4}));

    ASSERT_TRUE(sim_.Signal(SIGTERM));
    const int status = sim_.WaitExit(Patience);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string saved = ReadFile(settings_);
    EXPECT_NE(saved.find("Connected=1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("RF6=1.2.3.4"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[View]"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("[Faults]"), std::string::npos) << "an unused feature writes no section";

    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(home_ / "sim" / "Log")) logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = ReadFile(logs[0]);
    EXPECT_EQ(log.rfind("Start session: ", 0), 0u) << log;
    EXPECT_NE(log.find("\r\nupis - vrednosti\r\nEnd session: "), std::string::npos) << log;
    // Every log line also went to standard output.
    EXPECT_NE(ReadFile(stdout_).find("upis - vrednosti\nEnd session: "), std::string::npos);
}

TEST_F(HeadlessSim, VirtualPortServesAMasterThatClosesAndReopensIt) {
    WriteSettings();
    const fs::path link = home_ / "ttyVirtual";
    fs::create_symlink("/nonexistent/left-by-an-earlier-run", link);  // a stale link is replaced
    Launch({"--virtual-port", link.string()});

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first open" : "after the master closed and reopened the port");
        int fd = -1;
        const auto deadline = Clock::now() + Patience;
        while (fd < 0 && Clock::now() < deadline) {
            fd = OpenMasterPort(link.string());
            if (fd < 0) std::this_thread::sleep_for(milliseconds(20));
        }
        ASSERT_GE(fd, 0);
        Bytes answer;
        while (answer.empty() && Clock::now() < deadline)
            answer = PollLine(fd, {0x00, 0x07}, false, milliseconds(300));
        EXPECT_FALSE(answer.empty());
        close(fd);
    }

    ASSERT_TRUE(sim_.Signal(SIGTERM));
    EXPECT_EQ(sim_.WaitExit(Patience), 0);
    EXPECT_FALSE(fs::is_symlink(link)) << "the link outlived the run";
    EXPECT_EQ(ReadFile(settings_).find("ttyVirtual"), std::string::npos) << "a port for one run was saved";
}

// A master that starts polling the moment the port appears reads the saved values, or the kiln run's
// first point, not zeros.
TEST_F(HeadlessSim, FirstPollAsTheLinkAppearsReadsTheSavedValueOrTheRunsFirstPoint) {
    WriteSettings({}, "Temp1=600\r\nTemp1S=2\r\n");
    const struct {
        const char* name;
        std::vector<std::string> args;
        int low, high;  // hundredths of a degree
    } rows[] = {
        {"saved_value", {}, 6000, 6000},
        // The run starts its air at 18.0 degrees with a little noise.
        {"kiln_run", {"--run", std::string(QVS_SOURCE_DIR) + "/examples/softwood-schedule.toml"}, 1700, 1900},
    };
    for (const auto& row : rows) {
        const fs::path link = home_ / (std::string("tty-") + row.name);
        std::vector<std::string> args{"--headless", "-c", settings_.string(), "--virtual-port", link.string()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        SimProcess sim;
        ASSERT_TRUE(sim.Start(QVS_SIM_BINARY, args, {{"HOME", home_.string()}}, stdout_.string())) << row.name;
        const auto deadline = Clock::now() + Patience;
        while (!fs::is_symlink(link) && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(1));
        ASSERT_TRUE(fs::is_symlink(link)) << row.name;
        const int fd = OpenMasterPort(link.string());
        ASSERT_GE(fd, 0) << row.name;
        const int word = Word(PollLine(fd, {0x22, 0x01, 0x00}));
        close(fd);
        EXPECT_GE(word, row.low) << row.name;
        EXPECT_LE(word, row.high) << row.name;
        ASSERT_TRUE(sim.Signal(SIGTERM));
        EXPECT_EQ(sim.WaitExit(Patience), 0) << row.name;
    }
}

// A hang-up ends the run the orderly way, and the run said where it listens once it was ready.
TEST_F(HeadlessSim, SighupSavesWritesTheLogAndRemovesTheLink) {
    WriteSettings();
    const fs::path link = home_ / "ttyHup";
    Launch({"--virtual-port", link.string(), "--module", "2:6"});
    ASSERT_TRUE(WaitForOutput("Listening on pty:" + link.string() +
                              ", 57600 baud 8E1: module 1 at address 1, type 5 (QVS-T2_5.xx); module 2 at "
                              "address 2, type 6 (QVS-RF_6.xx)\n"));
    // Until the orderly end the log grows in a working file.
    const fs::path logs = home_ / "sim" / "Log";
    std::vector<fs::path> working;
    for (const auto& entry : fs::directory_iterator(logs)) working.push_back(entry.path());
    ASSERT_EQ(working.size(), 1u);
    EXPECT_EQ(working[0].extension(), ".part");
    EXPECT_EQ(ReadFile(working[0]).rfind("Start session: ", 0), 0u);

    ASSERT_TRUE(sim_.Signal(SIGHUP));
    EXPECT_EQ(sim_.WaitExit(Patience), 0);
    EXPECT_FALSE(fs::is_symlink(link)) << "the link outlived the run";
    EXPECT_NE(ReadFile(settings_).find("[View]"), std::string::npos);
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(logs)) written.push_back(entry.path());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].extension(), ".log");
    EXPECT_NE(ReadFile(written[0]).find("\r\nEnd session: "), std::string::npos);
}

// A first start writes the new settings file once, whole; a start on a complete file leaves it as it is;
// the orderly end writes it once at most.
TEST_F(HeadlessSim, StartWritesTheSettingsFileOnceAtMost) {
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, settings_.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    // Replacements of the settings file (a rename over it, or a write in place) since the last call.
    auto writes = [&] {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = read(watch, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len > 0 && settings_.filename() == event->name) ++count;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    };
    const struct {
        const char* name;
        int writes;
    } rows[] = {{"first_start_without_a_file", 1}, {"start_on_the_saved_file", 0}};
    for (const auto& row : rows) {
        const fs::path link = home_ / (std::string("tty-") + row.name);
        fs::remove(stdout_);  // the first run's ready line must not count for the second
        SimProcess sim;
        ASSERT_TRUE(sim.Start(QVS_SIM_BINARY, {"--headless", "-c", settings_.string(), "--virtual-port", link.string()},
                              {{"HOME", home_.string()}}, stdout_.string()))
            << row.name;
        ASSERT_TRUE(WaitForOutput("Listening on ")) << row.name;
        EXPECT_EQ(writes(), row.writes) << row.name;
        ASSERT_TRUE(sim.Signal(SIGTERM));
        EXPECT_EQ(sim.WaitExit(Patience), 0) << row.name;
        EXPECT_LE(writes(), 1) << row.name << ": the orderly end writes every section at once";
    }
    close(watch);
}

// A run is served by the smallest part that has what it needs: the window and the HTTP interface are
// handed over (same process, same parameters), a plain headless run stays in the program itself.
TEST_F(HeadlessSim, EachRunIsServedByThePartItNeeds) {
    if (!QVS_SPLIT_PROGRAM) GTEST_SKIP() << "built as one program";
    const std::string port = std::to_string(FreePort());
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string api;  // the settings file's [Api] section
        const char* part;
    } rows[] = {
        {"headless", {"--headless"}, "", "/qvs-sim"},
        {"api_on_the_command_line", {"--headless", "--api", port}, "", "/libexec/qvs-sim/qvs-sim-http"},
        {"api_in_the_settings_file", {"--headless"}, "[Api]\r\nListen=" + port + "\r\n", "/libexec/qvs-sim/qvs-sim-http"},
        {"window", {}, "", "/libexec/qvs-sim/qvs-sim-window"},
    };
    for (const auto& row : rows) {
        WriteSettings("Connected=1\r\n");  // the window connects at start only when it was connected
        std::ofstream(settings_, std::ios::app) << "\r\n" << row.api;
        std::vector<std::string> args{"-c", settings_.string()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        SimProcess sim;
        ASSERT_TRUE(sim.Start(QVS_SIM_BINARY, args, {{"HOME", home_.string()}, {"QT_QPA_PLATFORM", "offscreen"}},
                              stdout_.string()))
            << row.name;
        const std::string proc = "/proc/" + std::to_string(sim.Pid());
        std::string exe;
        const auto deadline = Clock::now() + Patience;
        while (Clock::now() < deadline) {
            std::error_code error;
            exe = fs::read_symlink(proc + "/exe", error).string();
            if (exe.ends_with(row.part) && !line_.Poll({0x00, 0x07}, false, milliseconds(200)).empty()) break;
        }
        EXPECT_TRUE(exe.ends_with(row.part)) << row.name << ": " << exe;
        // The parameters are handed over as they were given, the program's name first.
        const std::string cmdline = ReadFile(proc + "/cmdline");
        EXPECT_EQ(cmdline.substr(0, cmdline.find('\0')), QVS_SIM_BINARY) << row.name;
    }
}

// What a killed run logged so far stays in its working file.
TEST_F(HeadlessSim, KilledRunLeavesItsLogSoFar) {
    WriteSettings();
    Launch();
    ASSERT_TRUE(WaitUntilAnswering());
    ASSERT_TRUE(WaitForOutput("Listening on "));
    ASSERT_TRUE(sim_.Signal(SIGKILL));
    sim_.WaitExit(Patience);
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(home_ / "sim" / "Log")) logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = ReadFile(logs[0]);
    EXPECT_EQ(log.rfind("Start session: ", 0), 0u) << log;
    EXPECT_NE(log.find(" - vrednosti\r\n"), std::string::npos) << log;
}

// With Type=notify the service manager hears READY=1 once the line is open.
// Ready once the line is open, naming where the HTTP interface listens (the port the system chose for
// port 0); stopping as soon as the orderly end begins.
TEST_F(HeadlessSim, TellsTheServiceManagerWhenReadyAndWhenStopping) {
    const fs::path socketPath = home_ / "notify";
    const int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const auto receive = [sock] {
        pollfd wait{.fd = sock, .events = POLLIN, .revents = 0};
        char message[1024] = {};
        if (poll(&wait, 1, static_cast<int>(Patience.count())) != 1) return std::string();
        if (recv(sock, message, sizeof message - 1, 0) <= 0) return std::string();
        return std::string(message);
    };

    WriteSettings();
    const std::vector<std::string> args{"--headless", "-c", settings_.string(), "--api", "127.0.0.1:0"};
    ASSERT_TRUE(sim_.Start(QVS_SIM_BINARY, args, {{"HOME", home_.string()}, {"NOTIFY_SOCKET", socketPath.string()}},
                           stdout_.string()));
    const std::string ready = receive();
    EXPECT_EQ(ready.rfind("READY=1\nSTATUS=Listening on " + line_.SlavePath(), 0), 0u) << ready;
    // It is ready indeed: the line answers.
    EXPECT_FALSE(line_.Poll({0x00, 0x07}).empty());

    const std::string marker = "(HTTP interface on 127.0.0.1:";
    const auto at = ready.find(marker);
    ASSERT_NE(at, std::string::npos) << ready;
    const int port = std::stoi(ready.substr(at + marker.size()));
    EXPECT_GT(port, 0);
    const std::string bound = "127.0.0.1:" + std::to_string(port);
    EXPECT_NE(HttpGet(port, "/api/v1/status", Patience).find("\"api_address\":\"" + bound + "\""), std::string::npos);
    EXPECT_TRUE(WaitForOutput("Api        : http://" + bound + "/api/v1"));

    ASSERT_TRUE(sim_.Signal(SIGTERM));
    EXPECT_EQ(receive(), "STOPPING=1");
    EXPECT_EQ(sim_.WaitExit(Patience), 0);
    close(sock);
}

// The virtual port is its owner's alone unless the command line lets a group in.
TEST_F(HeadlessSim, VirtualPortModeAndGroup) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        mode_t mode;
    } rows[] = {
        {"owner_only_by_default", {}, 0600},
        {"group_let_in",
         {"--virtual-port-mode", "0660", "--virtual-port-group", std::to_string(getegid())},
         0660},
    };
    for (const auto& row : rows) {
        const fs::path link = home_ / (std::string(row.name) + ".tty");
        std::ofstream(settings_) << "[Comm]\r\n";
        SimProcess sim;
        std::vector<std::string> args{"--headless", "-c", settings_.string(), "--virtual-port", link.string()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        ASSERT_TRUE(sim.Start(QVS_SIM_BINARY, args, {{"HOME", home_.string()}}, stdout_.string()));
        struct stat port {};
        const auto deadline = Clock::now() + Patience;
        while (stat(link.c_str(), &port) != 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(10));
        }
        ASSERT_TRUE(fs::exists(link)) << row.name;
        EXPECT_EQ(port.st_mode & 07777, row.mode) << row.name;
        if (!row.args.empty()) {
            EXPECT_EQ(port.st_gid, getegid()) << row.name;
        }
        ASSERT_TRUE(sim.Signal(SIGTERM));
        EXPECT_EQ(sim.WaitExit(Patience), 0) << row.name;
    }
}

// Without HOME (a bare service manager) nothing may land at the root of the filesystem.
TEST_F(HeadlessSim, WithoutHomeTheDefaultFolderIsRefused) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start(QVS_SIM_BINARY, {"--headless"}, {{"HOME", ""}, {"STATE_DIRECTORY", ""}},
                          stdout_.string()));
    const int status = sim.WaitExit(Patience);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(ReadFile(stdout_.string() + ".err").find("HOME"), std::string::npos);
}

TEST_F(HeadlessSim, VirtualPortRefusesToReplaceAFile) {
    WriteSettings();
    const fs::path file = home_ / "notes.txt";
    std::ofstream(file) << "mine";
    Launch({"--virtual-port", file.string()});
    EXPECT_TRUE(WaitForOutput("nije simbolička veza"));
    EXPECT_EQ(ReadFile(file), "mine");
}

TEST_F(HeadlessSim, LineFaultsAreLoggedInPlainWordsOncePerReason) {
    // Held by another program (this test), which the log names.
    const int holder = open(line_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    WriteSettings("Baud=brzo\r\n");
    Launch();
    const std::string held = "port drži drugi program (proces " + std::to_string(getpid());
    ASSERT_TRUE(WaitForOutput(held));
    EXPECT_TRUE(WaitForOutput("Brzina \"brzo\" nije broj: koristi se 57600."));
    // The next attempt comes about 3 s later and fails the same way: no second line.
    std::this_thread::sleep_for(milliseconds(3500));
    close(holder);
    ASSERT_TRUE(WaitUntilAnswering()) << ReadFile(stdout_);
    ASSERT_TRUE(WaitForOutput("veza ponovo radi."));
    const std::string out = ReadFile(stdout_);
    EXPECT_EQ(out.find(held), out.rfind(held)) << out;
    EXPECT_EQ(out.find("nije broj"), out.rfind("nije broj")) << out;
}

TEST_F(HeadlessSim, MissingPortIsLoggedInPlainWords) {
    std::ofstream(settings_) << "[Comm]\r\nCOMPort=/nonexistent/ttyQVS9\r\n";
    Launch();
    EXPECT_TRUE(WaitForOutput("Port /nonexistent/ttyQVS9: uređaj ne postoji."));
}

TEST_F(HeadlessSim, LongWaitBeforeReceivingDoesNotDelayTheExit) {
    WriteSettings("WaitBeforeReceive=65535\r\n");
    Launch();
    ASSERT_TRUE(WaitForOutput("Start session"));
    std::this_thread::sleep_for(milliseconds(500));  // connected and inside the long wait
    ASSERT_TRUE(sim_.Signal(SIGTERM));
    // The forced exit would come only after several seconds; an orderly one ends with code 0.
    EXPECT_EQ(sim_.WaitExit(milliseconds(3000)), 0);
}

TEST_F(HeadlessSim, FaultRulesFromTheFileAndTheirCountsInTheLog) {
    WriteSettings();
    std::ofstream(settings_, std::ios::app) << "[Faults]\r\nEnabled=1\r\nSeed=5\r\nRule1=drop:p=1\r\n"
                                            << "Rule2=error:code=0xB4,cmd=0x51\r\n";
    const std::string before = ReadFile(settings_);
    Launch();
    ASSERT_TRUE(WaitUntilAnswering());
    EXPECT_EQ(line_.Poll({0x51, 3}), (Bytes{0xB4}));
    EXPECT_TRUE(WaitForOutput("seme 5"));
    EXPECT_TRUE(WaitForOutput("\"drop\""));

    ASSERT_TRUE(sim_.Signal(SIGTERM));
    const int status = sim_.WaitExit(Patience);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string saved = ReadFile(settings_);
    EXPECT_NE(
        saved.find("[Faults]\r\nEnabled=1\r\nSeed=5\r\nRule1=drop:p=1\r\nRule2=error:code=0xB4,cmd=0x51\r\n"),
        std::string::npos)
        << "the bad rule stays in the file as it was: " << saved;
    EXPECT_TRUE(WaitForOutput("pravilo 2 \"error:code=0xB4,cmd=0x51\" primenjeno 1 puta"));
}

TEST_F(HeadlessSim, CommandLineFaultsTraceAndAreNotSaved) {
    WriteSettings();
    Launch({"--trace", "--fault", "repeat:cmd=0x51", "--fault-seed=9"});
    ASSERT_TRUE(WaitUntilAnswering());
    line_.Poll({0x51, 3});
    EXPECT_TRUE(WaitForOutput("seme 9"));
    EXPECT_TRUE(WaitForOutput("[fault 1: repeat:cmd=0x51]")) << "the trace marks the changed exchange";
    ASSERT_TRUE(sim_.Signal(SIGTERM));
    sim_.WaitExit(Patience);
    EXPECT_EQ(ReadFile(settings_).find("[Faults]"), std::string::npos);
}

// A FIFO used to block the start for ever, a device to be read until memory ran out.
TEST_F(HeadlessSim, SettingsPathThatIsNotAFileEndsTheStartWithExitCode1) {
    const fs::path fifo = home_ / "sim" / "fifo.cli";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& path : {fifo, fs::path("/dev/zero"), home_ / "sim"}) {
        SimProcess sim;
        ASSERT_TRUE(sim.Start(QVS_SIM_BINARY, {"--headless", "-c", path.string()}, {{"HOME", home_.string()}},
                              stdout_.string()));
        const int status = sim.WaitExit(Patience);
        ASSERT_TRUE(WIFEXITED(status)) << path;
        EXPECT_EQ(WEXITSTATUS(status), 1) << path;
        EXPECT_NE(ReadFile(stdout_.string() + ".err").find("\"" + path.string() + "\": it is not a regular file"),
                  std::string::npos)
            << path;
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_FALSE(fs::exists(home_ / "sim" / "Log"));
    EXPECT_FALSE(fs::exists(home_ / "Log"));
}

// A capture file that is a FIFO used to hold the start in its open for good, deaf to signals.
TEST_F(HeadlessSim, CaptureFileThatIsAFifoIsRefusedAtOnce) {
    const fs::path fifo = home_ / "capture.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    SimProcess sim;
    ASSERT_TRUE(sim.Start(QVS_SIM_BINARY, {"--headless", "--pcap-file", fifo.string()}, {{"HOME", home_.string()}},
                          stdout_.string()));
    const int status = sim.WaitExit(Patience);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);  // a file that stops the start
    EXPECT_NE(ReadFile(stdout_.string() + ".err").find(fifo.string() + ": it is a FIFO, not a regular file"),
              std::string::npos)
        << ReadFile(stdout_.string() + ".err");
}

// A second start on a settings file a running simulator holds stops, naming the holder.
TEST_F(HeadlessSim, ASecondStartOnTheSameSettingsFileIsRefused) {
    WriteSettings();
    Launch();
    ASSERT_TRUE(WaitUntilAnswering());
    SimProcess second;
    ASSERT_TRUE(second.Start(QVS_SIM_BINARY, {"--headless", "-c", settings_.string()}, {{"HOME", home_.string()}},
                             (home_ / "second.txt").string()));
    const int status = second.WaitExit(Patience);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string error = ReadFile(home_ / "second.txt.err");
    EXPECT_NE(error.find("(proces " + std::to_string(sim_.Pid()) + " qvs-sim)"), std::string::npos) << error;
}

// Every cause of an end pinned to its code: a script tells a typo from a bad file from a taken port.
TEST(HeadlessCommandLine, EachCauseEndsWithItsExitCode) {
    char templ[] = "/tmp/qvs-e2e-cl-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const fs::path dir = templ;
    const std::string tty = (dir / "tty").string();
    std::ofstream(dir / "bad-api.cli") << "[Api]\r\nListen=somewhere\r\n";
    // A port this test holds, so the simulator cannot listen on it.
    const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof loopback;
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&loopback), &size), 0);
    const std::string takenPort = std::to_string(ntohs(loopback.sin_port));

    struct Row {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string stderrHas = "";
    };
    const Row rows[] = {
        {"help_exits_0", {"--help"}, 0},
        {"version_exits_0", {"--version"}, 0},
        {"unknown_option_exits_2", {"--headles"}, 2},
        {"speed_without_run_exits_2", {"--headless", "--speed", "60"}, 2, "--speed needs --run"},
        {"speed_out_of_range_exits_2", {"--headless", "--run", "x.toml", "--speed", "0"}, 2},
        {"trace_file_without_path_exits_2", {"--headless", "--trace-file"}, 2},
        {"virtual_port_without_a_path_exits_2", {"--headless", "--virtual-port"}, 2},
        {"bad_virtual_port_mode_exits_2", {"--headless", "--virtual-port-mode", "0400"}, 2, "--virtual-port-mode"},
        {"bad_fault_rule_exits_2", {"--headless", "--fault", "delay:ms=0"}, 2, "Rule \"delay:ms=0\": key \"ms\""},
        {"bad_fault_seed_exits_2", {"--headless", "--fault-seed", "x"}, 2, "--fault-seed"},
        {"unknown_language_exits_2", {"--headless", "--lang", "de"}, 2, "--lang 'de'"},
        {"api_address_not_allowed_exits_2",
         {"--headless", "--virtual-port", tty, "--api", "0.0.0.0:0"},
         2,
         "needs a token"},
        {"missing_run_file_exits_1", {"--headless", "--run", "/nonexistent/run.toml"}, 1, "/nonexistent/run.toml"},
        {"unwritable_trace_file_exits_1",
         {"--headless", "--trace-file=/nonexistent/dir/t.jsonl"},
         1,
         "cannot write the trace file '/nonexistent/dir/t.jsonl'"},
        {"unwritable_pcap_file_exits_1", {"--headless", "--pcap-file=/nonexistent/dir/c.pcapng"}, 1, "c.pcapng"},
        {"bad_api_address_in_the_settings_file_exits_1",
         {"--headless", "-c", (dir / "bad-api.cli").string(), "--virtual-port", tty},
         1,
         "'somewhere'"},
        {"api_port_taken_exits_4",
         {"--headless", "--virtual-port", tty, "--api", takenPort},
         4,
         "cannot listen on 127.0.0.1:" + takenPort},
        // Ignored as the start-up always did, but said.
        {"ignored_parameters_are_named",
         {"--headless", "-V", "--run", "/nonexistent/run.toml"},
         1,
         "qvs-sim: ignoring unknown parameter -V\n"},
    };
    for (const Row& row : rows) {
        SimProcess sim;
        ASSERT_TRUE(sim.Start(QVS_SIM_BINARY, row.args, {{"HOME", dir.string()}}, (dir / "out").string()));
        const int status = sim.WaitExit(Patience);
        ASSERT_TRUE(WIFEXITED(status)) << row.name;
        EXPECT_EQ(WEXITSTATUS(status), row.exitCode) << row.name;
        EXPECT_NE(ReadFile(dir / "out.err").find(row.stderrHas), std::string::npos) << row.name << ": "
                                                                                     << ReadFile(dir / "out.err");
    }
    close(taken);

    // --help prints the table the rows above pin.
    SimProcess help;
    ASSERT_TRUE(help.Start(QVS_SIM_BINARY, {"--help"}, {{"HOME", dir.string()}}, (dir / "out").string()));
    EXPECT_EQ(help.WaitExit(Patience), 0);
    const std::string usage = ReadFile(dir / "out");
    for (const char* line : {"Exit status:\n  0  ", "\n  1  ", "\n  2  ", "\n  3  ", "\n  4  "}) {
        EXPECT_NE(usage.find(line), std::string::npos) << line;
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qvs::test
