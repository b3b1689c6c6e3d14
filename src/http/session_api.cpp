/*
 * Carries the HTTP API's calls to the session. A call that takes an address first turns it into a
 * module number with ModuleNumber, then reads or changes values, memory words, the kiln run or the
 * line. Where a session call may throw, the exception becomes an Invalid or Conflict outcome
 * rather than escaping. Reads come back as JSON or plain vectors, with std::nullopt or NotFound
 * for an unknown address. Traffic and TrafficNewest page through the shown traffic rows by
 * sequence number. Connect and Disconnect block, polling the line state every millisecond for up
 * to three seconds.
 */
#include "http/session_api.h"

#include <QJsonDocument>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/line_in_use.h"
#include "app/session.h"
#include "app/traffic_format.h"
#include "app/version_info.h"
#include "http/api_bodies.h"
#include "settings/settings_records.h"
#include "settings/value_texts.h"

namespace qvs {

namespace {

// Each of the four panels maps to itself; a value outside the enum falls back to Temp.
TPanel GridOf(TPanel panel) {
    switch (panel) {
        case TPanel::Temp:
            return TPanel::Temp;
        case TPanel::EMC:
            return TPanel::EMC;
        case TPanel::Wood:
            return TPanel::Wood;
        case TPanel::WoodTemp:
            return TPanel::WoodTemp;
    }
    return TPanel::Temp;
}

TApiOutcome NoModule(int address) {
    return TApiOutcome::Fail(TApiResult::NotFound, "no module has the address " + std::to_string(address));
}

}  // namespace

// A running module on the address wins, else the first one listed: a stopped module 3 and a
// running module 5 on one address give 5. A result of 0 means no module has the address, and
// callers treat it as not found.
int TSessionApi::ModuleNumber(int address) const {
    int found = 0;
    for (const TModuleInfo& m : session_.ModuleList()) {
        if (m.Address != address) continue;
        if (m.Running) return m.Number;
        if (found == 0) found = m.Number;
    }
    return found;
}

QJsonObject TSessionApi::Status() {
    const TTrafficCounters& c = traffic_.Counters();
    QJsonObject perResult;
    // Result codes become string keys, as JSON object keys must be strings.
    for (const auto& [code, n] : c.PerResult) perResult[QString::number(code)] = static_cast<qint64>(n);
    std::uint64_t injected = 0;
    // faults_injected is the sum of all the per-rule fault counters.
    for (std::uint64_t n : session_.FaultCounts()) injected += n;
    const TComState state = session_.LineState();
    const TLineSettings line = session_.LineSettings();
    const TLineInUse inUse = LineInUse(line);
    // connected is true only when a connection was asked for and the line is not idle, waiting to
    // retry, or in fault.
    QJsonObject status{
        {"version", QString::fromStdString(GetVersionValue("FileVersion"))},
        {"connected",
         session_.ConnectRequested() && state != csIdle && state != csRetryWait && state != csFault},
        // The port this run serves: --virtual-port's in place of the saved one.
        {"port", QString::fromStdString(session_.PortInUse())},
        // What the line runs at, as numbers and the settings' parity word; the *_text fields keep the
        // settings' texts as they stand for the scripts written against them (deprecated).
        {"line", QJsonObject{{"baud", inUse.Baud},
                             {"parity", QString::fromStdString(inUse.Parity)},
                             {"databits", inUse.DataBits},
                             {"stopbits", QString::fromStdString(line.StopBits)},
                             {"baud_text", QString::fromStdString(line.Baud)},
                             {"parity_text", QString::fromStdString(line.Parity)},
                             {"databits_text", QString::fromStdString(line.DataBits)}}},
        {"fault_seed", QString::number(session_.FaultSeed())},
        // Where this interface listens, with the port the system chose for port 0.
        {"api_address", QString::fromStdString(session_.ApiAddress())},
        {"counters", QJsonObject{{"requests", static_cast<qint64>(c.Exchanges)},
                                 {"answered", static_cast<qint64>(c.Answered)},
                                 {"per_result", perResult},
                                 {"faults_injected", static_cast<qint64>(injected)},
                                 {"dropped", static_cast<qint64>(c.Missed)}}},
    };
    // Only while a network line's master uses other line settings than the line's.
    if (!session_.LineNotice().empty()) status["line_notice"] = QString::fromStdString(session_.LineNotice());
    return status;
}

std::vector<TApiModule> TSessionApi::Modules() {
    std::vector<TApiModule> out;
    for (const TModuleInfo& m : session_.ModuleList()) {
        // Stopped modules are listed too, with Running false.
        out.push_back({m.Address, m.Type, DeviceTypeName(m.Type), m.AddOn, m.Running});
    }
    return out;
}

TApiOutcome TSessionApi::AddModule(int address, int type, int addon) {
    // Any module on the address blocks the add, stopped ones included, since ModuleNumber finds
    // those too.
    if (ModuleNumber(address) != 0) {
        return TApiOutcome::Fail(TApiResult::Conflict, "a module has the address " + std::to_string(address));
    }
    // The line knows a module by its address byte only: a second module on the same byte would
    // never answer, so it is refused rather than added stopped.
    const std::uint8_t mask = session_.AddressMask();
    // For example, with a mask of 0x80, addresses 1 and 129 both give the byte 0x81; only running
    // modules are compared.
    const auto byteOf = [mask](int a) { return static_cast<std::uint8_t>(a | mask); };
    for (const TModuleInfo& m : session_.ModuleList()) {
        if (!m.Running || byteOf(m.Address) != byteOf(address)) continue;
        // Eight bytes hold "0x", two hex digits and the terminator.
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", byteOf(address));
        return TApiOutcome::Fail(TApiResult::Conflict,
                                 "address " + std::to_string(address) + " gives the address byte " + hex +
                                     ", which module " + std::to_string(m.Number) + " (address " +
                                     std::to_string(m.Address) + ") answers on");
    }
    try {
        session_.AddModule(TModuleSpec{static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(type),
                                       static_cast<std::uint8_t>(addon)});
    } catch (const std::exception& e) {
        return TApiOutcome::Fail(TApiResult::Invalid, e.what());
    }
    return TApiOutcome::Done();
}

TApiOutcome TSessionApi::RemoveModule(int address) {
    const int number = ModuleNumber(address);
    if (number == 0) return NoModule(address);
    // Module 1 cannot be removed. The module removed is the one ModuleNumber picks, so a running
    // one goes first.
    if (number == 1) return TApiOutcome::Fail(TApiResult::Conflict, "module 1 stays on the line");
    session_.RemoveModule(number);
    return TApiOutcome::Done();
}

std::optional<std::vector<TApiValue>> TSessionApi::Values(int address) {
    const int number = ModuleNumber(address);
    if (number == 0) return std::nullopt;
    std::vector<TApiValue> out;
    // Rows come panel by panel in this order, with indices from 1 to the panel's size. Stored
    // tenths are divided, so 235 reads as 23.5, and the last field is always false for WoodTemp.
    for (TPanel panel : {TPanel::Temp, TPanel::EMC, TPanel::Wood, TPanel::WoodTemp}) {
        for (int index = 1; index <= PanelSize(panel); ++index) {
            const TSensorValue v = session_.ReadValue(number, GridOf(panel), index);
            out.push_back({panel, index, v.Value / 10.0, v.State, v.Ready, v.Error, panel != TPanel::WoodTemp && session_.FollowBox(number, panel)});
        }
    }
    return out;
}

TApiOutcome TSessionApi::SetValue(int address, TPanel panel, int index, const TApiValuePatch& patch) {
    const int number = ModuleNumber(address);
    if (number == 0) return NoModule(address);
    // The current value supplies each field the patch leaves out.
    const TSensorValue now = session_.ReadValue(number, GridOf(panel), index);
    // Tenths, ties to the even one, as the edit dialog stores them.
    const auto value =
        patch.Value ? static_cast<std::int16_t>(std::nearbyint(*patch.Value * 10.0)) : now.Value.load();
    session_.SetValue(number, GridOf(panel), index, value, patch.State.value_or(now.State),
                      patch.Ready.value_or(now.Ready), patch.Error.value_or(now.Error));
    return TApiOutcome::Done();
}

std::optional<std::vector<int>> TSessionApi::Memory(int address, int from, int count) {
    const int number = ModuleNumber(address);
    if (number == 0) return std::nullopt;
    std::vector<int> words;
    // Returns words from through from + count - 1 in order; a count of zero or less gives an empty
    // list.
    for (int i = from; i < from + count; ++i) words.push_back(session_.ReadWord(number, i));
    return words;
}

TApiOutcome TSessionApi::WriteWord(int address, int index, int value) {
    const int number = ModuleNumber(address);
    if (number == 0) return NoModule(address);
    // A refusal from the session keeps its message, with the accepted word range appended.
    try {
        session_.WriteWord(number, index, static_cast<std::int16_t>(value));
    } catch (const std::exception& e) {
        return TApiOutcome::Fail(TApiResult::Invalid,
                                 std::string(e.what()) + " (the write command takes words 0 to 254)");
    }
    return TApiOutcome::Done();
}

QJsonObject TSessionApi::Faults() {
    const TFaultSettings& s = session_.FaultSettings();
    QJsonArray rules, enabled, counters;
    for (std::size_t i = 0; i < s.Rules.size(); ++i) {
        rules.append(QString::fromStdString(s.Rules[i]));
        // A rule with no enable entry is reported as enabled.
        enabled.append(i < s.RuleEnabled.size() ? static_cast<bool>(s.RuleEnabled[i]) : true);
    }
    for (std::uint64_t n : session_.FaultCounts()) counters.append(static_cast<qint64>(n));
    return {{"enabled", s.Enabled},
            {"seed", QString::number(session_.FaultSeed())},
            {"rules", rules},
            {"rule_enabled", enabled},
            {"counters", counters}};
}

TApiOutcome TSessionApi::SetFaults(const TApiFaultConfig& config) {
    // Starts from the current settings, so fields the request leaves out keep their values.
    TFaultSettings s = session_.FaultSettings();
    if (config.Enabled) s.Enabled = *config.Enabled;
    if (config.Seed) s.Seed = std::to_string(*config.Seed);
    if (config.Rules) {
        s.Rules = *config.Rules;
        // New rules come in all enabled, so a rule_enabled sent with them must match the new
        // count.
        s.RuleEnabled.assign(s.Rules.size(), true);
    }
    if (config.RuleEnabled) {
        // For example, three rules with two flags fail here, before anything reaches the session.
        if (config.RuleEnabled->size() != s.Rules.size()) {
            return TApiOutcome::Fail(TApiResult::Invalid, "'rule_enabled' needs one entry for each of the " +
                                                              std::to_string(s.Rules.size()) + " rules");
        }
        s.RuleEnabled = *config.RuleEnabled;
    }
    try {
        // Only this call changes the session, so an Invalid from the checks above leaves it
        // untouched.
        session_.ApplyFaultSettings(s);
    } catch (const std::exception& e) {
        return TApiOutcome::Fail(TApiResult::Invalid, e.what());
    }
    return TApiOutcome::Done();
}

QJsonArray TSessionApi::Traffic(std::uint64_t after, int limit) {
    // Sequence numbers rise with the rows: find the first one past after.
    std::size_t lo = 0, hi = traffic_.ShownCount();
    // This is a lower bound on Seq: with Seqs 5, 6 and 9 and after 6, lo ends at 2, the row with
    // 9.
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (traffic_.Shown(mid).Seq <= after)
            lo = mid + 1;
        else
            hi = mid;
    }
    QJsonArray out;
    // Returns at most limit rows, and none when limit is zero or less; each row's JSON line is
    // parsed back into an object.
    for (std::size_t row = lo; row < traffic_.ShownCount() && out.size() < limit; ++row) {
        out.append(
            QJsonDocument::fromJson(QByteArray::fromStdString(JsonLine(traffic_.Shown(row)))).object());
    }
    return out;
}

