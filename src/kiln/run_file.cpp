/*
 * Turns run-file text into a TKilnRun and rejects the whole file at its first fault with a
 * TKilnRunError naming file, line and key path. ReadKilnRunFile checks the file and reads it
 * whole. ParseKilnRun parses the TOML and walks the top-level keys, and ReadModule reads each
 * [[module]] through the Read* helpers. Each TOML table is wrapped in Table, which rejects unknown
 * keys as it is built and range-checks each value it reads. Place carries the key path and falls
 * back to the parent's line. The top-level time_scale and end are defaults that each module may
 * override.
 */
#include "kiln/run_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>

namespace qvs {
namespace {
// toml++ 3.3 meets some malformed headers ("[.a]") with a failed assertion before it reports them
// (builds without NDEBUG abort there); such a check becomes a refused file instead.
struct TTomlCheckFailed {};
// Throwing instead of aborting lets ParseKilnRun catch this and report it as a refused file.
[[noreturn, maybe_unused]] void TomlCheckFailed() { throw TTomlCheckFailed{}; }
}  // namespace
}  // namespace qvs

// Must be defined before toml.h is included so that the library's internal checks expand to this.
#define TOML_ASSERT(expr) ((expr) ? static_cast<void>(0) : qvs::TomlCheckFailed())
#include <toml++/toml.h>

namespace qvs {

namespace {

constexpr double MinReading = -100.0;  // the range the value editor allows
constexpr double MaxReading = 1200.0;
constexpr double MaxDuration = 10.0 * 365 * 86400;  // keeps every sum of times exact enough
// Simulated seconds per real second: from real time up to one simulated hour per real second.
constexpr double MinTimeScale = 1;
constexpr double MaxTimeScale = 3600;

// Where a value sits: the file, its line and the key path as a user reads it.
class Place {
public:
    // With no node the line stays 0, and Fail then leaves the ":line" part out of its message.
    Place(const std::string& source, std::string path, const toml::node* node)
        : source_(source), path_(std::move(path)), line_(node ? node->source().begin.line : 0) {}

    // The top-level Place has an empty path, so its keys read "module" rather than ".module";
    // nested keys give paths such as "module[2].temp.lag".
    Place Key(std::string_view key, const toml::node* node) const {
        return Place(source_, path_.empty() ? std::string(key) : path_ + "." + std::string(key), node, line_);
    }
    // One-based, as a user counts tables: i = 0 yields "[1]".
    Place Item(std::size_t i, const toml::node* node) const {
        return Place(source_, path_ + "[" + std::to_string(i + 1) + "]", node, line_);
    }

    [[noreturn]] void Fail(const std::string& what) const {
        std::string where = source_;
        if (line_ > 0) {
            where += ":" + std::to_string(line_);
        }
        throw TKilnRunError(where + ": " + (path_.empty() ? "" : path_ + ": ") + what);
    }

private:
    // Starts from the parent's line, so a key that is absent, or a node without a source line,
    // still points at its enclosing table.
    Place(const std::string& source, std::string path, const toml::node* node, std::uint32_t fallbackLine)
        : source_(source), path_(std::move(path)), line_(fallbackLine) {
        if (node && node->source().begin.line > 0) {
            line_ = node->source().begin.line;
        }
    }

    // A reference: the sourceName given to ParseKilnRun must outlive every Place made from it,
    // which holds while that call runs.
    const std::string& source_;
    std::string path_;
    std::uint32_t line_ = 0;
};

// A table whose keys are all known; each key is read once through it.
class Table {
public:
    // All keys are checked before any value is read, so a misspelt key fails even if every other
    // value is valid.
    Table(const toml::table& table, Place place, std::initializer_list<std::string_view> known)
        : table_(table), place_(std::move(place)) {
        for (auto&& [key, node] : table_) {
            if (std::find(known.begin(), known.end(), key.str()) == known.end()) {
                place_.Key(key.str(), &node).Fail("unknown key");
            }
        }
    }

    const Place& Where() const { return place_; }
    const toml::node* Node(std::string_view key) const { return table_.get(key); }
    // For an absent key, Node returns nullptr and the Place keeps the table's line.
    Place At(std::string_view key) const { return place_.Key(key, Node(key)); }
    bool Has(std::string_view key) const { return Node(key) != nullptr; }

