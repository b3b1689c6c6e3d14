#include "kiln/kiln_run.h"

#include "device/value_table.h"

namespace qvs {

int KilnPanelSize(TKilnPanel panel) { return panel == TKilnPanel::Wood ? 10 : 4; }

const char* KilnPanelName(TKilnPanel panel) {
    switch (panel) {
        case TKilnPanel::Temp:
            return "temp";
        case TKilnPanel::EMC:
            return "emc";
        case TKilnPanel::Wood:
            return "wood";
        case TKilnPanel::WoodTemp:
            return "woodtemp";
    }
    return "";
}

std::optional<TKilnPanel> KilnPanelFromName(const std::string& name) {
    for (TKilnPanel p : {TKilnPanel::Temp, TKilnPanel::EMC, TKilnPanel::Wood, TKilnPanel::WoodTemp}) {
        if (name == KilnPanelName(p)) {
            return p;
        }
    }
    return std::nullopt;
}

int KilnValueSlot(TKilnPanel panel, int index) {
    switch (panel) {
        case TKilnPanel::Temp:
            return VTemp1 + index - 1;
        case TKilnPanel::EMC:
            return VEMC1 + index - 1;
        case TKilnPanel::Wood:
            return VWood1 + index - 1;
        case TKilnPanel::WoodTemp:
            return VWoodTemp1 + index - 1;
    }
    return -1;
}

}  // namespace qvs
