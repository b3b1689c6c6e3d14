#pragma once

namespace qvs {

// The program with its window: creates the application and the seven windows (the main window
// first, all of them before a stored connection is requested), runs the start-up and the event
// loop until the main window closes. Returns the exit code.
int RunWithWindow(int argc, char** argv);

}  // namespace qvs
