/*
 * Turns an answer frame into the writes a fault rule puts on the wire, and keeps which rule shapes
 * the answer under way. For each decoded request, FaultReplacesAnswer chooses a rule by module
 * address and the request's first data byte and records its mark. An error rule fills the answer
 * itself. Any other rule stays pending until the send path calls TakePlan, which consumes it and
 * runs PlanFaultyAnswer with the rule set's generator. The damaging helpers index from both ends
 * of the frame, so they are only reached for frames at least ShortestFrame, or ShortestEnvelope,
 * long.
 */
#include "comm/fault_injection.h"

#include <algorithm>

#include "device/command_engine.h"

namespace qvs {

namespace {

bool FrameCharacter(std::uint8_t c) { return c == SOH || c == STX || c == ETX || c == EOT; }

std::uint8_t RandomByte(std::mt19937_64& random) { return static_cast<std::uint8_t>(random() & 0xFF); }

// Where the encoded checksum pair sits: before the end character, or before the envelope's check byte.
std::size_t ChecksumPosition(const std::string& frame) {
    // A leading SOH marks an envelope: its checksum pair sits before the check byte pair and the
    // end character, 5 from the end. A plain frame's pair sits just before the end character, so
    // STX, address, pair, ETX gives position 2.
    const bool envelope = frame.front() == SOH;
    return frame.size() - (envelope ? 5 : 3);
}

void BreakChecksum(std::string& frame, std::mt19937_64& random) {
    const std::size_t at = ChecksumPosition(frame);
    const std::uint8_t sum = DecodeByte(frame[at], frame[at + 1]);
    const auto flip = static_cast<std::uint8_t>(1 + RandomBelow(random, 255));
    // Only the checksum pair is replaced, so the body still decodes and the master sees a
    // mismatch, not a garbled frame.
    frame.replace(at, 2, EncodeByte(static_cast<std::uint8_t>(sum ^ flip)));
}

void Garble(std::string& frame, std::mt19937_64& random) {
    std::vector<std::size_t> positions;
    // The first and last characters, and any frame character between them, are never candidates,
    // so the frame keeps its shape.
    for (std::size_t i = 1; i + 1 < frame.size(); ++i) {
        if (!FrameCharacter(static_cast<std::uint8_t>(frame[i]))) positions.push_back(i);
    }
    if (positions.empty()) return;
    char& target = frame[positions[RandomBelow(random, positions.size())]];
    const auto old = static_cast<std::uint8_t>(target);
    // Only the low nibble of a pair character counts, so a change must reach it to be a change at all;
    // a NUL would be dropped by ports that filter it, turning the change into a loss.
    std::uint8_t value = RandomByte(random);
    while (value == 0 || FrameCharacter(value) || (value & 0x0F) == (old & 0x0F)) value = RandomByte(random);
    target = static_cast<char>(value);
}

std::uint8_t OtherModuleAddress(const TFrameSettings& settings) {
    const std::uint8_t own = ModuleAddressByte(settings);
    for (int step = 1; step < 256; ++step) {
        // Steps the address forward and ORs in MAddress until the result differs from the module's
        // own address byte.
        const auto other = static_cast<std::uint8_t>(((settings.Address + step) & 0xFF) | settings.MAddress);
        if (other != own) return other;
    }
    return static_cast<std::uint8_t>(own ^ 0x01);  // a mask of all ones leaves no other module address
}

void ReAddress(std::string& frame, const TFrameSettings& settings) {
    const std::uint8_t other = OtherModuleAddress(settings);
    if (frame.front() == SOH) {
        // The envelope carries the module address encoded, and its check byte follows it.
        frame.replace(4, 2, EncodeByte(other));
        // The envelope's check byte is rewritten to match the new address, so the envelope stays
        // well formed and only the address is wrong.
        frame.replace(frame.size() - 3, 2, EncodeByte(static_cast<std::uint8_t>(other ^ 0xFF)));
    } else {
        frame[1] = static_cast<char>(other);
    }
}

std::string Noise(std::uint16_t count, std::mt19937_64& random) {
    std::string noise;
    noise.reserve(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        auto value = static_cast<std::uint8_t>(RandomBelow(random, 255));
        // Values at or above SOH move up by one, so SOH itself is skipped.
        if (value >= static_cast<std::uint8_t>(SOH)) ++value;
        noise.push_back(static_cast<char>(value));
    }
    return noise;
}

// Every answer frame has a start, an address, one pair and an end; anything shorter is left alone.
constexpr std::size_t ShortestFrame = 5;
constexpr std::size_t ShortestEnvelope = 11;

}  // namespace

TWirePlan PlanFaultyAnswer(const std::string& frame, const TFaultRule& rule, const TFrameSettings& settings,
                           std::mt19937_64& random) {
    if (rule.Kind == TFaultKind::Silent) return {};
    const bool shapely =
        frame.size() >= (!frame.empty() && frame.front() == SOH ? ShortestEnvelope : ShortestFrame);
    // A frame too short for any change goes out unchanged as one write.
    if (!shapely) return {{0, frame}};
    std::string bytes = frame;
    switch (rule.Kind) {
        case TFaultKind::Delay:
            return {{rule.Ms, bytes}};
        case TFaultKind::Checksum:
            BreakChecksum(bytes, random);
            break;
        case TFaultKind::Garble:
            Garble(bytes, random);
            break;
        case TFaultKind::Truncate: {
            // At is capped at size - 1, so a fixed cut never keeps the whole frame.
            const std::size_t keep = rule.At ? std::min<std::size_t>(*rule.At, bytes.size() - 1)
                                             : 1 + RandomBelow(random, bytes.size() - 1);
            bytes.resize(keep);
            break;
        }
        case TFaultKind::Split: {
            const std::size_t cut = 1 + RandomBelow(random, bytes.size() - 1);
            // Two writes: the second part follows after rule.Ms.
            return {{0, bytes.substr(0, cut)}, {rule.Ms, bytes.substr(cut)}};
        }
        case TFaultKind::Address:
            ReAddress(bytes, settings);
            break;
        case TFaultKind::Noise:
            bytes = Noise(rule.Bytes, random) + bytes;
            break;
        case TFaultKind::Repeat:
            // The original frame is appended, so the same answer arrives twice back to back.
            bytes += frame;
            break;
        // Silent has already returned, and an error rule's frame is already the error answer.
        case TFaultKind::Silent:
        case TFaultKind::Error:
            break;
    }
    return {{0, bytes}};
}

bool TFaultInjection::FaultReplacesAnswer(const TCommPacket& request, std::uint8_t moduleAddress,
                                          TCommPacket& answer) {
    // Clearing the mark too keeps a stale rule out of the trace and the traffic record.
    if (!rules_.Enabled()) {
        pending_.reset();
        lastMark_.reset();
        return false;
    }
    pending_ = rules_.Choose(moduleAddress, request.Data[0]);
    if (!pending_) {
        lastMark_.reset();
        return false;
    }
    lastMark_ = pending_->Mark;
    // Any other rule stays pending, and the request is carried out as usual.
    if (pending_->Rule.Kind != TFaultKind::Error) return false;
    AnswerError(pending_->Rule.Code, answer);
    return true;
}

TWirePlan TFaultInjection::TakePlan(const std::string& frame, const TFrameSettings& settings) {
    if (!pending_) return {{0, frame}};
    // The rule is moved out before the reset, so it shapes one answer only.
    const TFaultRule rule = std::move(pending_->Rule);
    pending_.reset();
    return rules_.WithGenerator(
        [&](std::mt19937_64& random) { return PlanFaultyAnswer(frame, rule, settings, random); });
}

}  // namespace qvs
