#pragma once

#include <cstdint>
#include <string>

namespace qvs {

constexpr int FirstModuleType = 1;
constexpr int LastModuleType = 6;
constexpr int ModuleTypeCount = LastModuleType - FirstModuleType + 1;
constexpr int ModuleTypeExt = 5;  // the type with the add-ons
constexpr int ModuleTypeRF = 6;

// Add-ons of the type with add-ons.
constexpr std::uint8_t AddOnNone = 0;
constexpr std::uint8_t AddOnEMC = 1;
constexpr std::uint8_t AddOnWoodTemp = 2;
constexpr std::uint8_t LastAddOn = AddOnWoodTemp;

// The most air channels (temperature and EMC) and wood moisture channels any type has.
constexpr int MaxAirChannels = 4;

// What sets one module type apart from the others, in one place.
struct TModuleProfile {
    std::uint8_t Type = 0;
    const char* Name = "QVS-xx";  // as the status strip, the log and the API name the type
    const char* Label = "";       // the type's choice in the configuration dialog
    int AirChannels = 2;   // temperature and EMC rows published and editable
    int WoodChannels = 8;  // wood moisture rows published and editable
    bool AddOns = false;   // EMC 3/4 and wood temperatures are published, add-on chosen in the dialog
    bool RF = false;       // wireless sensor slots, RF data window, RF counters
    bool ExtendedAirFlags = false;          // air flag bits 4..7 carry EMC 3/4 and temperatures 3/4
    bool WholeVersionByte = false;          // status page 0 carries the version word's low byte, not a tenth
    bool ConfigurableAirChannels = false;   // an air channel request stores its parameter
    bool AirChannelsFoldedOntoExt = false;  // air channels 6/7 read the words of channels 8/9
    std::uint8_t ConfigAddress = 1;         // module address the configuration dialog sets

    // What the type sends to the master: the add-ons bring EMC 3/4 and the wood temperatures
    // whichever of them is fitted.
    int PublishedTemps() const { return AirChannels; }
    int PublishedEMC() const { return AddOns ? MaxAirChannels : AirChannels; }
    int PublishedWood() const { return WoodChannels; }
    bool PublishesWoodTemps() const { return AddOns; }
};

// The profile of a type; types outside the table get an empty profile with type 0.
const TModuleProfile& ProfileOf(int type);

// A type number the simulator can run, and an add-on number it knows.
bool ValidModuleType(int type);
bool ValidAddOn(int addOn);

// "FIRST..LAST", for messages and usage texts that name the valid types.
std::string ModuleTypeRangeText();

}  // namespace qvs
