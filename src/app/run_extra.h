#pragma once

// Something a run starts beside its front end once the settings are loaded and before the line opens
// (the HTTP interface). The front ends call it; they know nothing of what it is.

#include <functional>
#include <stdexcept>
#include <string>

namespace qvs {

class TSession;
class TTrafficFeed;

// Why it could not start: an empty Message when it started (or had nothing to start); else the message
// for the user and the exit code a headless run ends with.
struct TRunExtraError {
    std::string Message;
    int ExitCode = 0;
    bool Failed() const { return !Message.empty(); }
};
using TRunExtra = std::function<TRunExtraError(TSession& session, TTrafficFeed& traffic)>;

// A start-up that cannot go on because the system refused something every run needs (a signal
// handler, the communication thread): nothing the user wrote is at fault.
class TSystemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace qvs
