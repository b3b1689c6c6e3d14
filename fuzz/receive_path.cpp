// The receive path as the line thread runs it: frame decode, the command engine, the answer frame.
//
// Input: byte 0 picks the module type (1 to 6), byte 1 the mode: bit 0 redirect envelopes on,
// bit 1 "framed" (the rest is a packet that the target wraps in a well-formed request frame with
// the right address and checksum, so that the engine sees many valid requests); without bit 1
// the rest is the received text as it stands.

#include <cstddef>
#include <cstdint>
#include <string>

#include "comm/frame.h"
#include "device/command_engine.h"
#include "device/device_memory.h"
#include "device/module.h"

namespace {

using namespace qvs;

// The module the target answers as, kept across inputs like a run's.
TModuleTable Modules;

std::string RequestFrame(const std::uint8_t* data, std::size_t size, const TFrameSettings& settings) {
    const std::uint8_t address = ModuleAddressByte(settings);
    std::string text(1, SOH);
    if (settings.EnableRedirect) {
        text += static_cast<char>(RedirectAddressByte(settings));
        text += EncodeByte(RedirectMarker);
        text += EncodeByte(address);
    } else {
        text += static_cast<char>(address);
    }
    std::uint8_t checksum = 0;
    for (std::size_t i = 0; i < size; ++i) {
        text += EncodeByte(data[i]);
        checksum ^= data[i];
    }
    text += EncodeByte(checksum);
    if (settings.EnableRedirect) text += EncodeByte(static_cast<std::uint8_t>(address ^ RedirectMarker));
    text += EOT;
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto type = static_cast<std::uint8_t>(1 + data[0] % 6);
    const bool redirect = (data[1] & 1) != 0;
    const bool framed = (data[1] & 2) != 0;
    data += 2;
    size -= 2;

    // Every input starts from the same memory, so a crash reproduces from its input alone.
    InitDevice(Modules[0], type);
    TFrameSettings settings;
    settings.EnableRedirect = redirect;
    const std::string text =
        framed ? RequestFrame(data, size, settings) : std::string(reinterpret_cast<const char*>(data), size);

    TCommPacket request;
    TCommPacket answerPacket;
    if (ReceiveFrame(text, settings, request) != ceOK) return 0;
    AnswerRequest(Modules[0], request, answerPacket);
    const std::string answer = BuildFrame(answerPacket, settings);
    // An answer always goes out, and it must itself be a frame a master can decode.
    if (answer.empty()) __builtin_trap();
    return 0;
}
