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

// Species group of the RF wood sensors; 3 for every other module type.
std::uint8_t GetWoodType();
// 0 (the "EMC" item) and anything above 4 store the default group 3.
void SetWoodType(std::uint8_t t);

void SetAirReady(std::uint8_t flags);
void SetAirError(std::uint8_t flags);
void SetExtReady(std::uint8_t flags);
void SetExtError(std::uint8_t flags);
void SetWoodReady(std::uint8_t flags);
void SetWoodError(std::uint8_t flags);

// Air temperature; the air sensor's first reading takes it in tenths.
void SetTemp1(std::int16_t value);
void SetTemp2(std::int16_t value);
void SetTemp3(std::int16_t value);
void SetTemp4(std::int16_t value);

// EMC; the air sensor's second reading follows its kind and uses the temperature that
// sensor got last, so publish the temperature first.
void SetEMC1(std::int16_t value);
void SetEMC2(std::int16_t value);
void SetEMC3(std::int16_t value);
void SetEMC4(std::int16_t value);

// Wood temperatures of the type 5 add-on.
void SetExt1(std::int16_t value);
void SetExt2(std::int16_t value);
void SetExt3(std::int16_t value);
void SetExt4(std::int16_t value);

// Wood moisture; a wood sensor slot of kind MCU gets its raw reading.
void SetWood1(std::int16_t value);
void SetWood2(std::int16_t value);
void SetWood3(std::int16_t value);
void SetWood4(std::int16_t value);
void SetWood5(std::int16_t value);
void SetWood6(std::int16_t value);
void SetWood7(std::int16_t value);
void SetWood8(std::int16_t value);
void SetWood9(std::int16_t value);
void SetWood10(std::int16_t value);

// A displayed value in hundredths, reduced to 16 bits (400.0 gives -25536).
std::int16_t Hundredths(const TSensorValue& v);

// Flag bytes of the table for a module type; flags are taken whatever the state.
TFlagBytes PackFlags(const TValueTable& values, int moduleType);

// Summary of entries first..last into target: the mean of the active, ready entries
// without error; "error" when every entry of the range is in error; else not ready.
void AverageOf(TValueTable& values, int first, int last, int target);

// One refresh: publishes the flags and every reading the module type has, temperatures
// before EMC values. Channels the type lacks keep their last word.
void PublishValues(int moduleType, const TValueTable& values, const TFlagBytes& flags);

struct TModule;
// The same into the given module's memory and sensor slots.
void PublishValues(TModule& module, int moduleType, const TValueTable& values, const TFlagBytes& flags);
// One refresh of a module from its own value table, for its own type.
void PublishValues(TModule& module);

}  // namespace qvs
