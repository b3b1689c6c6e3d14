#pragma once

// Everything one run of the simulator keeps: its settings records and paths, its modules, its line
// and its log. main owns one for the whole process and hands it to the front end; the session is the
// only way in from there.

#include <string>

#include "app/fault_setup.h"
#include "app/run_log.h"
#include "comm/com_thread.h"
#include "device/module.h"
#include "settings/settings_records.h"

namespace qvs {

struct TRun {
    explicit TRun(TComPacing pacing = {}) : Thread(Modules, CommSetup, pacing) {}
    TRun(const TRun&) = delete;
    TRun& operator=(const TRun&) = delete;

    TCommSetup CommSetup;    // section "Comm"
    TCommSetupB CommSetupB;  // section "CommView"
    TView ViewSetup;         // section "View"
    TConfig ConfigSetup;     // section "Config", as stored: module 1's type is Modules[0]'s
    std::string WorkingDir;  // log folder, read-me
    std::string ConfigFile;  // full path of the settings file
    TRunLog Log;
    // Module 1 at index 0. The line thread may still be answering on a module that was just removed,
    // so the table lives as long as the line.
    TModuleTable Modules;
    // The line's thread, answering from Modules on the line CommSetup describes. Ended by whoever owns
    // the run: when it does not end in time, the process leaves without destroying it (it would join).
    TComThread Thread;
    // The line fault rules of this run, kept in the line's rule set.
    TFaultSetup Faults{Log, Thread.Line().FaultRules()};
};

}  // namespace qvs
