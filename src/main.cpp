// Chooses the front end: the headless simulator with --headless, the window otherwise.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/headless.h"

#if !defined(QVS_HEADLESS_ONLY) && __has_include("ui/ui_main.h")
#include "ui/ui_main.h"
#define QVS_HAVE_WINDOW 1
#else
#define QVS_HAVE_WINDOW 0
#endif

namespace {

// Without a display server (and no platform chosen by hand) the window could not open at all.
bool DisplayAvailable() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qvs;
    const std::string program = argc > 0 && argv != nullptr && argv[0] != nullptr ? argv[0] : "qvs-sim";
    const TCommandLine commandLine = ParseCommandLine(ArgumentList(argc, argv));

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
    if (commandLine.Headless) {
        return RunHeadless(argc, argv, commandLine);
    }
    if (commandLine.Trace) {
        std::fprintf(stderr, "qvs-sim: --trace needs --headless\n");
        return ExitUsage;
    }
#if QVS_HAVE_WINDOW
    if (DisplayAvailable()) return RunWithWindow(argc, argv);
    std::fprintf(stderr, "qvs-sim: no display found; running headless\n");
    return RunHeadless(argc, argv, commandLine);
#else
    std::fprintf(stderr, "qvs-sim: this build has no window; running headless\n");
    return RunHeadless(argc, argv, commandLine);
#endif
}
