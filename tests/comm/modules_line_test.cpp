// Several modules answering on one line, each from its own memory.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "comm/com_thread.h"
#include "comm/fault_rules.h"
#include "comm/frame.h"
#include "support/pty_pair.h"
#include "device/module.h"
#include "settings/settings_records.h"

namespace qvs {
namespace {

using namespace std::chrono_literals;

// The line settings and modules a run would hand the line; the tests set them as a session does.
TCommSetup CommSetup;
TModuleTable Modules;
void ModulesChanged() { Modules.Changed(); }
using test::PtyPair;

constexpr TComPacing FastPacing{.IdleMs = 5, .RetryWaitMs = 2, .OpenMs = 1};

TFrameSettings LineSettings(bool redirect, std::uint8_t address) {
    return {.Address = address,
            .MAddress = 160,
            .EnableRedirect = redirect,
            .RedirectAddress = 1,
            .MRedirectAddress = 64};
}

TCommPacket Packet(std::vector<std::uint8_t> bytes) {
    TCommPacket packet;
    for (auto b : bytes) packet.Data[packet.Len++] = b;
    return packet;
}

// A request as the master frames it: the answer frame's layout with the request's start and end.
std::string Request(const std::vector<std::uint8_t>& bytes, const TFrameSettings& settings) {
    std::string text = BuildFrame(Packet(bytes), settings);
    if (!settings.EnableRedirect) {
        text.front() = SOH;
        text.back() = EOT;
    }
    return text;
}

class ModulesLineTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(line_.Ok());
        CommSetup.Connected = false;
        CommSetup.TypeCom = 0;
        CommSetup.Address = 1;
        CommSetup.MAddress = 160;
        CommSetup.EnableRedirect = GetParam();
        CommSetup.RedirectAddress = 1;
        CommSetup.MRedirectAddress = 64;
        CommSetup.TimeOut = 20;
        CommSetup.WaitBeforeReceive = 0;
        CommSetup.WaitBeforeSend = 0;
        CommSetup.SetLineSettings(TLineSettings{line_.SlavePath(), "57600", "N", "8", "1"});
        InitDevice(Modules[0], 5);
        Modules[0].Address = 1;
        InitDevice(Modules[1], 6);
        Modules[1].Address = 2;
        Modules[1].Running = true;
        ModulesChanged();
    }

    void TearDown() override {
        thread_.Terminate();
        EXPECT_TRUE(thread_.WaitFor(20s));
        Modules[1].Running = false;
        Modules[2].Running = false;
        ModulesChanged();
        thread_.Line().FaultRules().SetEnabled(false);
        thread_.Line().FaultRules().SetRules({}, 0);
    }

    void Connect() {
        ASSERT_TRUE(thread_.Start([](const TComReport&) {}));
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // A request made before the thread is idle would be dropped by its start.
        while (thread_.GetState() != csIdle && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        thread_.RequestConnect();
        while (!CommSetup.Connected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(CommSetup.Connected);
    }

    // The answer of the module at address to bytes, as the master receives it.
    std::string Exchange(std::uint8_t address, const std::vector<std::uint8_t>& bytes,
                         std::size_t answerLen) {
        const TFrameSettings settings = LineSettings(GetParam(), address);
        EXPECT_TRUE(Write(Request(bytes, settings)));
        const std::string expectedEmpty = BuildFrame(Packet(std::vector<std::uint8_t>(answerLen)), settings);
        return line_.Receive(expectedEmpty.size());
    }

    // The thread reads the slave at once, so the bytes are only written, never waited for there.
    bool Write(const std::string& text) {
        return write(line_.Master(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    std::string Answer(std::uint8_t address, const std::vector<std::uint8_t>& bytes) {
        return BuildFrame(Packet(bytes), LineSettings(GetParam(), address));
    }

    PtyPair line_;
    TComThread thread_{Modules, CommSetup, FastPacing};
};

TEST_P(ModulesLineTest, EachModuleAnswersFromItsOwnMemory) {
    ASSERT_NO_FATAL_FAILURE(Connect());

    // The identity word is the same, the version word tells the types apart.
    EXPECT_EQ(Exchange(1, {0x51, 1}, 4), Answer(1, {0x51, 1, 0x02, 0x01}));  // 513
    EXPECT_EQ(Exchange(2, {0x51, 1}, 4), Answer(2, {0x51, 1, 0x02, 0x5D}));  // 605

    // A write to module 2 leaves module 1's word alone.
    EXPECT_EQ(Exchange(2, {0x52, 40, 0x12, 0x34}, 4), Answer(2, {0x52, 40, 0x12, 0x34}));
    EXPECT_EQ(Modules[1].DevMem[40], 0x1234);
    EXPECT_EQ(Modules[0].DevMem[40], 0);
    EXPECT_EQ(Exchange(1, {0x51, 40}, 4), Answer(1, {0x51, 40, 0x00, 0x00}));
}

TEST_P(ModulesLineTest, StoppedOrUnknownAddressesGetNoAnswer) {
    Modules[2].Address = 3;
    Modules[2].Running = false;
    ModulesChanged();
    ASSERT_NO_FATAL_FAILURE(Connect());

    ASSERT_TRUE(Write(Request({0x51, 1}, LineSettings(GetParam(), 3))));
    EXPECT_TRUE(line_.MasterQuiet());
    // The line still serves the others.
    EXPECT_EQ(Exchange(2, {0x51, 1}, 4), Answer(2, {0x51, 1, 0x02, 0x5D}));
}

TEST_P(ModulesLineTest, AFaultRuleAddrPicksTheModuleTheRequestAddresses) {
    const TFaultParseResult parsed = ParseFaultRule("error:addr=2,code=0xB4");
    ASSERT_TRUE(parsed.Rule.has_value()) << parsed.Error;
    thread_.Line().FaultRules().SetRules({{*parsed.Rule, true, 0, 0}}, 1);
    thread_.Line().FaultRules().SetEnabled(true);
    ASSERT_NO_FATAL_FAILURE(Connect());

    EXPECT_EQ(Exchange(1, {0x51, 1}, 4), Answer(1, {0x51, 1, 0x02, 0x01}));
    EXPECT_EQ(Exchange(2, {0x51, 1}, 1), Answer(2, {0xB4})) << "under module 2's own address";
    EXPECT_EQ(thread_.Line().FaultRules().Rules()[0].Fired, 1u);
}

INSTANTIATE_TEST_SUITE_P(PlainAndRedirect, ModulesLineTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "redirect" : "plain"; });

TEST(ModuleLookup, LowerModuleWinsASharedAddressByteAndMaskChangesRebuild) {
    InitDevice(Modules[0], 5);
    Modules[0].Address = 1;
    Modules[3].Address = 1;  // same byte as module 1
    Modules[3].Running = true;
    Modules[4].Address = 2;
    Modules[4].Running = true;
    ModulesChanged();
    TModuleLookup lookup;
    EXPECT_EQ(lookup.Find(Modules, 0xA1, 0xA0), 0);
    EXPECT_EQ(lookup.Find(Modules, 0xA2, 0xA0), 4);
    EXPECT_EQ(lookup.Find(Modules, 0xA3, 0xA0), -1);
    EXPECT_EQ(lookup.Find(Modules, 0x82, 0x80), 4);
    Modules[4].Running = false;
    ModulesChanged();
    EXPECT_EQ(lookup.Find(Modules, 0x82, 0x80), -1);
    Modules[3].Running = false;
    ModulesChanged();
}

}  // namespace
}  // namespace qvs
