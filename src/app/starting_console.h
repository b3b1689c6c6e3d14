#pragma once

namespace qvs {

// Sends standard output and error that lead nowhere to the console the program was started from, if any:
// a window program started from a console writes its help, version, errors and headless lines there.
// Does nothing where the system gives every program its caller's streams.
void UseStartingConsole();

}  // namespace qvs