std::uint64_t TSessionApi::TrafficNewest() {
    const std::size_t n = traffic_.ShownCount();
    // Gives 0 when no row is shown; passing the result back as after then skips everything shown
    // so far.
    return n == 0 ? 0 : traffic_.Shown(n - 1).Seq;
}

namespace {

// The states in which the line thread holds the port open.
bool PortIsOpen(TComState state) {
    return state == csReceive || state == csAnswer || state == csSend || state == csSent || state == csRxError;
}

}  // namespace

// Answers once the line thread has opened the port (a virtual port's link exists then) or failed to:
// a client's next step may be to open the other end. Opened at once, without the button's pause.
TApiOutcome TSessionApi::Connect() {
    using Clock = std::chrono::steady_clock;
    constexpr auto Patience = std::chrono::seconds(3);
    const auto until = Clock::now() + Patience;
    const TComState before = session_.LineState();
    session_.ConnectComm(true);
    // The state left from before says nothing of this attempt until the thread has taken it up.
    bool taken = false;
    while (Clock::now() < until) {
        const TComState state = session_.LineState();
        const bool failed = state == csFault || state == csRetryWait;
        // The attempt counts as taken once the thread reaches csOpen, leaves csIdle for any
        // outcome, or moves from a closed state to an open one. A fault left over from before
        // therefore does not count as this attempt failing.
        taken = taken || state == csOpen || (before == csIdle && (failed || PortIsOpen(state))) ||
                (!PortIsOpen(before) && PortIsOpen(state));
        if (taken && PortIsOpen(state)) return TApiOutcome::Done();
        if (taken && failed) {
            return TApiOutcome::Fail(TApiResult::Failed, "the port could not be opened; the line goes on trying");
        }
        // The calling thread waits here, one millisecond at a time, for up to three seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // After the wait, an open port counts as success even if the attempt was never seen to be
    // taken.
    if (PortIsOpen(session_.LineState())) return TApiOutcome::Done();
    return TApiOutcome::Fail(TApiResult::Failed, "the port did not open in time; the line goes on trying");
}

// Answers once the port is closed (a virtual port's link gone), as a client may reuse the path next.
TApiOutcome TSessionApi::Disconnect() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    session_.DisconnectComm();
    // Waits for csIdle for up to three seconds, then answers Done in either case.
    while (session_.LineState() != csIdle && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return TApiOutcome::Done();
}

std::optional<std::string> TSessionApi::ValuesCsv(int address) {
    const int number = ModuleNumber(address);
    if (number == 0) return std::nullopt;
    return session_.ValuesCsv(number);
}

TApiOutcome TSessionApi::ImportValuesCsv(int address, const std::string& csv) {
    const int number = ModuleNumber(address);
    if (number == 0) return NoModule(address);
    try {
        // A CSV the session refuses comes back as Invalid with its message.
        session_.ImportValuesCsv(number, csv);
    } catch (const std::exception& e) {
        return TApiOutcome::Fail(TApiResult::Invalid, e.what());
    }
    return TApiOutcome::Done();
}

QJsonObject TSessionApi::KilnStatus() {
    const TKilnRunStatus s = session_.KilnRunStatus();
    // speed is JSON null when the run has no speed set.
    return {{"loaded", s.Loaded},
            {"file", QString::fromStdString(s.File)},
            {"title", QString::fromStdString(s.Title)},
            {"playing", s.Playing},
            {"paused", s.Paused},
            {"time_s", s.Time},
            {"speed", s.Speed ? QJsonValue(*s.Speed) : QJsonValue()}};
}

TApiOutcome TSessionApi::KilnLoad(const std::string& runFileText) {
    try {
        // Parsing and loading share one try, so a malformed run file and a refused load both
        // become Invalid.
        session_.LoadKilnRun(ParseKilnRun(runFileText, "api"), "(HTTP)");
    } catch (const std::exception& e) {
        return TApiOutcome::Fail(TApiResult::Invalid, e.what());
    }
    return TApiOutcome::Done();
}

TApiOutcome TSessionApi::KilnControl(TKilnCommand command) {
    // Pausing or stopping nothing is a mistake in the caller's sequence, not a success.
    if (!session_.KilnRunStatus().Loaded)
        return TApiOutcome::Fail(TApiResult::Conflict, "no kiln run is loaded");
    // A std::logic_error from the session is reported as the same Conflict as having no run
    // loaded; other exceptions pass on to the caller.
    try {
        switch (command) {
            case TKilnCommand::Play:
                session_.PlayKilnRun();
                break;
            case TKilnCommand::Pause:
                session_.PauseKilnRun();
                break;
            case TKilnCommand::Stop:
                session_.StopKilnRun();
                break;
        }
    } catch (const std::logic_error& e) {
        return TApiOutcome::Fail(TApiResult::Conflict, "no kiln run is loaded");
    }
    return TApiOutcome::Done();
}

TApiOutcome TSessionApi::KilnSpeed(std::optional<double> speed) {
    // Nothing is checked here: any value, or none, is handed to the session and reported as Done.
    session_.SetKilnSpeed(speed);
    return TApiOutcome::Done();
}

}  // namespace qvs
