// Reads the command line into one start-up plan and runs the front end it names: the headless
// simulator with --headless (or without a display), the window otherwise.
//
// Built in up to three forms (see CMakeLists.txt): the whole program, with the window and the HTTP
// interface (QVS_WITH_WINDOW, QVS_WITH_HTTP); and, where the program is split, `qvs-sim` on Qt Core
// alone, which hands a run that needs more over to the part that has it.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/hand_over.h"
#include "app/headless.h"
#include "app/paths.h"
#include "app/start_plan.h"
#include "app/starting_console.h"
#include "app/run.h"
#if QVS_WITH_HTTP
#include "http/api_front_end.h"
#endif
#if QVS_WITH_WINDOW
#include "ui/ui_main.h"
#endif

namespace {

#if QVS_WITH_WINDOW
// The window closes without waiting for the communication thread; a thread still inside a long
// receive must not hold the process open (its destructor would join it).
int FinishWindowRun(qvs::TComThread& line, int code) {
    if (!line.WaitFor(std::chrono::seconds(2))) {
        std::fflush(nullptr);
        _exit(code);
    }
    return code;
}
#else
// Only a part that failed to start comes back from the hand-over.
int HandOver(const char* part, char** argv) {
    const std::string error = qvs::HandOverTo(part, argv);
    std::fprintf(stderr, "qvs-sim: %s\n", error.c_str());
    return qvs::ExitSystem;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    using namespace qvs;
    const std::string program = argc > 0 && argv != nullptr && argv[0] != nullptr ? argv[0] : "qvs-sim";
    const TStartPlan plan = MakeStartPlan(ArgumentList(argc, argv), DisplayAvailable());
    if (plan.Action != TStartAction::Run || plan.FrontEnd == TFrontEnd::Headless) UseStartingConsole();

    switch (plan.Action) {
        case TStartAction::UsageError:
            std::fprintf(stderr, "qvs-sim: %s\nTry '%s --help' for more information.\n",
                         plan.Options.Error.c_str(), program.c_str());
            return ExitUsage;
        case TStartAction::Help:
            std::fputs(UsageText(program).c_str(), stdout);
            return ExitOk;
        case TStartAction::Version:
            std::fputs(VersionText().c_str(), stdout);
            return ExitOk;
        case TStartAction::Run:
            break;
    }
    // Ignored as the start-up always did, but no longer silently: a typo is seen at once. Said by the
    // part that runs, so a hand-over does not say it twice.
    const auto sayIgnored = [&plan] {
        for (const std::string& ignored : IgnoredStartArgs(plan.Options.StartArgs)) {
            std::fprintf(stderr, "qvs-sim: ignoring unknown parameter %s\n", ignored.empty() ? "''" : ignored.c_str());
        }
    };

    // The run, with its line: the front end starts the line and ends it; the run outlives the front
    // end, so a line thread that does not end in time is left behind by _exit instead of being joined.
    auto run = std::make_unique<TRun>();
    if (!plan.PortOverride.empty()) run->Thread.Line().SetPortNameForRun(plan.PortOverride);
    run->Thread.Line().SetVirtualPortAccess(plan.Options.VirtualPortAccess);
    run->Thread.Line().Port().SetNetworkOptions({.Allowed = plan.Options.LineAllow});
    run->Thread.Line().SetLinePacingForRun(plan.Options.LinePacing);
    if (plan.FrontEnd == TFrontEnd::Window) {
#if QVS_WITH_WINDOW
        sayIgnored();
        return FinishWindowRun(run->Thread, RunWithWindow(argc, argv, plan, *run, ApiRunExtra(plan.Options)));
#else
        return HandOver("qvs-sim-window", argv);
#endif
    }
#if QVS_WITH_HTTP
    sayIgnored();
    return RunHeadless(argc, argv, plan, *run, ApiRunExtra(plan.Options));
#else
    // The HTTP libraries are loaded only by a run that serves the interface.
    if (SettingsAskForApi(plan)) return HandOver("qvs-sim-http", argv);
    sayIgnored();
    return RunHeadless(argc, argv, plan, *run);
#endif
}
