/*
 * Holds one profile per module type, in type order, so a type's row is found by subtracting
 * FirstModuleType from it. A compile-time check stops the build if a row is out of place or lacks
 * a name or label. ProfileOf never fails: a type outside the range gets a shared default profile.
 */
#include "device/module_profile.h"

#include <array>
#include <string>

namespace qvs {

namespace {

// Fields a row leaves out keep the defaults of TModuleProfile; only the RF row changes the channel
// counts (4 air, 10 wood) and the configuration address.
constexpr std::array<TModuleProfile, ModuleTypeCount> Profiles = {{
    {.Type = 1, .Name = "QVS-T1_1.20", .Label = "1", .WholeVersionByte = true, .ConfigurableAirChannels = true},
    {.Type = 2, .Name = "QVS-T1_2.16", .Label = "2", .ConfigurableAirChannels = true},
    {.Type = 3, .Name = "QVS-T2_3.xx", .Label = "3"},
    {.Type = 4, .Name = "QVS-T2_4.xx", .Label = "4"},
    {.Type = 5, .Name = "QVS-T2_5.xx", .Label = "5", .AddOns = true},
    {.Type = 6,
     .Name = "QVS-RF_6.xx",
     .Label = "RF",
     .AirChannels = 4,
     .WoodChannels = 10,
     .RF = true,
     .ExtendedAirFlags = true,
     .AirChannelsFoldedOntoExt = true,
     .ConfigAddress = 2},
}};

constexpr TModuleProfile Unknown{};

// A row left out would leave a default profile in its place: every type must have its own row, in order,
// with a name and a label.
constexpr bool EveryTypeHasItsRow() {
    for (int i = 0; i < ModuleTypeCount; ++i) {
        const TModuleProfile& p = Profiles[i];
        if (p.Type != FirstModuleType + i || p.Name[0] == '\0' || p.Label[0] == '\0') return false;
    }
    return true;
}
static_assert(EveryTypeHasItsRow(), "every module type needs its own profile row, in type order");

}  // namespace

const TModuleProfile& ProfileOf(int type) {
    // ProfileOf(6) gives Profiles[5], the RF row; ProfileOf(0) or ProfileOf(7) gives Unknown,
    // whose Type is 0.
    return ValidModuleType(type) ? Profiles[type - FirstModuleType] : Unknown;
}

bool ValidModuleType(int type) { return type >= FirstModuleType && type <= LastModuleType; }
bool ValidAddOn(int addOn) { return addOn >= AddOnNone && addOn <= LastAddOn; }

std::string ModuleTypeRangeText() {
    return std::to_string(FirstModuleType) + ".." + std::to_string(LastModuleType);
}

}  // namespace qvs
