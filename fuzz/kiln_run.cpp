// Any text is either refused with a message or gives a run the model can play.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kiln/kiln_model.h"
#include "kiln/run_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qvs::TKilnRun run;
    try {
        run = qvs::ParseKilnRun(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.toml");
    } catch (const qvs::TKilnRunError&) {
        return 0;
    }
    for (const auto& module : run.Modules) {
        qvs::TKilnModuleModel model(module);
        model.Advance(0);
        model.Advance(module.Duration / 3 + 1);
        model.Advance(module.Duration * 2 + 3600);
    }
    return 0;
}