    // Accepts TOML integers and floats, both widened to double. Absent gives nullopt so the caller
    // can choose a default with value_or. Bounds are inclusive: noise 150 against 0..100 fails
    // with "150 is outside 0 to 100".
    std::optional<double> Number(std::string_view key, double lo, double hi) const {
        const toml::node* n = Node(key);
        if (!n) {
            return std::nullopt;
        }
        double v = 0;
        if (auto i = n->as_integer()) {
            v = static_cast<double>(i->get());
        } else if (auto f = n->as_floating_point()) {
            v = f->get();
        } else {
            At(key).Fail("must be a number");
        }
        // NaN compares false against both bounds, so the isfinite test is what rejects TOML's nan;
        // it also rejects inf.
        if (!std::isfinite(v) || v < lo || v > hi) {
            At(key).Fail(Describe(v) + " is outside " + Describe(lo) + " to " + Describe(hi));
        }
        return v;
    }

    // Only a TOML integer is accepted; 3.0 fails as "must be a whole number".
    std::optional<std::int64_t> Integer(std::string_view key, std::int64_t lo, std::int64_t hi) const {
        const toml::node* n = Node(key);
        if (!n) {
            return std::nullopt;
        }
        auto i = n->as_integer();
        if (!i) {
            At(key).Fail("must be a whole number");
        }
        if (i->get() < lo || i->get() > hi) {
            At(key).Fail(std::to_string(i->get()) + " is outside " + std::to_string(lo) + " to " +
                         std::to_string(hi));
        }
        return i->get();
    }

    std::optional<bool> Bool(std::string_view key) const {
        const toml::node* n = Node(key);
        if (!n) {
            return std::nullopt;
        }
        auto b = n->as_boolean();
        if (!b) {
            At(key).Fail("must be true or false");
        }
        return b->get();
    }

    std::optional<std::string> Text(std::string_view key) const {
        const toml::node* n = Node(key);
        if (!n) {
            return std::nullopt;
        }
        auto s = n->as_string();
        if (!s) {
            At(key).Fail("must be a text in quotes");
        }
        return s->get();
    }

    // The value is quoted text converted by ParseKilnDuration, so "2h 30m" gives 9000 seconds.
    std::optional<double> Duration(std::string_view key) const {
        auto text = Text(key);
        if (!text) {
            return std::nullopt;
        }
        auto seconds = ParseKilnDuration(*text);
        if (!seconds) {
            At(key).Fail("\"" + *text +
                         "\" is not a duration such as \"45s\", \"90m\", \"2h 30m\" or \"1.5d\"");
        }
        return *seconds;
    }

    // Absent gives nullptr; a key that exists but holds something other than a table is an error.
    const toml::table* SubTable(std::string_view key) const {
        const toml::node* n = Node(key);
        if (n && !n->is_table()) {
            At(key).Fail("must be a table ([" + std::string(key) + "])");
        }
        return n ? n->as_table() : nullptr;
    }

    // An array of tables ([[key]]); empty when absent.
    std::vector<const toml::table*> Tables(std::string_view key) const {
        std::vector<const toml::table*> out;
        const toml::node* n = Node(key);
        if (!n) {
            return out;
        }
        const toml::array* a = n->as_array();
        if (!a || !a->is_array_of_tables()) {
            At(key).Fail("must be written as [[...]] tables");
        }
        for (const toml::node& item : *a) {
            // Every element is a table after the is_array_of_tables check, so as_table yields
            // non-null pointers here.
            out.push_back(item.as_table());
        }
        return out;
    }

    // An absent key means every sensor of the panel: count 4 gives [1, 2, 3, 4]. A given list must
    // be non-empty, with each entry a whole number in 1..count and none repeated, and it keeps its
    // written order.
    std::vector<int> SensorList(std::string_view key, int count) const {
        const toml::node* n = Node(key);
        std::vector<int> out;
        if (!n) {
            for (int i = 1; i <= count; ++i) {
                out.push_back(i);
            }
            return out;
        }
        const toml::array* a = n->as_array();
        if (!a || a->empty()) {
            At(key).Fail("must be a list of sensor numbers such as [1, 2]");
        }
        for (const toml::node& item : *a) {
            auto i = item.as_integer();
            if (!i || i->get() < 1 || i->get() > count) {
                At(key).Fail("sensor numbers run from 1 to " + std::to_string(count));
            }
            int s = static_cast<int>(i->get());
            if (std::find(out.begin(), out.end(), s) != out.end()) {
                At(key).Fail("sensor " + std::to_string(s) + " is listed twice");
            }
            out.push_back(s);
        }
        return out;
    }

private:
    static std::string Describe(double v) {
        std::ostringstream s;
        s << v;
        return s.str();
    }

