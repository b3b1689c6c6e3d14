// The built simulator, started headless with a temporary home and settings file, polled through
// a pseudo-terminal the way a master polls it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/master_line.h"

namespace qvs::e2e {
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

    void Launch(std::vector<std::string> extraArgs = {}) {
        std::vector<std::string> args{"--headless", "-c", settings_.string()};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        const std::map<std::string, std::string> env{
            {"HOME", home_.string()},
            {"XDG_CONFIG_HOME", (home_ / ".config").string()},
            {"XDG_DOCUMENTS_DIR", (home_ / "Documents").string()},
        };
        ASSERT_TRUE(sim_.Start(QVS_SIM_BINARY, args, env, stdout_.string()));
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
        const std::string traced = HexBytes(row.frame) + "  " + std::to_string(row.code) + "  -";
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
    EXPECT_TRUE(WaitForOutput(HexBytes(plain) + "  " + std::to_string(ceAddress) + "  -"));
    EXPECT_EQ(line_.Poll({0x00, 0x02}, true).size(), 4u);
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

    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(home_ / "sim" / "Log")) logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = ReadFile(logs[0]);
    EXPECT_EQ(log.rfind("Start session: ", 0), 0u) << log;
    EXPECT_NE(log.find("\r\nupis - vrednosti\r\nEnd session: "), std::string::npos) << log;
    // Every log line also went to standard output.
    EXPECT_NE(ReadFile(stdout_).find("upis - vrednosti\nEnd session: "), std::string::npos);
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
        EXPECT_NE(ReadFile(stdout_.string() + ".err").find("\"" + path.string() + "\": to nije običan fajl"),
                  std::string::npos)
            << path;
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_FALSE(fs::exists(home_ / "sim" / "Log"));
    EXPECT_FALSE(fs::exists(home_ / "Log"));
}

TEST(HeadlessCommandLine, HelpVersionAndUnknownOptions) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
    };
    const Row rows[] = {
        {"help_exits_0", {"--help"}, 0},
        {"version_exits_0", {"--version"}, 0},
        {"unknown_option_exits_2", {"--headles"}, 2},
        {"trace_without_headless_exits_2", {"--trace"}, 2},
    };
    char templ[] = "/tmp/qvs-e2e-cl-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const fs::path dir = templ;
    for (const Row& row : rows) {
        SimProcess sim;
        ASSERT_TRUE(sim.Start(QVS_SIM_BINARY, row.args, {{"HOME", dir.string()}}, (dir / "out").string()));
        const int status = sim.WaitExit(Patience);
        ASSERT_TRUE(WIFEXITED(status)) << row.name;
        EXPECT_EQ(WEXITSTATUS(status), row.exitCode) << row.name;
    }
    EXPECT_NE(ReadFile(dir / "out.err").find("--trace"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qvs::e2e
