#pragma once

// The one place where the kiln run, the trends and the value CSV files reach a module's state.
// Everything else in app/ speaks of modules by bus address only, so a session of several modules
// changes this file alone.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kiln/kiln_model.h"
#include "settings/value_csv.h"

namespace qvs {

class TModuleTable;

// The bus addresses of the modules the simulator holds.
std::vector<int> ModuleAddresses(const TModuleTable& modules);
bool HasModule(const TModuleTable& modules, int address);

// Sets what a run's step asks on the module with that address; false (nothing set) when there
// is none.
bool ApplyToModule(TModuleTable& modules, int address, const TKilnModuleUpdate& update);

// One reading as the master would read it: the panel, the sensor and the value (°C or %).
struct TModuleReading {
    TPanel Panel = TPanel::Temp;
    int Index = 1;
    double Value = 0;
};

// The readings of every sensor that is not switched off, panel by panel.
std::vector<TModuleReading> ReadModuleReadings(const TModuleTable& modules, int address);

// The module's value table as CSV text.
std::string ExportModuleValues(const TModuleTable& modules, int address);
// Checks every row of the CSV text, then sets the values, states and flags; throws
// TValueCsvError (or std::invalid_argument for an unknown address) and changes nothing on any
// fault. The follow flags go through setFollow before any value is set: the follow boxes keep
// backups of the followers, which must not overwrite what the file sets.
void ImportModuleValues(TModuleTable& modules, int address, const std::string& csvText,
                        const std::function<void(const TFollowFlags&)>& setFollow);

struct TModule;
// The same two on a module in hand.
std::string ExportModuleValues(const TModule& module);
void ImportModuleValues(TModule& module, const std::string& csvText,
                        const std::function<void(const TFollowFlags&)>& setFollow);

}  // namespace qvs