    const toml::table& table_;
    Place place_;
};

// An absent end returns def, which is how a module inherits the top-level end.
TKilnEnd ReadEnd(const Table& t, TKilnEnd def) {
    auto text = t.Text("end");
    if (!text) {
        return def;
    }
    if (*text == "hold") {
        return TKilnEnd::Hold;
    }
    if (*text == "loop") {
        return TKilnEnd::Loop;
    }
    // Fail never returns, so no value follows it.
    t.At("end").Fail("\"" + *text + "\" is not \"hold\" or \"loop\"");
}

// Merely writing the table, even an empty [module.temp], marks the panel driven. Start may stay
// empty, and ReadModule then requires some step to set that value.
TKilnClimate ReadClimate(const Table& module, std::string_view key, TKilnPanel panel) {
    TKilnClimate c;
    const toml::table* sub = module.SubTable(key);
    if (!sub) {
        return c;
    }
    Table t(*sub, module.At(key), {"start", "lag", "noise", "sensors"});
    c.Driven = true;
    c.Start = t.Number("start", MinReading, MaxReading);
    c.Lag = t.Duration("lag").value_or(0);
    c.Noise = t.Number("noise", 0, 100).value_or(0);
    c.Sensors = t.SensorList("sensors", KilnPanelSize(panel));
    return c;
}

// A wood table must list at least one [[sensor]]. Each sensor needs all three keys, and no index
// may appear twice; indexes run from 1 to 10.
TKilnWood ReadWood(const Table& module) {
    TKilnWood w;
    const toml::table* sub = module.SubTable("wood");
    if (!sub) {
        return w;
    }
    Table t(*sub, module.At("wood"), {"noise", "sensor"});
    w.Noise = t.Number("noise", 0, 100).value_or(0);
    auto sensors = t.Tables("sensor");
    if (sensors.empty()) {
        t.Where().Fail("lists no [[module.wood.sensor]]");
    }
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        Table s(*sensors[i], t.At("sensor").Item(i, sensors[i]), {"index", "start", "drying"});
        TKilnWoodSensor ws;
        auto index = s.Integer("index", 1, KilnPanelSize(TKilnPanel::Wood));
        auto start = s.Number("start", 0, MaxReading);
        auto drying = s.Duration("drying");
        if (!index || !start || !drying) {
            s.Where().Fail("needs index, start and drying");
        }
        ws.Index = static_cast<int>(*index);
        ws.Start = *start;
        ws.Drying = *drying;
        for (const auto& other : w.Sensors) {
            if (other.Index == ws.Index) {
                s.At("index").Fail("wood sensor " + std::to_string(ws.Index) + " is given twice");
            }
        }
        w.Sensors.push_back(ws);
    }
    return w;
}

TKilnWoodTemp ReadWoodTemp(const Table& module) {
    TKilnWoodTemp w;
    const toml::table* sub = module.SubTable("woodtemp");
    if (!sub) {
        return w;
    }
    // Same keys and defaults as ReadClimate; a missing start is later taken from the air
    // temperature, so ReadModule insists that one exists.
    Table t(*sub, module.At("woodtemp"), {"start", "lag", "noise", "sensors"});
    w.Driven = true;
    w.Start = t.Number("start", MinReading, MaxReading);
    w.Lag = t.Duration("lag").value_or(0);
    w.Noise = t.Number("noise", 0, 100).value_or(0);
    w.Sensors = t.SensorList("sensors", KilnPanelSize(TKilnPanel::WoodTemp));
    return w;
}

// No steps is allowed. Each step must set temp or emc or both, and ramp and hold each default to 0
// seconds.
std::vector<TKilnStep> ReadSteps(const Table& module) {
    std::vector<TKilnStep> steps;
    auto tables = module.Tables("step");
    for (std::size_t i = 0; i < tables.size(); ++i) {
        Table t(*tables[i], module.At("step").Item(i, tables[i]), {"temp", "emc", "ramp", "hold"});
        TKilnStep s;
        s.Temp = t.Number("temp", MinReading, MaxReading);
        s.EMC = t.Number("emc", 0, 100);
        s.Ramp = t.Duration("ramp").value_or(0);
        s.Hold = t.Duration("hold").value_or(0);
        if (!s.Temp && !s.EMC) {
            t.Where().Fail("sets neither temp nor emc");
        }
        steps.push_back(s);
    }
    return steps;
}

// "temp2", "wood10": a value entry by panel and number.
std::optional<std::pair<TKilnPanel, int>> ParseSensorName(const std::string& name) {
    // The name must have letters, then one or two digits: "wood10" has its digits at 4 with 2
    // left, while "7temp", "temp" and "temp123" fail here.
    std::size_t digits = name.find_first_of("0123456789");
    if (digits == std::string::npos || digits == 0 || name.size() - digits > 2) {
        return std::nullopt;
    }
    auto panel = KilnPanelFromName(name.substr(0, digits));
    // Letters after the digits and a leading zero both fail: "temp2x", "temp0" and "temp02" are
    // refused.
    if (!panel || name.find_first_not_of("0123456789", digits) != std::string::npos || name[digits] == '0') {
        return std::nullopt;
    }
    // At most two digits remain, so stoi cannot overflow.
    int index = std::stoi(name.substr(digits));
    // Checks the panel's size: "temp5" fails because Temp has 4 sensors, while "wood10" passes.
    if (index > KilnPanelSize(*panel)) {
        return std::nullopt;
    }
    return std::pair{*panel, index};
}

// Only called after Has("state"), so Text returns a value. off, passive and active map to 0, 1 and
// 2.
std::int32_t ParseStateName(const Table& t) {
    std::string text = *t.Text("state");
    if (text == "off") {
        return 0;
    }
    if (text == "passive") {
        return 1;
    }
    if (text == "active") {
        return 2;
    }
    t.At("state").Fail("\"" + text + "\" is not \"off\", \"passive\" or \"active\"");
}

std::vector<TKilnEvent> ReadEvents(const Table& module) {
    std::vector<TKilnEvent> events;
    auto tables = module.Tables("event");
    for (std::size_t i = 0; i < tables.size(); ++i) {
        Table t(*tables[i], module.At("event").Item(i, tables[i]),
                {"at", "sensor", "state", "ready", "error", "rf", "battery", "signal"});
        TKilnEvent e;
        auto at = t.Duration("at");
        if (!at) {
            t.Where().Fail("needs at, the time it happens");
        }
        e.At = *at;
        auto sensor = t.Text("sensor");
        auto rf = t.Text("rf");
        // Exactly one of sensor and rf must be given: both present or both absent fail alike.
        if (sensor.has_value() == rf.has_value()) {
            t.Where().Fail("needs either sensor (such as \"wood3\") or rf (such as \"air2\")");
        }
        if (sensor) {
            auto entry = ParseSensorName(*sensor);
            if (!entry) {
                t.At("sensor").Fail(
                    "\"" + *sensor +
                    "\" is not temp1..temp4, emc1..emc4, wood1..wood10 or woodtemp1..woodtemp4");
            }
            if (t.Has("battery") || t.Has("signal")) {
                t.Where().Fail("battery and signal belong to an rf event");
            }
            e.Panel = entry->first;
            e.Index = entry->second;
            if (t.Has("state")) {
                e.State = ParseStateName(t);
            }
            e.Ready = t.Bool("ready");
            e.Error = t.Bool("error");
            // A sensor event that changes no flag is refused.
            if (!e.State && !e.Ready && !e.Error) {
                t.Where().Fail("changes nothing: give state, ready or error");
            }
        } else {
            std::optional<int> slot;
            // "airN" is parsed as "tempN", so it shares Temp's limit of 4.
            if (rf->rfind("air", 0) == 0 || rf->rfind("wood", 0) == 0) {
                auto entry = ParseSensorName(rf->rfind("air", 0) == 0 ? "temp" + rf->substr(3) : *rf);
                // "woodtemp1" starts with "wood" but parses to the WoodTemp panel and is refused
                // here.
                if (entry && (entry->first == TKilnPanel::Temp || entry->first == TKilnPanel::Wood)) {
                    // Follows the RFSlotCount layout: "air2" gives slot 1 and "wood3" gives slot 3
                    // + 3 = 6.
                    slot = entry->first == TKilnPanel::Temp ? entry->second - 1 : entry->second + 3;
                }
            }
            if (!slot) {
                t.At("rf").Fail("\"" + *rf + "\" is not air1..air4 or wood1..wood10");
            }
            if (t.Has("state") || t.Has("ready") || t.Has("error")) {
                t.Where().Fail("state, ready and error belong to a sensor event");
            }
            e.RFSlot = slot;
            // The range checks make both casts exact: battery fits uint16 and signal fits int16.
            if (auto b = t.Integer("battery", 0, 65535)) {
                e.Battery = static_cast<std::uint16_t>(*b);
            }
            if (auto s = t.Integer("signal", -32768, 32767)) {
                e.Signal = static_cast<std::int16_t>(*s);
            }
            if (!e.Battery && !e.Signal) {
                t.Where().Fail("changes nothing: give battery or signal");
            }
        }
        events.push_back(e);
    }
    // stable_sort keeps file order among events at the same time, as TKilnModule::Events requires.
    std::stable_sort(events.begin(), events.end(),
                     [](const TKilnEvent& a, const TKilnEvent& b) { return a.At < b.At; });
    return events;
}

TKilnModule ReadModule(const Table& module, double defaultScale, TKilnEnd defaultEnd) {
    TKilnModule m;
    auto address = module.Integer("address", 0, 255);
    if (!address) {
        module.Where().Fail("needs address, the module's bus address");
    }
    m.Address = static_cast<int>(*address);
    // An absent time_scale takes the top-level value, which is 1 when that too is absent.
    m.TimeScale = module.Number("time_scale", MinTimeScale, MaxTimeScale).value_or(defaultScale);
    m.End = ReadEnd(module, defaultEnd);
    // The range keeps the value non-negative, so the cast to unsigned keeps it unchanged; the
    // default seed is 1.
    m.Seed = static_cast<std::uint64_t>(module.Integer("seed", 0, INT64_MAX).value_or(1));
    m.Temp = ReadClimate(module, "temp", TKilnPanel::Temp);
    m.EMC = ReadClimate(module, "emc", TKilnPanel::EMC);
    m.Wood = ReadWood(module);
    m.WoodTemp = ReadWoodTemp(module);
    m.Steps = ReadSteps(module);
    m.Events = ReadEvents(module);

    // Every reading that is driven needs a set point to follow.
    bool tempSet =
        m.Temp.Start || std::any_of(m.Steps.begin(), m.Steps.end(), [](auto& s) { return s.Temp; });
    bool emcSet = m.EMC.Start || std::any_of(m.Steps.begin(), m.Steps.end(), [](auto& s) { return s.EMC; });
    // Wood temperature needs an air temperature because its start defaults to the air
    // temperature's start.
    if ((m.Temp.Driven || m.WoodTemp.Driven) && !tempSet) {
        module.Where().Fail("has no air temperature: give temp.start or a step's temp");
    }
    if (!m.Wood.Sensors.empty() && !emcSet) {
        module.Where().Fail("wood dries toward the air's EMC: give emc.start or a step's emc");
    }
    if (m.EMC.Driven && !emcSet) {
        module.Where().Fail("has no EMC: give emc.start or a step's emc");
    }

    // The schedule lasts the sum of every ramp and hold: steps of ramp 2h and hold 6h, then ramp
    // 1h, end at 32400 s.
    double scheduleEnd = 0;
    for (const auto& s : m.Steps) {
        scheduleEnd += s.Ramp + s.Hold;
    }
    // The events are sorted by time, so the last one is the latest.
    double lastEvent = m.Events.empty() ? 0 : m.Events.back().At;
    // An explicit duration wins; otherwise the run lasts until the later of the schedule's end and
    // the last event.
    m.Duration = module.Duration("duration").value_or(std::max(scheduleEnd, lastEvent));
    // A zero-length loop would start over without end, so it is refused; a run that holds may last
    // 0 seconds.
    if (m.End == TKilnEnd::Loop && m.Duration <= 0) {
        module.At("end").Fail("a run that loops needs a length above 0 (steps or duration)");
    }
    return m;
}

}  // namespace

