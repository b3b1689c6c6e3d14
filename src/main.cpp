// Chooses the front end: the headless simulator with --headless, the window otherwise.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/headless.h"
#include "app/starting_console.h"
#include "http/api_front_end.h"
#include "comm/com_thread.h"
#include "comm/connection.h"
#include "ui/ui_main.h"

namespace {

// Without a display server (and no platform chosen by hand) the window could not open at all.
bool DisplayAvailable() {
#ifdef _WIN32
    return true;  // the desktop is always there
#else
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
#endif
}

// The window closes without waiting for the communication thread; a thread still inside a long
// receive must not hold the process open (its destructor would join it).
int FinishWindowRun(int code) {
    if (!qvs::ComThread.WaitFor(std::chrono::seconds(2))) {
        std::fflush(nullptr);
        _exit(code);
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qvs;
    const std::string program = argc > 0 && argv != nullptr && argv[0] != nullptr ? argv[0] : "qvs-sim";
    const TCommandLine commandLine = ParseCommandLine(ArgumentList(argc, argv));
    if (!commandLine.Error.empty() || commandLine.Help || commandLine.Version || commandLine.Headless) {
        UseStartingConsole();
    }

    if (!commandLine.Error.empty()) {
        std::fprintf(stderr, "qvs-sim: %s\nTry '%s --help' for more information.\n",
                     commandLine.Error.c_str(), program.c_str());
        return ExitUsage;
    }
    if (commandLine.Help) {
        std::fputs(UsageText(program).c_str(), stdout);
        return ExitOk;
    }
    if (commandLine.Version) {
        std::fputs(VersionText().c_str(), stdout);
        return ExitOk;
    }
    if (!commandLine.VirtualPort.empty()) {
        SetPortNameForRun(std::string(VirtualPortPrefix) + commandLine.VirtualPort);
    }
    if (commandLine.Headless) {
        return RunHeadless(argc, argv, commandLine, ApiRunExtra(commandLine));
    }
    if (DisplayAvailable()) return FinishWindowRun(RunWithWindow(argc, argv, ApiRunExtra(commandLine)));
    std::fprintf(stderr, "qvs-sim: no display found; running headless\n");
    return RunHeadless(argc, argv, commandLine, ApiRunExtra(commandLine));
}
