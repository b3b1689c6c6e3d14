// Rule texts come from the command line, the settings file and the window: any text must parse into a
// rule within its ranges or into a message, and a parsed rule must plan an answer without harm.

#include "comm/fault_rules.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>

#include "comm/fault_injection.h"
#include "comm/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvs;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TFaultParseResult parsed = ParseFaultRule(text);
    if (parsed.Rule.has_value() == !parsed.Error.empty()) __builtin_trap();
    if (!parsed.Rule) return 0;
    const TFaultRule& rule = *parsed.Rule;
    if (!(rule.P >= 0.0 && rule.P <= 1.0) || rule.Ms > 60000 || rule.Bytes > 256) __builtin_trap();

    TCommPacket packet;
    packet.Len = static_cast<std::uint16_t>(1 + size % 8);
    for (std::uint16_t i = 0; i < packet.Len; ++i) packet.Data[i] = static_cast<std::uint8_t>(size * 31 + i);
    for (const bool redirect : {false, true}) {
        const TFrameSettings settings{.EnableRedirect = redirect};
        const std::string frame = BuildFrame(packet, settings);
        std::mt19937_64 random(size);
        for (const TWireWrite& write : PlanFaultyAnswer(frame, rule, settings, random)) {
            if (write.Bytes.size() > 2 * frame.size() + 256) __builtin_trap();
        }
    }
    return 0;
}
