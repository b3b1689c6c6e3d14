#include "device/module_profile.h"

#include <array>

namespace qvs {

namespace {

constexpr std::array<TModuleProfile, LastModuleType> Profiles = {{
    {.Type = 1, .WholeVersionByte = true, .ConfigurableAirChannels = true},
    {.Type = 2, .ConfigurableAirChannels = true},
    {.Type = 3},
    {.Type = 4},
    {.Type = 5, .AddOns = true},
    {.Type = 6,
     .AirChannels = 4,
     .WoodChannels = 10,
     .RF = true,
     .ExtendedAirFlags = true,
     .AirChannelsFoldedOntoExt = true,
     .ConfigAddress = 2},
}};

constexpr TModuleProfile Unknown{};

}  // namespace

const TModuleProfile& ProfileOf(int type) {
    return ValidModuleType(type) ? Profiles[type - FirstModuleType] : Unknown;
}

bool ValidModuleType(int type) { return type >= FirstModuleType && type <= LastModuleType; }
bool ValidAddOn(int addOn) { return addOn >= AddOnNone && addOn <= LastAddOn; }

}  // namespace qvs
