/*
 * Turns module protocol packets into readable text and into named numbers. One command table
 * gives, for each code, a name, the answer length without checksum, and the byte layouts of the
 * request and answer fields. FindCommand looks codes up in that table, and DecodeRequest,
 * DecodeAnswer and DecodeAnswerValues walk the layouts. An answer is decoded only when its first
 * byte echoes the request's code or is one of the two error codes that replace the echo. A field
 * the packet is too short for shows as "?" in text and is dropped from the values.
 */
#include "device/exchange_decoder.h"

#include <array>
#include <cstdio>

#include "device/command_engine.h"

namespace qvs {

namespace {

using K = TFieldKind;

// A C++ array cannot have zero elements, so one dummy entry backs None, which is an empty span
// over it.
constexpr TFieldLayout NoFields[] = {{"", 0, K::Byte}};
constexpr std::span<const TFieldLayout> None{NoFields, 0};

// Offsets count from the command byte at 0, and the parameter (word, page, channel or slot) sits
// at 1, so fields start at 2.
constexpr TFieldLayout IdentAnswer[] = {{"ident", 2, K::WordHighLow}};
constexpr TFieldLayout WordAnswer[] = {{"word", 2, K::WordHighLow}};
constexpr TFieldLayout ChannelAnswer[] = {{"channel", 2, K::WordHighLow}};
constexpr TFieldLayout WordValue[] = {{"value", 2, K::WordHighLow}};
constexpr TFieldLayout AirRequest[] = {{"configuration", 2, K::Byte}};
constexpr TFieldLayout WoodRequest[] = {{"state", 3, K::Byte}};
constexpr TFieldLayout StatusAnswer[] = {{"A", 2, K::Byte}, {"B", 3, K::Byte}};
constexpr TFieldLayout SerialAt2[] = {{"serial", 2, K::Serial}};

// The record commands send the sensor record from Data[2] on; the mode goes out complemented.
constexpr TFieldLayout RecordFields[] = {
    {"head", 2, K::Byte},
    {"kind", 3, K::Byte},
    {"version", 4, K::Byte},
    {"serial", 5, K::Serial},
    {"mode (complemented)", 9, K::Byte},
    {"cnts", 10, K::WordLowHigh},
    {"val1", 12, K::WordLowHigh},
    {"val2", 14, K::WordLowHigh},
    {"bat", 16, K::WordLowHigh},
    {"temp", 18, K::SignedLowHigh},
    {"aux1", 20, K::WordLowHigh},
    {"aux2", 22, K::WordLowHigh},
    {"aux3", 24, K::WordLowHigh},
    {"aux4", 26, K::WordLowHigh},
    {"rssi", 28, K::SignedLowHigh},
    {"sts", 30, K::Count},
    {"tail", 31, K::Count},
    {"cntm", 32, K::WordLowHigh},
};
// The first 15 entries, head through rssi at bytes 28-29, exactly fill the short answer's 30
// bytes.
constexpr std::size_t ShortRecordFieldCount = 15;  // the full record adds sts, tail and cntm

constexpr TFieldLayout SensorValueFields[] = {
    {"sts", 2, K::Count},
    {"tail", 3, K::Count},
    {"cntm", 4, K::WordLowHigh},
    {"value1", 6, K::SignedLowHigh},
    {"ready1", 8, K::Count},
    {"error1", 9, K::Count},
    {"value2", 10, K::SignedLowHigh},
    {"ready2", 12, K::Count},
    {"error2", 13, K::Count},
};

// Each entry holds code, name, answer length without checksum, request fields and answer fields.
// FindCommand returns the first match, so each code must appear once.
constexpr TCommandInfo Commands[] = {
    {0x00, "identification, echo", 4, None, IdentAnswer},
    {0x01, "read word", 4, None, WordAnswer},  // a write when the request carries a value
    {0x11, "status page", 4, None, StatusAnswer},
    {0x22, "air channel", 4, AirRequest, ChannelAnswer},
    {0x33, "wood channel", 4, WoodRequest, ChannelAnswer},
    {0x51, "read word", 4, None, WordAnswer},
    {0x52, "write word", 4, WordValue, WordAnswer},
    {0x70, "sensor record (short), slot", 30, None, {RecordFields, ShortRecordFieldCount}},
    {0x71, "sensor values, slot", 14, None, SensorValueFields},
    {0x72, "read serial number, slot", 6, None, SerialAt2},
    {0x73, "register serial number, slot", 6, SerialAt2, SerialAt2},
    {0x75, "empty sensor block, slot", 25, None, None},
    {0x7D, "sensor record, slot", 34, None, RecordFields},
    {0x7F, "clear registrations, confirm", 2, None, None},
};

constexpr std::uint8_t CmdWord = 0x01;
// A 0x01 request of exactly this length is decoded as a write, with its value at bytes 2-3; any
// other length counts as a read.
constexpr std::size_t WordWriteRequestLen = 5;  // command, index, two value bytes, checksum
constexpr std::uint8_t CmdStatusPage = 0x11;

// What the two bytes of each status page hold.
constexpr std::array<std::array<const char*, 2>, 4> StatusPageNames = {{
    {"version", "version aux"},
    {"wood ready", "air error"},
    {"air ready", "wood error"},
    {"aux", "ext error"},
}};

// snprintf returns the untruncated length, so a long result is clipped to the 95 characters the
// buffer holds. A negative result, or empty output, gives an empty string.
std::string Format(const char* format, auto... args) {
    char buffer[96];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    return n <= 0 ? std::string() : std::string(buffer, std::min<std::size_t>(n, sizeof buffer - 1));
}

bool Has(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t count) {
    return offset + count <= bytes.size();
}

// The final return only covers a value outside the enum.
std::size_t FieldSize(TFieldKind kind) {
    switch (kind) {
        case K::Byte:
        case K::Count:
            return 1;
        case K::WordHighLow:
        case K::WordLowHigh:
        case K::SignedLowHigh:
            return 2;
        case K::Serial:
            return 4;
    }
    return 1;
}

// The value alone, or "?" when the packet is too short to hold it.
std::string FieldValue(std::span<const std::uint8_t> bytes, const TFieldLayout& field) {
    const std::size_t at = field.Offset;
    if (!Has(bytes, at, FieldSize(field.Kind))) return "?";
    switch (field.Kind) {
        case K::Byte:
            return Format("0x%02X", bytes[at]);
        case K::Count:
            return Format("%u", bytes[at]);
        case K::WordHighLow: {
            // Bytes 0xFF, 0xFE give "0xFFFE (-2)": the raw word in hex, then read as signed.
            const auto u = static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
            return Format("0x%04X (%d)", u, static_cast<std::int16_t>(u));
        }
        case K::WordLowHigh:
            return Format("%u", static_cast<unsigned>(bytes[at] | bytes[at + 1] << 8));
        case K::SignedLowHigh:
            return Format("%d", static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8));
        case K::Serial:
            return Format("%u.%u.%u.%u", bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
    }
    return "?";
}

// The parameter byte in decimal, or "?" for a one-byte packet.
std::string ParamText(std::span<const std::uint8_t> bytes) {
    return Has(bytes, 1, 1) ? std::to_string(bytes[1]) : std::string("?");
}

// The answer stops before its checksum byte when the packet is as long as a whole answer.
std::span<const std::uint8_t> WithoutChecksum(std::span<const std::uint8_t> packet, std::size_t len) {
    // For 0x11, whose answer length is 4, a 5-byte packet loses its checksum byte. A packet of 4
    // bytes or fewer is kept whole, so field checks still see its real size.
    return packet.size() > len ? packet.first(len) : packet;
}

// What the first parameter of a command names.
const char* ParamName(std::uint8_t code) {
    // Every other code in the table addresses a sensor slot.
    switch (code) {
        case 0x00:
            return "echo";
        case 0x01:
        case 0x51:
        case 0x52:
            return "word";
        case CmdStatusPage:
            return "page";
        case 0x22:
        case 0x33:
            return "channel";
        case 0x7F:
            return "confirm";
        default:
            return "slot";
    }
}

// "mode (complemented)" -> "mode_complemented", "wood ready" -> "wood_ready".
std::string KeyOf(const std::string& name) {
    // Runs of spaces become one underscore, parentheses are dropped and ASCII capitals are
    // lowered.
    std::string key;
    for (char c : name) {
        if (c == ' ') {
            if (!key.empty() && key.back() != '_') key += '_';
        } else if (c != '(' && c != ')') {
            key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
    }
    return key;
}

}  // namespace

std::span<const TCommandInfo> CommandTable() { return Commands; }

const TCommandInfo* FindCommand(std::uint8_t code) {
    for (const auto& command : Commands) {
        if (command.Code == code) return &command;
    }
    return nullptr;
}

// True when the first byte is either code that replaces the echo; an empty answer is not an error
// answer.
bool IsErrorAnswer(std::span<const std::uint8_t> answer) {
    return !answer.empty() && (answer[0] == ErrCommand || answer[0] == ErrChannel);
}

std::string DecodeRequest(std::span<const std::uint8_t> request) {
    if (request.empty()) return "empty packet";
    const std::uint8_t code = request[0];
    const TCommandInfo* command = FindCommand(code);
    if (command == nullptr) return Format("0x%02X unknown command", code);
    // For example, {0x01, 0x19, 0x00, 0x47, checksum} gives "0x01 write word 25, value 0x0047
    // (71)".
    const bool wordWrite = code == CmdWord && request.size() == WordWriteRequestLen;
    std::string text =
        Format("0x%02X %s ", code, wordWrite ? "write word" : command->Name) + ParamText(request);
    auto fields = command->RequestFields;
    if (wordWrite) fields = WordValue;
    for (const auto& field : fields) {
        text += std::string(", ") + field.Name + " " + FieldValue(request, field);
    }
    return text;
}

std::string DecodeAnswer(std::span<const std::uint8_t> request, std::span<const std::uint8_t> answer) {
    if (answer.empty()) return "no answer";
    const std::uint8_t code = answer[0];
    // The error codes take the place of the echo, so they are tested before the echo check.
    if (code == ErrCommand) return "error 0xB1: command refused";
    if (code == ErrChannel) return "error 0xB4: page or channel out of range";
    const TCommandInfo* command = FindCommand(code);
    // An answer is decoded only when it repeats the request's command code and that code is in the
    // table.
    if (command == nullptr || request.empty() || request[0] != code) {
        return Format("0x%02X does not echo the request", code);
    }
    answer = WithoutChecksum(answer, command->AnswerLen);
    // Commands without answer fields, such as 0x7F, report only their parameter, as in "0x7F 1
    // done".
    if (command->AnswerFields.empty()) {
        return Format("0x%02X ", code) + ParamText(answer) + " done";
    }
    std::string text;
    for (const auto& field : command->AnswerFields) {
        if (!text.empty()) text += ", ";
        std::string name = field.Name;
        // Pages 0 to 3 rename A and B from StatusPageNames, indexed by page and by field offset
        // minus 2; a higher page keeps A and B.
        if (code == CmdStatusPage && Has(answer, 1, 1) && answer[1] < StatusPageNames.size()) {
            name = StatusPageNames[answer[1]][field.Offset - 2];
        } else if (field.Kind == K::WordHighLow && name != "ident") {
            // For example, "word 25 = 0x0047 (71)"; the ident field is the one word-kind field
            // without a parameter.
            name += " " + ParamText(answer);  // the word or channel the answer echoes
        }
        const char* separator = field.Kind == K::WordHighLow ? " = " : " ";
        text += name + separator + FieldValue(answer, field);
    }
    return text;
}

std::vector<TDecodedValue> DecodeAnswerValues(std::span<const std::uint8_t> request,
                                              std::span<const std::uint8_t> answer) {
    std::vector<TDecodedValue> values;
    if (answer.empty()) return values;
    const std::uint8_t code = answer[0];
    if (code == ErrCommand || code == ErrChannel) {
        // An error answer yields a single value named error, whose number is the code itself.
        values.push_back({"error", code, {}});
        return values;
    }
    const TCommandInfo* command = FindCommand(code);
    if (command == nullptr || request.empty() || request[0] != code) return values;
    answer = WithoutChecksum(answer, command->AnswerLen);
    // The parameter comes first and is named by ParamName, so each word answer's field can simply
    // be called value.
    if (Has(answer, 1, 1)) values.push_back({ParamName(code), answer[1], {}});
    for (const auto& field : command->AnswerFields) {
        const std::size_t at = field.Offset;
        // Unlike DecodeAnswer, which prints "?", this skips a field the answer is too short for.
        if (!Has(answer, at, FieldSize(field.Kind))) continue;
        std::string name = field.Name;
        if (code == CmdStatusPage && Has(answer, 1, 1) && answer[1] < StatusPageNames.size())
            name = StatusPageNames[answer[1]][field.Offset - 2];
        else if (field.Kind == K::WordHighLow && name != "ident")
            name = "value";  // the parameter already names the word or channel
        TDecodedValue v{KeyOf(name), 0, {}};
        switch (field.Kind) {
            case K::Byte:
            case K::Count:
                v.Number = answer[at];
                break;
            case K::WordHighLow:
                v.Number = static_cast<std::int16_t>(answer[at] << 8 | answer[at + 1]);
                break;
            case K::WordLowHigh:
                // Unsigned: bytes 0x10, 0x0E give 3600.
                v.Number = answer[at] | answer[at + 1] << 8;
                break;
            case K::SignedLowHigh:
                // Sign-extended: bytes 0xBF, 0xFF give -65.
                v.Number = static_cast<std::int16_t>(answer[at] | answer[at + 1] << 8);
                break;
            case K::Serial:
                // A serial goes into Text as dotted bytes, and its Number stays 0.
                v.Text = FieldValue(answer, field);
                break;
        }
        values.push_back(std::move(v));
    }
    return values;
}

}  // namespace qvs
