/*
 * Maps each of the four sensor panels to its sensor count, its text name and the value-table slot
 * of each of its sensors. Name lookup tries each panel against the same switch that produces
 * names, so a name and its panel convert both ways.
 */
#include "kiln/kiln_run.h"

#include "device/value_table.h"

namespace qvs {

int KilnPanelSize(TPanel panel) { return panel == TPanel::Wood ? 10 : 4; }

const char* KilnPanelName(TPanel panel) {
    switch (panel) {
        case TPanel::Temp:
            return "temp";
        case TPanel::EMC:
            return "emc";
        case TPanel::Wood:
            return "wood";
        case TPanel::WoodTemp:
            return "woodtemp";
    }
    return "";
}

std::optional<TPanel> KilnPanelFromName(const std::string& name) {
    for (TPanel p : {TPanel::Temp, TPanel::EMC, TPanel::Wood, TPanel::WoodTemp}) {
        if (name == KilnPanelName(p)) {
            return p;
        }
    }
    return std::nullopt;
}

// Expects index within 1..KilnPanelSize(panel): sensor 3 of Temp gives VTemp1 + 2, and a panel
// outside the four gives -1.
int KilnValueSlot(TPanel panel, int index) {
    switch (panel) {
        case TPanel::Temp:
            return VTemp1 + index - 1;
        case TPanel::EMC:
            return VEMC1 + index - 1;
        case TPanel::Wood:
            return VWood1 + index - 1;
        case TPanel::WoodTemp:
            return VWoodTemp1 + index - 1;
    }
    return -1;
}

}  // namespace qvs
