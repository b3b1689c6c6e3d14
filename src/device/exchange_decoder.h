#pragma once

// Reads requests and answers of the serial protocol back into words a master developer can check:
// the command's name and parameters, and the answer's values and record fields by name. One table of
// commands serves both directions; the command engine's tests hold it to what the engine answers.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

// One value of an answer as a number (or, for a serial number, as "a.b.c.d" in Text).
struct TDecodedValue {
    std::string Name;  // "word", "value", "channel", "page", "slot", a record field: lower case, '_'
    long long Number = 0;
    std::string Text;  // set only for values that are no number
};
// The same answer as DecodeAnswer, value by value: the echoed parameter under its name, then each field
// ("word" 66, "value" 3000). An error answer gives "error" and its code; an answer that does not fit
// the request gives nothing.
std::vector<TDecodedValue> DecodeAnswerValues(std::span<const std::uint8_t> request,
                                              std::span<const std::uint8_t> answer);

// An answer code in place of the echo: the module refused the request.
bool IsErrorAnswer(std::span<const std::uint8_t> answer);

}  // namespace qvs
