#pragma once

// Reads requests and answers of the serial protocol back into words a master developer can check:
// the command's name and parameters, and the answer's values and record fields by name. One table of
// commands serves both directions; the command engine's tests hold it to what the engine answers.

#include <cstdint>
#include <span>
#include <string>

namespace qvs {

// How a field's bytes make its value.
enum class TFieldKind : std::uint8_t {
    Byte,           // one byte, shown in hex
    Count,          // one byte, shown in decimal
    WordHighLow,    // device word, high byte first, shown in hex and signed decimal
    WordLowHigh,    // record field, low byte first, shown in decimal
    SignedLowHigh,  // the same, for fields that may be below zero (temperatures, signal strength)
    Serial,         // four bytes, shown "a.b.c.d"
};

struct TFieldLayout {
    const char* Name;
    std::uint8_t Offset;  // index in the packet, the command code at 0
    TFieldKind Kind;
};

struct TCommandInfo {
    std::uint8_t Code;
    const char* Name;        // what the request asks for, followed by its first parameter
    std::uint8_t AnswerLen;  // bytes in a normal answer, without the checksum
    std::span<const TFieldLayout> RequestFields;  // after the first parameter
    std::span<const TFieldLayout> AnswerFields;   // after the echo of command and first parameter
};

// Every command the module knows, in code order.
std::span<const TCommandInfo> CommandTable();
// The table row of code, or nullptr for a code the module refuses.
const TCommandInfo* FindCommand(std::uint8_t code);

// Both take packet bytes as the frame layer decodes them: the code first, the checksum last.
// "0x51 read word 10", "0x33 wood channel 3, state 0x02"; never throws, whatever the bytes.
std::string DecodeRequest(std::span<const std::uint8_t> request);
// "word 10 = 0x1234 (4660)", a record's fields by name, or the error an answer code stands for.
std::string DecodeAnswer(std::span<const std::uint8_t> request, std::span<const std::uint8_t> answer);

// An answer code in place of the echo: the module refused the request.
bool IsErrorAnswer(std::span<const std::uint8_t> answer);

}  // namespace qvs
