// HTTP request bodies into typed values: every parser takes any bytes, and what it accepts is in range.

#include <cstddef>
#include <cstdint>

#include "device/module_profile.h"
#include "device/value_range.h"
#include "http/api_bodies.h"

// Runs all four parsers on every input, so one input exercises each of them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The size is passed explicitly, so the body also keeps any NUL bytes in the input.
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const auto patch = qvs::ParseValuePatch(body);
    if (const auto* p = std::get_if<qvs::TApiValuePatch>(&patch)) {
        // A value whose conversion to tenths gives no result means the parser accepted a number
        // outside the convertible range.
        if (p->Value && !qvs::ValueToTenths(*p->Value)) __builtin_trap();
        // The only states accepted are 0, 1 and 2.
        if (p->State && (*p->State < 0 || *p->State > 2)) __builtin_trap();
    }
    const auto module = qvs::ParseModuleSpec(body);
    if (const auto* m = std::get_if<qvs::TApiModuleSpec>(&module)) {
        // Addresses run from 1 to 255, and types from FirstModuleType to LastModuleType inclusive.
        if (m->Address < 1 || m->Address > 255 || m->Type < qvs::FirstModuleType ||
            m->Type > qvs::LastModuleType) __builtin_trap();
    }
    const auto word = qvs::ParseWordWrite(body);
    if (const auto* w = std::get_if<qvs::TWordWrite>(&word)) {
        // Both the signed and the unsigned reading of a 16-bit word are allowed, so the full span
        // is -32768 to 65535.
        if (w->Value < -32768 || w->Value > 65535) __builtin_trap();
    }
    // This parser's success value is not checked here; only its error branch is tested in the loop
    // below.
    const auto faults = qvs::ParseFaultConfig(body);
    for (const auto* e : {std::get_if<qvs::TBodyError>(&patch), std::get_if<qvs::TBodyError>(&module),
                          std::get_if<qvs::TBodyError>(&word), std::get_if<qvs::TBodyError>(&faults)}) {
        // A null pointer means that parser succeeded and is skipped; an error must have a
        // non-empty message and status 400 or 422.
        if (e && (e->Message.empty() || (e->Status != 400 && e->Status != 422))) __builtin_trap();
    }
    return 0;
}
