// Any text is either refused with a message or gives rows that apply to a value table, and what is
// then written reads back the same.
#include "settings/value_csv.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::array<qvs::TSensorValue, qvs::ValueCount> values{};
    qvs::TFollowFlags follow;
    try {
        qvs::ApplyValueCsv(qvs::ParseValueCsv(std::string_view(reinterpret_cast<const char*>(data), size)),
                           values, follow);
    } catch (const qvs::TValueCsvError&) {
        return 0;
    }
    std::string written = qvs::WriteValueCsv(values, follow);
    std::array<qvs::TSensorValue, qvs::ValueCount> again{};
    qvs::TFollowFlags againFollow;
    qvs::ApplyValueCsv(qvs::ParseValueCsv(written), again, againFollow);
    if (qvs::WriteValueCsv(again, againFollow) != written) {
        __builtin_trap();
    }
    return 0;
}
