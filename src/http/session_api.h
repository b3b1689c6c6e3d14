#pragma once

// The HTTP interface's view of a running session: modules by address, value entries as the window
// shows them, device memory words, the fault rules and the decoded traffic. Main thread only.

#include "app/traffic_log.h"
#include "http/api_backend.h"

namespace qvs {

class TSession;

class TSessionApi : public TApiBackend {
public:
    explicit TSessionApi(TSession& session) : session_(session) {}

    // Keeps an exchange for GET /traffic and the status counters.
    void Take(const TExchange& exchange) { traffic_.Add(exchange); }

    QJsonObject Status() override;
    std::vector<TApiModule> Modules() override;
    TApiOutcome AddModule(int address, int type, int addon) override;
    TApiOutcome RemoveModule(int address) override;
    std::optional<std::vector<TApiValue>> Values(int address) override;
    TApiOutcome SetValue(int address, TPanel panel, int index, const TApiValuePatch& patch) override;
    std::optional<std::vector<int>> Memory(int address, int from, int count) override;
    TApiOutcome WriteWord(int address, int index, int value) override;
    QJsonObject Faults() override;
    TApiOutcome SetFaults(const TApiFaultConfig& config) override;
    QJsonArray Traffic(std::uint64_t after, int limit) override;
    std::uint64_t TrafficNewest() override;
    TApiOutcome Connect() override;
    TApiOutcome Disconnect() override;
    std::optional<std::string> ValuesCsv(int address) override;
    TApiOutcome ImportValuesCsv(int address, const std::string& csv) override;
    QJsonObject KilnStatus() override;
    TApiOutcome KilnLoad(const std::string& runFileText) override;
    TApiOutcome KilnControl(TKilnCommand command) override;
    TApiOutcome KilnSpeed(std::optional<double> speed) override;

private:
    // The session's number of the module with the address (a running one first); 0 for none.
    int ModuleNumber(int address) const;

    TSession& session_;
    TTrafficLog traffic_;
};

}  // namespace qvs
