// The simulator's line under Windows, for the line test run from Linux: opens the named COM port with
// the communication thread and answers requests with the command engine until its input closes.
// Prints "ready" once the port is open and configured, with the RTS mode that the driver took.

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "comm/com_thread.h"
#include "comm/serial_port_win.h"
#include "device/module.h"
#include "settings/settings_records.h"

using namespace qvs;

namespace {

// The line settings and modules the answering line reads.
TCommSetup CommSetup;
TModuleTable Modules;

std::mutex reportMutex;
std::condition_variable reported;
bool idle = false;
bool opened = false;

// Waits for the condition the thread's reports set; false after a minute without it.
bool WaitFor(const bool& flag) {
    std::unique_lock lock(reportMutex);
    return reported.wait_for(lock, std::chrono::minutes(1), [&flag] { return flag; });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[2], "plain") != 0 && std::strcmp(argv[2], "redirect") != 0)) {
        std::fprintf(stderr, "usage: line_answerer COMn plain|redirect\n");
        return 2;
    }
    CommSetup.TypeCom = 0;
    CommSetup.Address = 1;
    CommSetup.MAddress = 160;
    CommSetup.EnableRedirect = std::strcmp(argv[2], "redirect") == 0;
    CommSetup.RedirectAddress = 1;
    CommSetup.MRedirectAddress = 64;
    // Generous passes: wine's scheduling on a busy machine must not split a request.
    CommSetup.TimeOut = 100;
    CommSetup.RepeatWait = 0;
    CommSetup.WaitBeforeReceive = 0;
    CommSetup.WaitBeforeSend = 0;
    // Like Linux, wine refuses parity on a pseudo-terminal, which has no character format to keep.
    CommSetup.SetLineSettings(TLineSettings{argv[1], "57600", "N", "8", "1"});
    Modules[0].Address = CommSetup.Address;

    TComThread thread(Modules, CommSetup);
    // The pseudo-terminal behind the COM port has no RTS line to switch.
    TSerialPort& port = thread.Line().Port().Port();
    AllowRtsToggleFallback(port, true);

    const bool started = thread.Start([](const TComReport& report) {
        std::lock_guard lock(reportMutex);
        idle = idle || report.State == csIdle;
        opened = opened || report.PortOpened;
        reported.notify_all();
    });
    // A connect request counts once the thread has started up, which it reports as idle.
    if (!started || !WaitFor(idle)) return 1;
    thread.RequestConnect();
    if (!WaitFor(opened)) {
        std::printf("never opened\n");
        std::fflush(stdout);
    } else {
        std::printf("ready rts=%s\n", RtsToggleFallbackTaken(port) ? "off" : "toggle");
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {
        }
    }
    thread.Terminate();
    return thread.WaitFor(std::chrono::seconds(10)) ? 0 : 1;
}