// Parts are a number followed directly by a unit letter d, h, m or s, and only spaces may separate
// them. Parts add up and may repeat or run together: "2h30m" gives 9000 and "1h 1h" gives 7200.
std::optional<double> ParseKilnDuration(std::string_view text) {
    double total = 0;
    bool any = false;
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && text[i] == ' ') {
            ++i;
        }
    };
    skipBlanks();
    while (i < text.size()) {
        std::size_t start = i;
        while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) {
            ++i;
        }
        std::string number(text.substr(start, i - start));
        // Refuses an empty number ("h"), a leading or trailing dot (".5h", "5.h"), two dots
        // ("1.2.3m") and a number at the end with no unit ("90").
        if (number.empty() || number.front() == '.' || number.back() == '.' ||
            std::count(number.begin(), number.end(), '.') > 1 || i >= text.size()) {
            return std::nullopt;
        }
        double unit = 0;
        // Units are lowercase only, so "2H" fails.
        switch (text[i]) {
            case 'd':
                unit = 86400;
                break;
            case 'h':
                unit = 3600;
                break;
            case 'm':
                unit = 60;
                break;
            case 's':
                unit = 1;
                break;
            default:
                return std::nullopt;
        }
        ++i;
        total += std::strtod(number.c_str(), nullptr) * unit;
        any = true;
        skipBlanks();
    }
    // Empty or all-blank text leaves any false and fails, as does a total above MaxDuration.
    if (!any || !std::isfinite(total) || total > MaxDuration) {
        return std::nullopt;
    }
    return total;
}

