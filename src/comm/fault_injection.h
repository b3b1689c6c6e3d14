#pragma once

// Turns an answer frame into what a fault rule puts on the wire, and runs that on the answer path.
// The planning is pure (bytes in, writes out, randomness from the given generator); the rest keeps
// the line thread's state of the exchange under way.

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "comm/fault_rules.h"
#include "comm/frame.h"
#include "device/packet.h"

namespace qvs {

// One write to the line, after a pause.
struct TWireWrite {
    std::uint32_t DelayMs = 0;
    std::string Bytes;
};
using TWirePlan = std::vector<TWireWrite>;

// What goes on the wire for the answer frame under rule. Frame characters are never made by a change
// (garble, noise never make SOH), and a garbled character always decodes differently, so the damage
// is there for the master to find. An error rule's frame is already the error answer: it goes as it is.
TWirePlan PlanFaultyAnswer(const std::string& frame, const TFaultRule& rule, const TFrameSettings& settings,
                           std::mt19937_64& random);

// A pause of the line thread that a disconnect or terminate cuts short; false when it was cut short.
using TLinePause = std::function<bool(std::uint32_t ms)>;

// The line thread's state of the exchange under way: which rule, if any, shapes its answer.
class TFaultInjection {
public:
    // Consults rules, which must outlive it.
    explicit TFaultInjection(TFaultRuleSet& rules) : rules_(rules) {}

    // For the request just decoded: chooses the rule for its answer. For an error rule the module's
    // error answer goes into answer and the result is true: the request is then not carried out. With
    // injection off this is one test.
    bool FaultReplacesAnswer(const TCommPacket& request, std::uint8_t moduleAddress, TCommPacket& answer);
    // True between a rule firing and its answer being planned.
    bool FaultPending() const { return pending_.has_value(); }
    // What goes on the wire for frame under the pending rule (frame alone when none is pending); the
    // rule is then no longer pending.
    TWirePlan TakePlan(const std::string& frame, const TFrameSettings& settings);
    // The rule that changed the last answer, if one did: for the trace and the traffic record.
    const std::optional<TFaultMark>& LastFaultMark() const { return lastMark_; }

private:
    TFaultRuleSet& rules_;
    std::optional<TFaultChoice> pending_;
    std::optional<TFaultMark> lastMark_;
};

}  // namespace qvs
