#pragma once

#include <array>
#include <cstdint>

#include "device/module_profile.h"
#include "device/value_table.h"

namespace qvs {

// Operations through which the displayed readings reach the device memory. Values are
// hundredths (a displayed value x 10, low 16 bits); flag bytes are packed as the flag
// words of the device memory hold them. Slots of the wireless sensors that report a
// value get the raw reading such a sensor would send.

// The six flag bytes of one refresh, in the layout of the device's flag words.
struct TFlagBytes {
    std::uint8_t AirReady = 0;
    std::uint8_t AirError = 0;
    std::uint8_t ExtReady = 0;
    std::uint8_t ExtError = 0;
    std::uint8_t WoodReady = 0;
    std::uint8_t WoodError = 0;
};

struct TModule;

// Species group of the module's RF wood sensors; 3 for every other module type.
std::uint8_t GetWoodType(const TModule& module);
// 0 (the "EMC" item) and anything above 4 store the default group 3.
void SetWoodType(TModule& module, std::uint8_t t);

// Air temperature of sensor 1..4; the air sensor's reading takes it in tenths.
void SetTemp(TModule& module, int sensor, std::int16_t value);
// EMC of sensor 1..4; the air sensor's second reading follows its kind and uses the temperature
// that sensor got last, so publish the temperature first.
void SetEMC(TModule& module, int sensor, std::int16_t value);
// Wood temperature 1..4 of the type 5 add-on.
void SetExt(TModule& module, int channel, std::int16_t value);
// Wood moisture 1..10; a wood sensor slot of kind MCU gets its raw reading.
void SetWood(TModule& module, int sensor, std::int16_t value);

// A displayed value in hundredths, reduced to 16 bits (400.0 gives -25536).
std::int16_t Hundredths(const TSensorValue& v);

// Flag bytes of the table for a module type; flags are taken whatever the state.
TFlagBytes PackFlags(const TValueTable& values, int moduleType);

// Summary of entries first..last into target: the mean of the active, ready entries
// without error; "error" when every entry of the range is in error; else not ready.
void AverageOf(TValueTable& values, int first, int last, int target);

// One refresh: publishes the flags and every reading the module type has, temperatures
// before EMC values, into the module's memory and sensor slots. Channels the type lacks keep
// their last word.
void PublishValues(TModule& module, int moduleType, const TValueTable& values, const TFlagBytes& flags);
// One refresh of a module from its own value table, for its own type.
void PublishValues(TModule& module);

}  // namespace qvs
