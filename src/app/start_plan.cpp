/*
 * Turns the arguments and display check into a TStartPlan with its action, port override and front
 * end, and looks in the settings file named by the plan's start arguments for an API request.
 */
#include "app/start_plan.h"

#include <cstdlib>
#include <exception>

#include "app/paths.h"
#include "comm/serial_port.h"
#include "settings/ini_file.h"

namespace qvs {

TStartPlan MakeStartPlan(const std::vector<std::string>& args, bool displayAvailable) {
    TStartPlan plan;
    plan.Options = ParseCommandLine(args);
    const TCommandLine& options = plan.Options;
    // The error is tested first, so it wins over help or version given beside it.
    if (!options.Error.empty()) {
        plan.Action = TStartAction::UsageError;
    } else if (options.Help) {
        plan.Action = TStartAction::Help;
    } else if (options.Version) {
        plan.Action = TStartAction::Version;
    }
    if (!options.VirtualPort.empty()) plan.PortOverride = std::string(VirtualPortPrefix) + options.VirtualPort;
    // Assigned after the virtual port, so a real port wins when both are given.
    if (!options.Port.empty()) plan.PortOverride = options.Port;
    if (options.Headless) {
        plan.FrontEnd = TFrontEnd::Headless;
    } else if (!displayAvailable) {
        plan.FrontEnd = TFrontEnd::Headless;
        plan.NoDisplay = true;
    }
    return plan;
}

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

bool SettingsAskForApi(const TStartPlan& plan) {
    if (plan.ApiOnCommandLine()) return true;
    try {
        const IniFile ini(StartPathsFor(plan.Options.StartArgs).ConfigFile);
        return !ini.ReadString("Api", "Listen", "").empty();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace qvs
