/*
 * Converts the wireless sensor slots to and from the texts of the sensor table, and keeps the
 * slots' counters ticking. Serial numbers travel as dotted text: SetSerialFromText parses each
 * field with ParseDottedField and derives the registration status from it. RestoreRFSerials
 * applies this to every slot from the module's stored RFId texts, and StoreRFIdentities writes
 * texts and counters back. StoreRFCellText checks numeric cells with ParseWholeNumber and
 * RFColumnRange, and TRFCounterTick counts only registered slots.
 */
#include "device/rf_texts.h"

#include <charconv>
#include <cstdint>
#include <chrono>
#include <limits>
#include <random>

#include "device/module.h"
#include "device/value_table.h"

namespace qvs {

namespace {

constexpr int SerialFields = 4;
// A countdown restarts at this value, and the count happens on the tick after it reaches 0, so an
// air sensor counts every 36 ticks and a wood sensor every 46.
constexpr std::uint16_t AirCountdown = 35;
constexpr std::uint16_t WoodCountdown = 45;

bool ValidRow(int row) { return row >= 1 && row <= RFSensorCount; }

// Rows 1..4 are the air sensors and rows 5..14 the wood sensors.
std::uint16_t RestartValue(int row) { return row <= RFAirRows ? AirCountdown : WoodCountdown; }

// Any seed will do; random_device may throw where the system has no entropy source.
std::uint32_t RandomSeed() {
    try {
        return std::random_device{}();
    } catch (...) {
        // Without random_device, the clock's tick count, cut to 32 bits, serves as the seed.
        return static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

const std::array<std::string_view, rfcCount> RFColumnTitles = {
    "", "tip", "ver", "SN", "mod", "cnts", "val1", "val2", "bat", "temp", "rssi", "sts", "cntm",
};

std::string SerialToText(const TRFSlots& slots, int row) {
    return ValidRow(row) ? SerialToText(slots[row - 1]) : std::string();
}

std::string SerialToText(const TRFSensor& slot) {
    std::string text;
    for (int i = 0; i < SerialFields; ++i) {
        if (i > 0) {
            text += '.';
        }
        text += std::to_string(slot.SN[i].load());
    }
    return text;
}

bool SetSerialFromText(TRFSlots& slots, int row, std::string_view text) {
    if (!ValidRow(row)) {
        return false;
    }
    SetSerialFromText(slots[row - 1], text);
    return true;
}

void SetSerialFromText(TRFSensor& slot, std::string_view text) {
    bool allSet = true;
    for (int i = 0; i < SerialFields; ++i) {
        const std::uint8_t b = ParseDottedField(i + 1, text);
        slot.SN[i] = b;
        allSet = allSet && b != 0;
    }
    slot.Sts = allSet ? stsRegistered : stsNone;
}

std::uint8_t ParseDottedField(int field, std::string_view text) {
    int current = 1;
    unsigned value = 0;
    for (std::size_t p = 0; p < text.size() && current <= field; ++p) {
        const auto c = static_cast<unsigned char>(text[p]);
        if (c == '.') {
            ++current;
        } else if (current == field) {
            value = (value * 10 + c - '0') & 0xFFu;
        }
    }
    return static_cast<std::uint8_t>(value);
}

std::string_view KindToText(std::uint8_t kind) {
    switch (kind) {
        case skMCU:
            return "MCU";
        case skMCD:
            return "MCD";
        case skSHT:
            return "SHT";
        case skEMC:
            return "EMC";
        default:
            return "xxx";
    }
}

std::uint8_t TextToKind(std::string_view text) {
    for (std::uint8_t kind : {skMCU, skMCD, skSHT, skEMC}) {
        // Exact, case-sensitive match; "xxx" and any other text give 0.
        if (text == KindToText(kind)) {
            return kind;
        }
    }
    return 0;
}

std::string_view StatusToText(std::uint8_t status) {
    switch (status) {
        case stsNone:
            return "---";
        case stsRegistered:
            return "ok";
        case stsError:
            return "err";
        default:
            return "- -";
    }
}

std::uint8_t TextToStatus(std::string_view text) {
    for (std::uint8_t status : {stsNone, stsRegistered, stsError}) {
        if (text == StatusToText(status)) {
            return status;
        }
    }
    // Unknown text, "- -" included, gives 0, which is stsNone.
    return 0;
}

void RestoreRFSerials(TModule& module) {
    for (int slot = 0; slot < RFSensorCount; ++slot) {
        SetSerialFromText(module.RFSensors[slot], module.RFId[slot]);
    }
}

void RestoreRFCounters(TModule& module) {
    for (int slot = 0; slot < RFSensorCount; ++slot) {
        // Only the low 16 bits survive: an RFcnt of 70000 becomes 4464.
        module.RFSensors[slot].Cnts = static_cast<std::uint16_t>(module.RFcnt[slot]);
    }
}

void StoreRFIdentities(TModule& module) {
    for (int slot = 0; slot < RFSensorCount; ++slot) {
        module.RFId[slot] = SerialToText(module.RFSensors[slot]);
        // Cntm is not saved; only Cnts is kept in RFcnt.
        module.RFcnt[slot] = module.RFSensors[slot].Cnts;
    }
}

std::string RFRowLabel(int row) {
    if (!ValidRow(row)) {
        return {};
    }
    // Wood rows restart at 1: row 5 gives "1" and row 14 gives "10".
    return std::to_string(row <= RFAirRows ? row : row - RFAirRows);
}

std::string RFCellText(const TRFSlots& slots, int row, int column) {
    if (!ValidRow(row)) {
        return {};
    }
    const TRFSensor& s = slots[row - 1];
    switch (column) {
        case rfcLabel:
            return RFRowLabel(row);
        case rfcKind:
            return std::string(KindToText(s.Kind));
        case rfcVer:
            return std::to_string(s.Ver.load());
        case rfcSN:
            return SerialToText(s);
        case rfcMode:
            return std::to_string(s.Mode.load());
        case rfcCnts:
            return std::to_string(s.Cnts.load());
        case rfcVal1:
            return std::to_string(s.Val1.load());
        case rfcVal2:
            return std::to_string(s.Val2.load());
        case rfcBat:
            return std::to_string(s.Bat.load());
        case rfcTemp:
            // Temp holds a 16-bit pattern and is shown signed, so 65531 reads "-5".
            return std::to_string(static_cast<std::int16_t>(s.Temp.load()));
        case rfcRssi:
            return std::to_string(s.Rssi.load());
        case rfcSts:
            return std::string(StatusToText(s.Sts));
        case rfcCntm:
            return std::to_string(s.Cntm.load());
        default:
            return {};
    }
}

bool ParseWholeNumber(std::string_view text, std::int32_t& out) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    // from_chars takes no '+' sign, so one is dropped first. "+-5" keeps its '+' and fails, and a
    // lone "+" fails too.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') {
        text.remove_prefix(1);
    }
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty text, a number beyond 32 bits and trailing characters such as "12a" are all refused,
    // leaving out unchanged; " +42 " gives 42.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    out = value;
    return true;
}

bool StoreRFCellText(TRFSlots& slots, int row, int column, std::string_view text) {
    if (!ValidRow(row) || column < 0 || column >= rfcCount) {
        return false;
    }
    TRFSensor& s = slots[row - 1];
    switch (column) {
        case rfcLabel:
        case rfcVal1:
        case rfcVal2:
            // These cells are accepted but change nothing in the slot.
            return true;
        case rfcKind:
            // Kind, serial and status never refuse text: an unknown kind or status text stores 0.
            s.Kind = TextToKind(text);
            return true;
        case rfcSN:
            SetSerialFromText(s, text);
            return true;
        case rfcSts:
            s.Sts = TextToStatus(text);
            return true;
        default:
            break;
    }
    std::int32_t n = 0;
    std::int32_t low = 0;
    std::int32_t high = 0;
    // A figure the field cannot hold would reach the master wrapped round: refused, not cut.
    if (!ParseWholeNumber(text, n) || !RFColumnRange(column, low, high) || n < low || n > high) {
        return false;
    }
    // After the range check the casts keep the bit pattern: a temperature of -5 is stored as
    // 65531, and RFCellText shows it again as "-5".
    const auto low8 = static_cast<std::uint8_t>(n);
    const auto low16 = static_cast<std::uint16_t>(n);
    switch (column) {
        case rfcVer:
            s.Ver = low8;
            break;
        case rfcMode:
            s.Mode = low8;
            break;
        case rfcCnts:
            s.Cnts = low16;
            break;
        case rfcBat:
            s.Bat = low16;
            break;
        case rfcTemp:
            s.Temp = low16;
            break;
        case rfcRssi:
            s.Rssi = static_cast<std::int16_t>(low16);
            break;
        case rfcCntm:
            s.Cntm = low16;
            break;
        default:
            return false;
    }
    return true;
}

bool RFColumnRange(int column, std::int32_t& low, std::int32_t& high) {
    switch (column) {
        // Ver and Mode are one byte, the counters and battery two unsigned bytes, and temp and
        // rssi two signed bytes.
        case rfcVer:
        case rfcMode:
            low = 0;
            high = UINT8_MAX;
            return true;
        case rfcCnts:
        case rfcBat:
        case rfcCntm:
            low = 0;
            high = UINT16_MAX;
            return true;
        case rfcTemp:
        case rfcRssi:
            low = INT16_MIN;
            high = INT16_MAX;
            return true;
        default:
            return false;
    }
}

TRFCounterTick::TRFCounterTick() : TRFCounterTick(RandomSeed()) {}

TRFCounterTick::TRFCounterTick(std::uint32_t seed) {
    std::mt19937 random(seed);
    for (int row = 1; row <= RFSensorCount; ++row) {
        // Each countdown starts uniformly in 0..restart-1, so a sensor first counts within its
        // first 35 or 45 ticks; a start of 0 counts on the first Tick.
        std::uniform_int_distribution<int> start(0, RestartValue(row) - 1);
        RFCountdown[row - 1] = static_cast<std::uint16_t>(start(random));
    }
}

void TRFCounterTick::Tick(std::array<TRFSensor, RFSensorCount>& sensors) {
    for (int row = 1; row <= RFSensorCount; ++row) {
        std::uint16_t& countdown = RFCountdown[row - 1];
        if (countdown > 0) {
            --countdown;
            continue;
        }
        TRFSensor& s = sensors[row - 1];
        if (s.Sts == stsRegistered) {
            // Cnts wraps from 65535 to 0, and Cntm is set to the same value.
            const auto next = static_cast<std::uint16_t>(s.Cnts + 1);
            s.Cnts = next;
            s.Cntm = next;
        }
        // Unregistered sensors also restart their countdown, so registering one does not change
        // its phase.
        countdown = RestartValue(row);
    }
}

// A row outside 1..14 reads 0, and SetCountdown ignores it.
std::uint16_t TRFCounterTick::Countdown(int row) const { return ValidRow(row) ? RFCountdown[row - 1] : 0; }

void TRFCounterTick::SetCountdown(int row, std::uint16_t value) {
    if (ValidRow(row)) {
        RFCountdown[row - 1] = value;
    }
}

}  // namespace qvs
