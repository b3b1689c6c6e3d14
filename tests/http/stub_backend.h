/*
 * Answers every TApiBackend call with a fixed result. Each action reports Done, each reader
 * returns an empty or zeroed result, and only ValuesCsv looks at its address. ImportValuesCsv
 * keeps the length of the text it receives, so a test can check that a request body reached the
 * backend.
 */
#pragma once

// A backend with one module at address 1 that accepts every call: for tests of what lies in front
// of the router (the server, the route list).

#include <atomic>

#include "http/api_backend.h"

namespace qvs::test {

class TStubBackend : public TApiBackend {
public:
    QJsonObject Status() override { return {{"connected", true}}; }
    std::vector<TApiModule> Modules() override { return {{1, 1, "T", 0, true}}; }
    TApiOutcome AddModule(int, int, int) override { return TApiOutcome::Done(); }
    TApiOutcome RemoveModule(int) override { return TApiOutcome::Done(); }
    std::optional<std::vector<TApiValue>> Values(int) override { return std::vector<TApiValue>{}; }
    TApiOutcome SetValue(int, TPanel, int, const TApiValuePatch&) override { return TApiOutcome::Done(); }
    // Returns count zeros whatever the address and start.
    std::optional<std::vector<int>> Memory(int, int, int count) override {
        return std::vector<int>(static_cast<std::size_t>(count), 0);
    }
    TApiOutcome WriteWord(int, int, int) override { return TApiOutcome::Done(); }
    QJsonObject Faults() override { return {}; }
    TApiOutcome SetFaults(const TApiFaultConfig&) override { return TApiOutcome::Done(); }
    QJsonArray Traffic(std::uint64_t, int) override { return {}; }
    std::uint64_t TrafficNewest() override { return 0; }
    TApiOutcome Connect() override { return TApiOutcome::Done(); }
    TApiOutcome Disconnect() override { return TApiOutcome::Done(); }
    // Only address 1, the one listed module, has a table, and that table is just the header row.
    // Any other address is not found.
    std::optional<std::string> ValuesCsv(int address) override {
        if (address != 1) return std::nullopt;
        return "panel,index,value\n";
    }
    TApiOutcome ImportValuesCsv(int, const std::string& csv) override {
        // Overwrites rather than adds, so only the size of the latest import remains.
        imported = csv.size();
        return TApiOutcome::Done();
    }
    QJsonObject KilnStatus() override { return {}; }
    TApiOutcome KilnLoad(const std::string&) override { return TApiOutcome::Done(); }
    TApiOutcome KilnControl(TKilnCommand) override { return TApiOutcome::Done(); }
    TApiOutcome KilnSpeed(std::optional<double>) override { return TApiOutcome::Done(); }

    std::atomic<std::size_t> imported{0};  // the size of the last value table imported
};

}  // namespace qvs::test
