#pragma once

// What starting the line thread and reading the local clock need from the platform.

#include <ctime>
#include <functional>
#include <thread>

namespace qvs {

// Starts body on thread, named name where the system names threads. Where the process stops on
// signals, the thread never takes them: they reach the main thread, where the orderly exit runs.
// False when no thread could be started.
bool StartThread(std::thread& thread, std::function<void()> body, const char* name);

// The local time of seconds; false when the system cannot give it.
bool LocalTime(std::time_t seconds, std::tm& local);

}  // namespace qvs