TKilnRun ParseKilnRun(std::string_view text, const std::string& sourceName) {
    toml::table root;
    try {
        // A syntax error arrives as toml::parse_error with its own line, and a failed internal
        // check arrives as TTomlCheckFailed.
        root = toml::parse(text, sourceName);
    } catch (const toml::parse_error& e) {
        throw TKilnRunError(sourceName + ":" + std::to_string(e.source().begin.line) + ": " +
                            std::string(e.description()));
    } catch (const TTomlCheckFailed&) {
        throw TKilnRunError(sourceName + ": not valid TOML (a key or table name is malformed)");
    }

    // The root has an empty path and no node, so its messages read "file: describes no [[module]]"
    // with no line.
    Table top(root, Place(sourceName, "", nullptr), {"title", "time_scale", "end", "module"});
    TKilnRun run;
    run.Title = top.Text("title").value_or("");
    // Missing top-level values default to scale 1 and end hold, and each module then inherits
    // them.
    double scale = top.Number("time_scale", MinTimeScale, MaxTimeScale).value_or(1);
    TKilnEnd end = ReadEnd(top, TKilnEnd::Hold);
    auto modules = top.Tables("module");
    if (modules.empty()) {
        top.Where().Fail("describes no [[module]]");
    }
    std::set<int> addresses;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        Table t(*modules[i], top.At("module").Item(i, modules[i]),
                {"address", "time_scale", "end", "seed", "duration", "temp", "emc", "wood", "woodtemp",
                 "step", "event"});
        TKilnModule m = ReadModule(t, scale, end);
        // The second module with an already used address fails, pointing at its own address key.
        if (!addresses.insert(m.Address).second) {
            t.At("address").Fail("module " + std::to_string(m.Address) + " is described twice");
        }
        run.Modules.push_back(std::move(m));
    }
    return run;
}

TKilnRun ReadKilnRunFile(const std::string& path) {
    struct stat st {};
    // Checking before reading rejects a missing path, a directory or a device, and rejects an
    // oversized file without reading it.
    if (::stat(path.c_str(), &st) != 0) {
        throw TKilnRunError(path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        throw TKilnRunError(path + ": not a regular file");
    }
    if (static_cast<std::size_t>(st.st_size) > MaxKilnRunFileSize) {
        throw TKilnRunError(path + ": larger than a run file can be (" + std::to_string(MaxKilnRunFileSize) +
                            " bytes)");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        throw TKilnRunError(path + ": " + std::strerror(errno));
    }
    // The buffer is one byte larger than the limit. If the file grew after stat, gcount exceeds
    // the limit and the read fails instead of being silently cut short.
    std::string text(MaxKilnRunFileSize + 1, '\0');
    // A short read sets eof and fail but not bad, so only bad counts as a read error.
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad() || text.size() > MaxKilnRunFileSize) {
        throw TKilnRunError(path + ": cannot be read whole");
    }
    return ParseKilnRun(text, path);
}

}  // namespace qvs
