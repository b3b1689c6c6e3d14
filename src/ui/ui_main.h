#pragma once

#include "app/run_extra.h"
#include "app/start_plan.h"
#include "ui/main_window.h"

namespace qvs {

// The program with its window, as plan says: creates the application and the seven windows (the main window
// first, all of them before a stored connection is requested), runs the start-up and the event
// loop until the main window closes. Returns the exit code.
// extra, when given, starts beside the window before the line opens; its error is shown in a
// message box and the window runs on without it. The window answers on run's line, which the caller
// ends after the window closed.
int RunWithWindow(int argc, char** argv, const TStartPlan& plan, TRun& run,
                  const TRunExtra& extra = {});

// The windows the main window opens, made as its children and handed to it.
TChildWindows CreateChildWindows(TFormQVS& form);

}  // namespace qvs
