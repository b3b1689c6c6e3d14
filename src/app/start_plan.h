#pragma once

// What one run of the program does, decided once from its command line and environment and then
// handed to whichever front end runs it, so the window and the headless run cannot read the
// command line differently.

#include <string>
#include <vector>

#include "app/headless.h"

namespace qvs {

enum class TStartAction {
    Run,         // start a front end
    Help,        // print the usage text and end
    Version,     // print the version and end
    UsageError,  // print Options.Error and end with ExitUsage
};

enum class TFrontEnd { Window, Headless };

struct TStartPlan {
    TStartAction Action = TStartAction::Run;
    TFrontEnd FrontEnd = TFrontEnd::Window;
    // A window was wanted but there is no display to show it on: the run goes on headless.
    bool NoDisplay = false;
    // The port this run serves instead of the saved one ("pty:PATH"); empty when the saved one holds.
    std::string PortOverride;
    // The options as given (trace, files, faults, modules, API, language, start parameters).
    TCommandLine Options;

    // The HTTP interface is asked for on the command line; the settings file may still ask for it.
    bool ApiOnCommandLine() const { return !Options.ApiListen.empty(); }
};

// args are the parameters without the program name; displayAvailable says whether a window could open.
TStartPlan MakeStartPlan(const std::vector<std::string>& args, bool displayAvailable);

// A display server to show a window on, or a platform chosen by hand.
bool DisplayAvailable();

// Whether the settings file the plan names asks for the HTTP interface ([Api] Listen). A file that
// cannot be found or read counts as not asking: the run's start-up reports it as it always does.
bool SettingsAskForApi(const TStartPlan& plan);

}  // namespace qvs
