#pragma once

// Everything one run of the simulator keeps: its settings records and paths, its modules and its
// log. The session owns one and is the only way in; nothing else holds a run's state.

#include <string>

#include "app/fault_setup.h"
#include "app/run_log.h"
#include "device/module.h"
#include "settings/settings_records.h"

namespace qvs {

struct TRun {
    // lineRules: the fault rule set of the line this run answers on.
    explicit TRun(TFaultRuleSet& lineRules) : Faults{Log, lineRules} {}
    TRun(const TRun&) = delete;
    TRun& operator=(const TRun&) = delete;

    // The line thread still reads these two by name; they are this run's all the same, and only
    // the line code and this record name them.
    TCommSetup& CommSetup = qvs::CommSetup;  // section "Comm"
    TModuleTable& Modules = qvs::Modules;    // module 1 at index 0

    TCommSetupB CommSetupB;  // section "CommView"
    TView ViewSetup;         // section "View"
    TConfig ConfigSetup;     // section "Config", as stored: module 1's type is Modules[0]'s
    std::string WorkingDir;  // log folder, read-me
    std::string ConfigFile;  // full path of the settings file
    TRunLog Log;
    // The line fault rules of this run.
    TFaultSetup Faults;
};

}  // namespace qvs
