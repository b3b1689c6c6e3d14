/*
 * Tests the Windows serial layer in four areas. Line settings are written into a DCB. A port is
 * opened on a device that is absent. Pauses are cut short by a wake-up. Names and display text are
 * derived for listed ports. Port behaviour is reached only through MakeSerialPort and the returned
 * interface, while the name and settings helpers are called directly as plain functions.
 */
#include "comm/serial_port_win.h"

#include <gtest/gtest.h>

#include <thread>

#include "comm/line_fault.h"
#include "comm/port_list_win.h"
#include "comm/port_operations.h"

namespace qvs {
namespace {

// Each of the nine parity and stop-bit pairs starts from a DCB already carrying flow-control and
// DTR flags. Comparing FlagWord with LineFlagWord therefore shows that ApplyLineSettings rewrites
// the whole flag word rather than adding bits to it.
TEST(WinLineSettings, EveryFormatKeepsTheLineFlagWord) {
    for (const TParity parity : {ptNone, ptOdd, ptEven}) {
        for (const TStopBits stop : {sbOne, sbOneAndHalf, sbTwo}) {
            DCB dcb{};
            dcb.DCBlength = sizeof dcb;
            dcb.fOutxCtsFlow = TRUE;  // whatever the driver had must not survive
            dcb.fOutX = TRUE;
            dcb.fDtrControl = DTR_CONTROL_ENABLE;
            ASSERT_TRUE(
                ApplyLineSettings(dcb, {.Baud = 9600, .Parity = parity, .StopBits = stop, .DataBits = 7}));
            EXPECT_EQ(FlagWord(dcb), LineFlagWord);
            EXPECT_EQ(dcb.BaudRate, 9600u);
            EXPECT_EQ(dcb.ByteSize, 7);
            EXPECT_EQ(dcb.Parity, parity == ptNone ? NOPARITY : parity == ptOdd ? ODDPARITY : EVENPARITY);
            EXPECT_EQ(dcb.StopBits, stop == sbOne ? ONESTOPBIT : stop == sbTwo ? TWOSTOPBITS : ONE5STOPBITS);
        }
    }
    DCB dcb{};
    // A zero baud rate is refused, and so are nine data bits; the settings fields not named keep
    // their defaults.
    EXPECT_FALSE(ApplyLineSettings(dcb, {.Baud = 0}));
    EXPECT_FALSE(ApplyLineSettings(dcb, {.DataBits = 9}));
}

TEST(WinSerialPort, MissingPortFailsWithTheSystemsReason) {
    auto port = MakeSerialPort();
    // COM219 is a name with no device behind it, so Open fails and records the system's error code
    // and text.
    EXPECT_FALSE(port->Open(PortDevicePath("COM219")));
    EXPECT_FALSE(port->IsOpen());
    EXPECT_NE(port->LastFailure().Code, 0u);
    EXPECT_FALSE(port->LastFailure().Text.empty());
    // The recorded code is classified through TLineFault at the Open stage and must come out as
    // NoDevice; the system text is printed if it does not.
    TLineFault fault;
    fault.Stage = TLineStage::Open;
    fault.Error = static_cast<int>(port->LastFailure().Code);
    EXPECT_EQ(fault.Kind(), TLineFaultKind::NoDevice) << port->LastFailure().Text;
    // A port that never opened refuses configuration and purging, and a wait for input reports
    // Error rather than a timeout.
    EXPECT_FALSE(port->Configure({}));
    EXPECT_FALSE(port->Purge());
    EXPECT_EQ(port->WaitForInput(std::chrono::steady_clock::now()), TInputWait::Error);
}

// A pause between passes ends early on a wake-up, given before it or during it, as a wait for input does.
TEST(WinSerialPort, WakeEndsAPause) {
    auto port = MakeSerialPort();
    const auto now = std::chrono::steady_clock::now;
    // With no wake-up pending, a 1 ms pause runs to its deadline and returns true.
    EXPECT_TRUE(port->Pause(now() + std::chrono::milliseconds(1)));
    // A wake-up given before any pause is kept, so the next five-minute pause returns false at
    // once.
    port->Wake();
    EXPECT_FALSE(port->Pause(now() + std::chrono::minutes(5)));
    // This wake-up arrives about 20 ms into a pause already under way; if it were missed, the test
    // would block for five minutes.
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        port->Wake();
    });
    EXPECT_FALSE(port->Pause(now() + std::chrono::minutes(5)));
    waker.join();
}

TEST(WinPortNames, DevicePathAndListedNames) {
    // A bare name gets the device namespace prefix, and a path that already has it is left
    // unchanged.
    EXPECT_EQ(PortDevicePath("COM12"), "\\\\.\\COM12");
    EXPECT_EQ(PortDevicePath("\\\\.\\COM3"), "\\\\.\\COM3");
    const struct {
        const char* name;
        std::optional<std::string> value;
        std::string listed;
    } cases[] = {
        {"plain", "COM1", "COM1"},
        {"two_digits", "COM10", "COM10"},
        {"digits_then_rest", "COM3x", "COM3"},
        {"zero_first", "COM0", "COMx"},
        {"other_form", "LPT1", "COMx"},
        {"too_long", "COM123", "COMx"},
        {"missing", std::nullopt, "COMx"},
    };
    // Per the table, only COM followed by a nonzero digit and at most two digits is listed, with
    // trailing characters dropped: COM3x lists as COM3. COM0, LPT1, COM123 and a missing value all
    // become COMx.
    for (const auto& c : cases) EXPECT_EQ(ListedPortName(c.value), c.listed) << c.name;

    // The friendly name wins when present, then the description. With both absent and the third
    // argument absent too, the fourth argument is used, and with all four absent a fixed
    // placeholder is returned.
    EXPECT_EQ(ListedDisplayName("Friendly", "Desc", "Ports", "{guid}"), "Friendly");
    EXPECT_EQ(ListedDisplayName(std::nullopt, "Desc", "Ports", "{guid}"), "Desc");
    EXPECT_EQ(ListedDisplayName(std::nullopt, std::nullopt, std::nullopt, "{guid}"), "{guid}");
    EXPECT_EQ(ListedDisplayName(std::nullopt, std::nullopt, std::nullopt, std::nullopt), "<Unknown Device>");
}

}  // namespace
}  // namespace qvs
