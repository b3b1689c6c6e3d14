#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/device_memory.h"

namespace qvs {

// Texts of the wireless sensor slots as the RF sensor table shows and edits them, the
// copy of serial numbers and counters to and from the value table, and the counter
// tick. Rows are numbered 1..14: row r is slot r - 1 (rows 1..4 the air sensors).
// A row outside 1..14 gives an empty text and stores nothing.

constexpr int RFAirRows = 4;

enum : std::uint8_t {
    stsNone = 0,
    stsRegistered = 1,
    stsError = 2,
};

using TRFSlots = std::array<TRFSensor, RFSensorCount>;

// The four serial number bytes in decimal joined by ".", e.g. "10.0.3.255".
std::string SerialToText(const TRFSlots& slots, int row);
std::string SerialToText(const TRFSensor& slot);
// Serial number from dotted text; the slot counts as registered exactly when all four
// bytes are non-zero. False for a row outside 1..14.
bool SetSerialFromText(TRFSlots& slots, int row, std::string_view text);
void SetSerialFromText(TRFSensor& slot, std::string_view text);
// Byte value of dot-separated field 1..4 of the text, read whole whatever its length.
// Every character other than "." counts as a digit (its code minus that of "0"), modulo 256;
// a missing field gives 0.
std::uint8_t ParseDottedField(int field, std::string_view text);

// "MCU", "MCD", "SHT", "EMC", else "xxx"; text to kind matches exactly, else 0.
std::string_view KindToText(std::uint8_t kind);
std::uint8_t TextToKind(std::string_view text);
// "---", "ok", "err", else "- -"; text to status matches exactly, else 0.
std::string_view StatusToText(std::uint8_t status);
std::uint8_t TextToStatus(std::string_view text);

struct TModule;
// Start-up and configuration: serial numbers (and with them the status) from RFId.
void RestoreRFSerials(TModule& module);
// Start-up: counters from the low 16 bits of RFcnt.
void RestoreRFCounters(TModule& module);
// Exit: RFId and RFcnt from the slots.
void StoreRFIdentities(TModule& module);

// Columns of the sensor table; column 0 holds the row labels.
enum : int {
    rfcLabel = 0,
    rfcKind,
    rfcVer,
    rfcSN,
    rfcMode,
    rfcCnts,
    rfcVal1,
    rfcVal2,
    rfcBat,
    rfcTemp,
    rfcRssi,
    rfcSts,
    rfcCntm,
    rfcCount,
};

extern const std::array<std::string_view, rfcCount> RFColumnTitles;

// "1".."4" for the air sensors, "1".."10" for the wood sensors.
std::string RFRowLabel(int row);
// The text a cell shows for its slot field.
std::string RFCellText(const TRFSlots& slots, int row, int column);
// Stores an edited cell into its slot field. The label and the two reading columns store
// nothing. False, with the slot unchanged, when a numeric column's text is not a whole
// number within RFColumnRange or the row or column does not exist.
bool StoreRFCellText(TRFSlots& slots, int row, int column, std::string_view text);
// The whole numbers a numeric column's field holds (temp and rssi as the master reads them, signed);
// false for the columns that take a text or store nothing.
bool RFColumnRange(int column, std::int32_t& low, std::int32_t& high);
// A signed decimal whole number within 32 bits, blanks around it allowed.
bool ParseWholeNumber(std::string_view text, std::int32_t& out);

// Advances the counters of registered sensors: once every 36 ticks for an air sensor and
// every 46 for a wood sensor. Call Tick once a second.
class TRFCounterTick {
public:
    // Countdowns start at random so the sensors do not all count on the same tick.
    TRFCounterTick();
    explicit TRFCounterTick(std::uint32_t seed);

    void Tick(std::array<TRFSensor, RFSensorCount>& sensors);

    std::uint16_t Countdown(int row) const;
    void SetCountdown(int row, std::uint16_t value);

private:
    std::array<std::uint16_t, RFSensorCount> RFCountdown{};
};

}  // namespace qvs
