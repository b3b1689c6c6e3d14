#pragma once

// What the HTTP front end asks of the running simulator. The session implements it; the router
// turns requests into these calls and their outcomes into status codes, so routing and body checks
// are tested without a socket or a session.

#include <QJsonArray>
#include <QJsonObject>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/english_text.h"
#include "kiln/kiln_run.h"

namespace qvs {

struct TApiModule {
    int Address = 0;
    int Type = 0;
    std::string TypeName;
    int Addon = 0;
    bool Running = true;  // false when another module already answers on its address byte
};

// One value entry as the window shows it: the value in °C or %, the state 0 off, 1 passive,
// 2 active (other numbers are kept as they are).
struct TApiValue {
    TPanel Panel = TPanel::Temp;
    int Index = 1;  // from 1
    double Value = 0.0;
    int State = 0;
    bool Ready = false;
    bool Error = false;
    bool Follow = false;
};

// Fields left out keep their value.
struct TApiValuePatch {
    std::optional<double> Value;
    std::optional<int> State;
    std::optional<bool> Ready;
    std::optional<bool> Error;
};

struct TApiFaultConfig {
    std::optional<bool> Enabled;
    std::optional<std::uint64_t> Seed;
    std::optional<std::vector<std::string>> Rules;
    // One flag a rule (of Rules when given, else of the rules in force); without it new rules are all on.
    std::optional<std::vector<bool>> RuleEnabled;
};

// How a call ended; the message is for the client when it did not succeed.
enum class TApiResult { Ok, NotFound, Invalid, Conflict, Failed };
struct TApiOutcome {
    TApiResult Result = TApiResult::Ok;
    std::string Message;

    static TApiOutcome Done() { return {}; }
    // Rigs read the answers: the messages the layers below make come back in English.
    static TApiOutcome Fail(TApiResult result, const std::string& message) { return {result, EnglishText(message)}; }
};

class TApiBackend {
public:
    virtual ~TApiBackend() = default;

    virtual QJsonObject Status() = 0;
    virtual std::vector<TApiModule> Modules() = 0;
    virtual TApiOutcome AddModule(int address, int type, int addon) = 0;
    virtual TApiOutcome RemoveModule(int address) = 0;
    // Empty when no module has the address.
    virtual std::optional<std::vector<TApiValue>> Values(int address) = 0;
    virtual TApiOutcome SetValue(int address, TPanel panel, int index, const TApiValuePatch& patch) = 0;
    // Empty when no module has the address. from and count are within the memory.
    virtual std::optional<std::vector<int>> Memory(int address, int from, int count) = 0;
    virtual TApiOutcome WriteWord(int address, int index, int value) = 0;
    virtual QJsonObject Faults() = 0;
    virtual TApiOutcome SetFaults(const TApiFaultConfig& config) = 0;
    // Decoded exchanges after sequence number after, oldest first, at most limit.
    virtual QJsonArray Traffic(std::uint64_t after, int limit) = 0;
    // The newest exchange's sequence number; 0 before the first.
    virtual std::uint64_t TrafficNewest() = 0;
    virtual TApiOutcome Connect() = 0;
    virtual TApiOutcome Disconnect() = 0;

    // The module's value table as CSV text; empty when no module has the address.
    virtual std::optional<std::string> ValuesCsv(int address) = 0;
    // Checks every row first; a bad one changes nothing.
    virtual TApiOutcome ImportValuesCsv(int address, const std::string& csv) = 0;

    // The kiln run: its state, a run file's text put in place (stopped), play, pause, stop, and a
    // speed in place of the file's time scales (none: the file's own).
    virtual QJsonObject KilnStatus() = 0;
    virtual TApiOutcome KilnLoad(const std::string& runFileText) = 0;
    enum class TKilnCommand { Play, Pause, Stop };
    virtual TApiOutcome KilnControl(TKilnCommand command) = 0;
    virtual TApiOutcome KilnSpeed(std::optional<double> speed) = 0;
};

}  // namespace qvs
