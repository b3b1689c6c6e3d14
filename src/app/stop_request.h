#pragma once

// Requests from outside to end a run the orderly way: Ctrl-C, the terminal or console window closing, a
// service manager's stop. The system's handler only marks the request; the event loop acts on it.

#include <QObject>
#include <functional>
#include <memory>

namespace qvs {

// Installs the handlers, once a process; false when the system refuses them.
bool InstallStopHandlers();

// Calls onStop from the current thread's event loop for each request, while the returned object lives;
// null when the requests cannot be watched.
std::unique_ptr<QObject> WatchStopRequests(std::function<void()> onStop);

}  // namespace qvs
