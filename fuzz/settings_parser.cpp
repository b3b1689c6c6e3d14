// The settings file: INI text into the five settings records, the way a start reads it. The loads
// write missing keys back; a second round must then find every section.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "device/module.h"
#include "settings/settings_records.h"

namespace {

using namespace qvs;

// Every save syncs the file: on a RAM disk that costs nothing, elsewhere it rules the speed.
std::string MakeSettingsPath() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    if (tmp == nullptr && ::access("/dev/shm", W_OK) == 0) folder = "/dev/shm";
    return folder + "/qvs-fuzz-settings-" + std::to_string(::getpid()) + ".cli";
}

// One file for the whole run.
const std::string& SettingsPath() {
    static const std::string path = MakeSettingsPath();
    return path;
}

// True when every section was found.
bool LoadAll(const std::string& path) {
    TCommSetup comm;
    comm.Section = "Comm";
    TCommSetupB commB;
    commB.Section = "CommView";
    TView view;
    view.Section = "View";
    TConfig config;
    config.Section = "Config";
    TModule module;
    bool all = LoadCommSetup(path, comm);
    all = LoadCommSetupB(path, commB) && all;
    all = LoadView(path, view) && all;
    all = LoadConfig(path, config) && all;
    all = LoadValues(path, "Value", module) && all;
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = SettingsPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    LoadAll(path);
    if (!LoadAll(path)) __builtin_trap();
    // libFuzzer may end without running exit handlers: nothing is left on the disk between inputs.
    ::unlink(path.c_str());
    return 0;
}
