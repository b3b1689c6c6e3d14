/*
 * Writes a module's value table into its device memory words and wireless sensor slots. PackFlags
 * turns each entry's Ready and Error into flag bytes by the bit tables below. PublishValues writes
 * those flags, then temperatures, add-on channels, EMC and wood moistures; each Set function
 * stores the device word and derives the matching slot's raw reading. SetEMC reads the Val1 that
 * SetTemp wrote, so temperatures go out before EMC.
 */
#include "device/value_publishing.h"

#include "device/conversions.h"
#include "device/device_memory.h"
#include "device/module.h"

namespace qvs {

namespace {

constexpr int AirSensorCount = 4;
constexpr int WoodSensorCount = 10;
constexpr int FirstWoodSlot = 4;
constexpr int UnpackedBit = -1;
constexpr std::int32_t StateActive = 2;
constexpr std::int16_t WoodTempModeNone = 0;
constexpr std::int16_t WoodTempModeCommon = 127;

constexpr std::array<int, AirSensorCount> TempWords = {IxTemp1, IxTemp2, IxTemp3, IxTemp4};
constexpr std::array<int, AirSensorCount> EMCWords = {IxEMC1, IxEMC2, IxEMC3, IxEMC4};
constexpr std::array<int, 4> ExtWords = {IxExt1, IxExt2, IxExt3, IxExt4};
constexpr std::array<int, WoodSensorCount> WoodWords = {IxWood1, IxWood2, IxWood3, IxWood4, IxWood5,
                                                        IxWood6, IxWood7, IxWood8, IxWood9, IxWood10};

// Value table entries behind bits 0..7 of each flag word.
using BitSources = std::array<int, 8>;
// The RF type carries EMC and temperatures 3 and 4 in bits 4..7; other types use AirBitsBase,
// which leaves those bits 0.
constexpr BitSources AirBits = {VEMC1,     VTemp1,    VEMC1 + 1,  VTemp1 + 1,
                                VEMC1 + 2, VEMC1 + 3, VTemp1 + 2, VTemp1 + 3};
constexpr BitSources AirBitsBase = {VEMC1,       VTemp1,      VEMC1 + 1,   VTemp1 + 1,
                                    UnpackedBit, UnpackedBit, UnpackedBit, UnpackedBit};
constexpr BitSources ExtBits = {VEMC1 + 2,      VEMC1 + 3,      VWoodTemp1,  VWoodTemp1 + 1,
                                VWoodTemp1 + 2, VWoodTemp1 + 3, UnpackedBit, UnpackedBit};
constexpr BitSources WoodBits = {VWood1,     VWood1 + 1, VWood1 + 2, VWood1 + 3,
                                 VWood1 + 4, VWood1 + 5, VWood1 + 6, VWood1 + 7};

// Bit n is set when the entry sources[n] has Error, or Ready when error is false: with only VEMC1
// and VTemp1 ready, either air table gives 0x03.
std::uint8_t Pack(const TValueTable& values, const BitSources& sources, bool error) {
    std::uint8_t bits = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int entry = sources[bit];
        if (entry == UnpackedBit) {
            continue;
        }
        const bool set = error ? values[entry].Error.load() : values[entry].Ready.load();
        if (set) {
            bits = static_cast<std::uint8_t>(bits | (1u << bit));
        }
    }
    return bits;
}

}  // namespace

// sensor must be 1..4, since it indexes without a check. Val1 is value/10 truncated toward zero:
// 2157 gives 215, and -57 gives -5, stored as 65531.
void SetTemp(TModule& m, int sensor, std::int16_t value) {
    m.DevMem[TempWords[sensor - 1]] = value;
    m.RFSensors[sensor - 1].Val1 = static_cast<std::uint16_t>(value / 10);
}

void SetEMC(TModule& m, int sensor, std::int16_t value) {
    m.DevMem[EMCWords[sensor - 1]] = value;
    TRFSensor& slot = m.RFSensors[sensor - 1];
    // Read as signed: a temperature below zero is a small negative number, not 6500 degrees.
    const auto temperature = static_cast<std::int16_t>(slot.Val1.load());
    // The raw reading depends on the slot kind. EMC sensors derive it from the EMC value, the
    // temperature (Val1/10) and the coefficient word. SHT sensors derive it from value/10, the
    // temperature and their previous Val2. Other kinds get 0.
    switch (slot.Kind.load()) {
        case skEMC:
            slot.Val2 = static_cast<std::uint16_t>(
                EMCToRaw(value, static_cast<std::int16_t>(temperature / 10), m.DevMem[IxEMCCoef]));
            break;
        case skSHT:
            slot.Val2 =
                static_cast<std::uint16_t>(EMCToHumidity(static_cast<std::int16_t>(value / 10), temperature,
                                                         static_cast<std::int16_t>(slot.Val2.load())));
            break;
        default:
            slot.Val2 = 0;
            break;
    }
}

void SetExt(TModule& m, int channel, std::int16_t value) { m.DevMem[ExtWords[channel - 1]] = value; }

