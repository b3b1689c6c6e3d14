#pragma once

#include <cstdint>

#include "device/packet.h"

namespace qvs {

// Answer codes that replace the command echo.
constexpr std::uint8_t ErrCommand = 0xB1;  // unknown command, word 255, slot out of range, wrong fixed byte
constexpr std::uint8_t ErrChannel = 0xB4;  // status page or channel out of range

struct TModule;

// Answers request into answer from the module's device memory and sensor slots (the bytes up to
// answer.Len; the frame builder adds the checksum). Every request gets exactly one answer, so the result
// is always true. request and answer must be different records.
bool AnswerRequest(TModule& module, const TCommPacket& request, TCommPacket& answer);

// Puts the module's error answer of code (ErrCommand or ErrChannel) in answer, as a refused request gets.
void AnswerError(std::uint8_t code, TCommPacket& answer);

}  // namespace qvs
