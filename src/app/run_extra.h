#pragma once

// Something a run starts beside its front end once the settings are loaded and before the line opens
// (the HTTP interface). The front ends call it; they know nothing of what it is.

#include <functional>
#include <stdexcept>
#include <string>

namespace qvs {

class TSession;
class TTrafficFeed;

// Empty when it started (or had nothing to start); else the message for the user.
using TRunExtra = std::function<std::string(TSession& session, TTrafficFeed& traffic)>;

// A start-up that cannot go on because of what the user asked for (exit code 2 headless).
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace qvs