void SetWood(TModule& m, int sensor, std::int16_t value) {
    // Wood sensor 1 is slot 4, and sensor 10 is slot 13.
    TRFSensor& slot = m.RFSensors[sensor + FirstWoodSlot - 1];
    const std::int16_t mode = m.DevMem[IxWoodTempMode];
    std::int16_t temperature = static_cast<std::int16_t>(slot.Temp.load());
    // Mode 0 uses 0 as the temperature, mode 127 the common word IxWoodState8, and any other mode
    // the slot's own Temp.
    if (mode == WoodTempModeNone) {
        temperature = 0;
    } else if (mode == WoodTempModeCommon) {
        temperature = m.DevMem[IxWoodState8];
    }
    m.DevMem[WoodWords[sensor - 1]] = value;
    // The device word is written for every kind, but only an MCU slot gets a raw reading in Val1.
    if (slot.Kind == skMCU) {
        const auto group = static_cast<std::uint8_t>(m.DevMem[IxWoodType] & 0xFF);
        slot.Val1 = static_cast<std::uint16_t>(WoodToRaw(value, temperature, group));
    } else {
        slot.Val1 = 0;
    }
}

std::uint8_t GetWoodType(const TModule& module) {
    // Non-RF types always answer DefaultWoodGroup, whatever IxWoodType holds.
    if (!module.Profile().RF) {
        return DefaultWoodGroup;
    }
    return static_cast<std::uint8_t>(module.DevMem[IxWoodType] & 0xFF);
}

void SetWoodType(TModule& module, std::uint8_t t) {
    // Groups outside 1..4 are stored as DefaultWoodGroup.
    if (t == 0 || t > 4) {
        t = DefaultWoodGroup;
    }
    module.DevMem[IxWoodType] = t;
}

std::int16_t Hundredths(const TSensorValue& v) {
    // Value times 10, cut to 16 bits through uint16_t: 250 gives 2500, while 3277 gives 32770,
    // which reads as -32766.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int32_t>(v.Value) * 10));
}

TFlagBytes PackFlags(const TValueTable& values, int moduleType) {
    const BitSources& air = ProfileOf(moduleType).ExtendedAirFlags ? AirBits : AirBitsBase;
    const bool ext = ProfileOf(moduleType).AddOns;
    TFlagBytes f;
    f.AirReady = Pack(values, air, false);
    f.AirError = Pack(values, air, true);
    // Types without add-ons send both ext bytes as 0.
    f.ExtReady = ext ? Pack(values, ExtBits, false) : 0;
    f.ExtError = ext ? Pack(values, ExtBits, true) : 0;
    f.WoodReady = Pack(values, WoodBits, false);
    f.WoodError = Pack(values, WoodBits, true);
    return f;
}

void AverageOf(TValueTable& values, int first, int last, int target) {
    if (first < 0 || last >= ValueCount || first > last || target < 0 || target >= ValueCount) {
        return;
    }
    std::int32_t sum = 0;
    int usable = 0;
    int erroneous = 0;
    for (int i = first; i <= last; ++i) {
        const TSensorValue& v = values[i];
        // Only entries in state 2 that are Ready take part; an erroneous one is counted but not
        // summed.
        if (v.State != StateActive || !v.Ready) {
            continue;
        }
        if (v.Error) {
            ++erroneous;
        } else {
            sum += v.Value;
            ++usable;
        }
    }
    TSensorValue& summary = values[target];
    if (usable > 0) {
        // Truncated mean of the usable values: 200 and 215 give 207.
        summary.Value = static_cast<std::int16_t>(sum / usable);
        summary.Ready = true;
        summary.Error = false;
    } else if (erroneous == last - first + 1) {
        summary.Error = true;
        summary.Ready = true;
    } else {
        // Otherwise the summary is only marked not ready, with Error and Value untouched.
        summary.Ready = false;
    }
}

void PublishValues(TModule& module) {
    const int type = module.DevType;
    PublishValues(module, type, module.Values, PackFlags(module.Values, type));
}

void PublishValues(TModule& m, int moduleType, const TValueTable& values, const TFlagBytes& flags) {
    const TModuleProfile& profile = ProfileOf(moduleType);
    // Only a type with more than two air channels, in the table the RF type, publishes
    // temperatures 3 and 4; EMC 3 and 4 also go out for the add-on type.
    const bool rf = profile.AirChannels > 2;
    const bool ext = profile.AddOns;
    m.DevMem[IxAirReady] = flags.AirReady;
    m.DevMem[IxAirError] = flags.AirError;
    m.DevMem[IxExtReady] = flags.ExtReady;
    m.DevMem[IxExtError] = flags.ExtError;
    SetTemp(m, 1, Hundredths(values[VTemp1]));
    SetTemp(m, 2, Hundredths(values[VTemp1 + 1]));
    if (rf) {
        SetTemp(m, 3, Hundredths(values[VTemp1 + 2]));
        SetTemp(m, 4, Hundredths(values[VTemp1 + 3]));
    }
    if (ext) {
        for (int channel = 1; channel <= 4; ++channel) {
            SetExt(m, channel, Hundredths(values[VWoodTemp1 + channel - 1]));
        }
    }
    SetEMC(m, 1, Hundredths(values[VEMC1]));
    SetEMC(m, 2, Hundredths(values[VEMC1 + 1]));
    if (rf || ext) {
        SetEMC(m, 3, Hundredths(values[VEMC1 + 2]));
        SetEMC(m, 4, Hundredths(values[VEMC1 + 3]));
    }
    m.DevMem[IxWoodReady] = flags.WoodReady;
    m.DevMem[IxWoodError] = flags.WoodError;
    // Loops over the profile's wood channel count: 8, or 10 for the RF type; a type outside the
    // table gets the default 8.
    for (int sensor = 1; sensor <= profile.WoodChannels; ++sensor) {
        SetWood(m, sensor, Hundredths(values[VWood1 + sensor - 1]));
    }
}

}  // namespace qvs
