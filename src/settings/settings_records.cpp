/*
 * Defines the default records and the key tables that map each settings record's fields to INI
 * keys, along with the load and save calls built on them. Each record names its own section. A
 * save writes the table's keys in order. A table-driven load either reads an existing section,
 * appending any missing keys with default values, or writes the whole section from the defaults
 * and reports false. Calls that take a file name open an IniFile, work on it in memory and Flush
 * once, while the IniFile overloads let a caller gather several records into one write. Numbered
 * module sections, value groups, RF identities and the LinePacing and Language keys are handled
 * outside the tables.
 */
#include "settings/settings_records.h"

#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "device/module.h"
#include "settings/ini_file.h"
#include "settings/key_table.h"

namespace qvs {

// ---- TCommSetup -------------------------------------------------------------------------

TCommSetup::TCommSetup(const TCommSetup& other) : TCommFields(other), line_(other.LineSettings()) {}

TCommSetup& TCommSetup::operator=(const TCommSetup& other) {
    if (this == &other) {
        return *this;
    }
    // The plain fields are copied through the base class; the line settings follow under this
    // record's own lock.
    TCommFields::operator=(other);
    // A snapshot first, so the two records' locks are never held together.
    SetLineSettings(other.LineSettings());
    return *this;
}

TLineSettings TCommSetup::LineSettings() const {
    // Returns a copy taken under lineMutex_, so all five line texts come from the same moment.
    std::lock_guard lock(lineMutex_);
    return line_;
}

void TCommSetup::SetLineSettings(const TLineSettings& line) {
    std::lock_guard lock(lineMutex_);
    line_ = line;
}

// Each expansion defines a getter and a setter for one TLineSettings text, locking lineMutex_
// around that single field. The Accessor entries of the Comm key table call these.
#define QVS_LINE_TEXT_ACCESSORS(Field)                     \
    std::string TCommSetup::Get##Field() const {           \
        std::lock_guard lock(lineMutex_);                  \
        return line_.Field;                                \
    }                                                      \
    void TCommSetup::Set##Field(const std::string& text) { \
        std::lock_guard lock(lineMutex_);                  \
        line_.Field = text;                                \
    }

QVS_LINE_TEXT_ACCESSORS(COMPort)
QVS_LINE_TEXT_ACCESSORS(Baud)
QVS_LINE_TEXT_ACCESSORS(Parity)
QVS_LINE_TEXT_ACCESSORS(DataBits)
QVS_LINE_TEXT_ACCESSORS(StopBits)

#undef QVS_LINE_TEXT_ACCESSORS

// ---- Defaults and globals -----------------------------------------------------------------

namespace {

// The line settings are stored through SetLineSettings, which takes the lock; the other fields are
// set directly.
TCommSetup MakeCommSetupDefault() {
    TCommSetup d;
    d.Section = "Comm";
    d.Connected = false;
    d.TypeCom = 0;
    d.TCPHost = "localhost";
    d.TCPPort = "9099";
    d.Address = 1;
    d.MAddress = 160;
    d.TimeOut = 0;
    d.Retrying = 1;
    d.WaitBeforeReceive = 0;
    d.WaitBeforeSend = 0;
    d.RepeatWait = 0;
    d.ScanPeriod = 1000;
    d.EnableRedirect = false;
    d.RedirectAddress = 1;
    d.MRedirectAddress = 64;
    d.SimplCom = false;
    d.SetLineSettings(
        {.COMPort = "COM1", .Baud = "57600", .Parity = "EVEN", .DataBits = "8", .StopBits = "1"});
    return d;
}

template <typename T, std::size_t N>
std::array<T, N> Filled(const T& value) {
    // An array of N copies of value, used for the RF default tables.
    std::array<T, N> a;
    a.fill(value);
    return a;
}

}  // namespace

const TCommSetup CommSetupDefault = MakeCommSetupDefault();

const TCommSetupB CommSetupBDefault{
    .Section = "CommView",
    .TypeComE = false,
    .COMPortE = true,
    .TCPHostE = false,
    .AddressE = true,
    .MAddressE = false,
    .BaudRateE = true,
    .PDSE = false,
    .TimeOutE = true,
    .RetryingE = false,
    .WaitTimeE = false,
    .ScanPerE = false,
    .RedirectE = false,
    .SimplComE = false,
};

const TView ViewDefault{
    .Section = "View", .Left = 100, .Top = 100, .Height = 332, .Width = 650, .FontSize = 8, .Language = {}};

const TConfig ConfigDefault{.Section = "Config", .TipQVS = 5, .Dodaci = 0};

// ReadGroup, WriteGroup and AssignGroupDefaults take each group's number of keys from the length
// of these arrays.
const TValueC ValueDefault{
    .Section = "Value",
    .TempValues = {300, 400, 0, 0},
    .TempStates = {2, 2, 0, 0},
    .TempFix = false,
    .EMCValues = {50, 50, 0, 0},
    .EMCStates = {2, 2, 0, 0},
    .EMCFix = false,
    .DrvoValues = {600, 500, 400, 300, 200, 100, 80, 60, 0, 0},
    .DrvoStates = {2, 2, 2, 2, 2, 2, 2, 2, 0, 0},
    .DrvoFix = false,
    .DTempValues = {500, 500, 500, 500},
    .RF = Filled<std::string, RFIdCount>("0.0.0.0"),
    .RFcnt = Filled<std::int32_t, RFIdCount>(0),
};


// ---- Reading and writing ------------------------------------------------------------------

namespace {

// Only the low bits that fit the field remain (300 in an 8-bit field is 44).
template <typename T>
T Cut(std::int32_t value) {
    return static_cast<T>(value);
}

// Numbered("Temp", 2, "S") gives "Temp2S", and Numbered("Module", 3) gives "Module3".
std::string Numbered(std::string_view prefix, int number, std::string_view suffix = {}) {
    std::string key(prefix);
    key += std::to_string(number);
    key += suffix;
    return key;
}

// Summary slots are never read from the file. Every group read and every reset to defaults puts
// them back to state 2, not ready, no error.
void SetSummarySlot(TValueTable& Values, int slot) {
    Values[slot].State = 2;
    Values[slot].Ready = false;
    Values[slot].Error = false;
}

}  // namespace

namespace {

using CommKeys = TIniKeys<TCommSetup>;

// In the order a save writes them.
constexpr TIniKey<TCommSetup> kCommKeys[] = {
    CommKeys::Field<&TCommSetup::Connected>("Connected"),
    CommKeys::Field<&TCommSetup::TypeCom>("Type"),
    CommKeys::Accessor<&TCommSetup::GetCOMPort, &TCommSetup::SetCOMPort>("COMPort"),
    CommKeys::Field<&TCommSetup::TCPHost>("TCPHost"),
    CommKeys::Field<&TCommSetup::TCPPort>("TCPPort"),
    CommKeys::Field<&TCommSetup::Address>("Address"),
    CommKeys::Field<&TCommSetup::MAddress>("MAddress"),
    CommKeys::Accessor<&TCommSetup::GetBaud, &TCommSetup::SetBaud>("Baud"),
    CommKeys::Accessor<&TCommSetup::GetParity, &TCommSetup::SetParity>("Parity"),
    CommKeys::Accessor<&TCommSetup::GetDataBits, &TCommSetup::SetDataBits>("DataBits"),
    CommKeys::Accessor<&TCommSetup::GetStopBits, &TCommSetup::SetStopBits>("StopBits"),
    CommKeys::Field<&TCommSetup::TimeOut>("TimeOut"),
    CommKeys::Field<&TCommSetup::Retrying>("Retrying"),
    CommKeys::Field<&TCommSetup::WaitBeforeSend>("WaitBeforeSend"),
    CommKeys::Field<&TCommSetup::WaitBeforeReceive>("WaitBeforeReceive"),
    CommKeys::Field<&TCommSetup::RepeatWait>("RepeatWait"),
    CommKeys::Field<&TCommSetup::ScanPeriod>("ScanPeriod"),
    CommKeys::Field<&TCommSetup::EnableRedirect>("EnableRedirect"),
    CommKeys::Field<&TCommSetup::RedirectAddress>("RedirectAddress"),
    CommKeys::Field<&TCommSetup::MRedirectAddress>("MRedirectAddress"),
    CommKeys::Field<&TCommSetup::SimplCom>("SimplCom"),
};

// A load reads (and appends when missing) the two waits the other way round; files written
// that way must come out the same.
constexpr auto kCommReadKeys = [] {
    // The entries are copied from kCommKeys, and the position of WaitBeforeSend is found so that
    // it can be swapped with its neighbour, WaitBeforeReceive.
    std::array<TIniKey<TCommSetup>, std::size(kCommKeys)> keys{};
    std::size_t send = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keys[i] = kCommKeys[i];
        if (keys[i].Name == "WaitBeforeSend") send = i;
    }
    // The read order matters because ReadIniValueOrDefault appends missing keys in the order it
    // reads them. With both waits missing, a load writes WaitBeforeReceive before WaitBeforeSend.
    std::swap(keys[send], keys[send + 1]);
    return keys;
}();

using CommViewKeys = TIniKeys<TCommSetupB>;

// PDSE is stored under the key "PDS", without the trailing E that the other names carry.
constexpr TIniKey<TCommSetupB> kCommViewKeys[] = {
    CommViewKeys::Field<&TCommSetupB::TypeComE>("TypeComE"),
    CommViewKeys::Field<&TCommSetupB::COMPortE>("COMPortE"),
    CommViewKeys::Field<&TCommSetupB::TCPHostE>("TCPHostE"),
    CommViewKeys::Field<&TCommSetupB::AddressE>("AddressE"),
    CommViewKeys::Field<&TCommSetupB::MAddressE>("MAddressE"),
    CommViewKeys::Field<&TCommSetupB::BaudRateE>("BaudRateE"),
    CommViewKeys::Field<&TCommSetupB::PDSE>("PDS"),
    CommViewKeys::Field<&TCommSetupB::TimeOutE>("TimeOutE"),
    CommViewKeys::Field<&TCommSetupB::RetryingE>("RetryingE"),
    CommViewKeys::Field<&TCommSetupB::WaitTimeE>("WaitTimeE"),
    CommViewKeys::Field<&TCommSetupB::ScanPerE>("ScanPerE"),
    CommViewKeys::Field<&TCommSetupB::RedirectE>("RedirectE"),
    CommViewKeys::Field<&TCommSetupB::SimplComE>("SimplComE"),
};

using ViewKeys = TIniKeys<TView>;

// Language is not in this table; SaveView and LoadView handle it separately, so a load does not
// append it.
constexpr TIniKey<TView> kViewKeys[] = {
    ViewKeys::Field<&TView::Left>("Left"),         ViewKeys::Field<&TView::Top>("Top"),
    ViewKeys::Field<&TView::Height>("Height"),     ViewKeys::Field<&TView::Width>("Width"),
    ViewKeys::Field<&TView::FontSize>("FontSize"),
};

using ConfigKeys = TIniKeys<TConfig>;

constexpr TIniKey<TConfig> kConfigKeys[] = {
    ConfigKeys::Field<&TConfig::TipQVS>("TipQVS"),
    ConfigKeys::Field<&TConfig::Dodaci>("Dodaci"),
};

using ModuleKeys = TIniKeys<TModuleConfig>;

// Sections "Module<n>", in the order a save writes them.
constexpr TIniKey<TModuleConfig> kModuleKeys[] = {
    ModuleKeys::Field<&TModuleConfig::Address>("Address"),
    ModuleKeys::Field<&TModuleConfig::TipQVS>("TipQVS"),
    ModuleKeys::Field<&TModuleConfig::Dodaci>("Dodaci"),
};

// The read order puts TipQVS first, which LoadModuleConfig relies on when it reads that key alone
// before the others.
constexpr std::array kModuleReadKeys = {kModuleKeys[1], kModuleKeys[0], kModuleKeys[2]};

template <typename Record>
bool SaveRecord(const std::string& file, const Record& record, std::span<const TIniKey<Record>> keys) {
    // Every table key is written whether or not it changed. Flush writes the file only when some
    // value differs from what the file already held.
    IniFile ini(file);
    WriteKeys(ini, record.Section, record, keys);
    ini.Flush();
    return true;
}

// The section named by the record: read when it exists, else written whole from the defaults (into
// the file in memory).
template <typename Record>
bool LoadRecord(IniFile& ini, Record& record, const Record& defaults, std::span<const TIniKey<Record>> writeKeys,
                std::span<const TIniKey<Record>> readKeys) {
    // A section holding only comments counts as missing, so its keys are written from the defaults
    // into that same block.
    if (ini.SectionExists(record.Section)) {
        // Read into a copy, so a reader of the record sees the old or the new texts, never a mix.
        Record loaded = record;
        ReadKeys(ini, loaded.Section, loaded, defaults, readKeys);
        record = loaded;
        return true;
    }
    // With no section the record becomes the defaults as a whole, Section included. writeKeys, not
    // readKeys, sets the order in which the new section is written.
    record = defaults;
    WriteKeys(ini, record.Section, record, writeKeys);
    return false;
}

// The same on the file itself: the record changes only once the file holds what the load added.
template <typename Record>
bool LoadRecord(const std::string& file, Record& record, const Record& defaults,
                std::span<const TIniKey<Record>> writeKeys, std::span<const TIniKey<Record>> readKeys) {
    IniFile ini(file);
    Record loaded = record;
    const bool found = LoadRecord(ini, loaded, defaults, writeKeys, readKeys);
    // Flush can throw. The record is assigned only after it, so a failed write leaves the caller's
    // record as it was.
    ini.Flush();
    record = loaded;
    return found;
}

template <typename Record>
bool LoadRecord(const std::string& file, Record& record, const Record& defaults,
                std::span<const TIniKey<Record>> keys) {
    // A single table serves both orders for records whose keys are not reordered on reading.
    return LoadRecord(file, record, defaults, keys, keys);
}

}  // namespace

// "LinePacing" stands outside the key table: a load must not add it to a file that never turned it on.
bool SaveCommSetup(const std::string& file, const TCommSetup& setup) {
    IniFile ini(file);
    SaveCommSetup(ini, setup);
    ini.Flush();
    return true;
}

void SaveCommSetup(IniFile& ini, const TCommSetup& setup) {
    WriteKeys(ini, setup.Section, setup, std::span<const TIniKey<TCommSetup>>(kCommKeys));
    // A true LinePacing is stored as the text "wire"; a false one removes the key rather than
    // writing a value.
    if (setup.LinePacing) {
        ini.WriteString(setup.Section, "LinePacing", "wire");
    } else {
        ini.EraseKey(setup.Section, "LinePacing");
    }
}

bool LoadCommSetup(const std::string& file, TCommSetup& setup) {
    IniFile ini(file);
    TCommSetup loaded = setup;
    const bool found = LoadCommSetup(ini, loaded);
    ini.Flush();
    // As in LoadRecord, the caller's setup changes only after Flush succeeds.
    setup = loaded;
    return found;
}

bool LoadCommSetup(IniFile& ini, TCommSetup& setup) {
    const bool found = LoadRecord<TCommSetup>(ini, setup, CommSetupDefault, kCommKeys, kCommReadKeys);
    // LinePacing is read only from an existing section, and only the exact text "wire" turns it
    // on. With no section it stays false, and the defaults written never include it.
    setup.LinePacing = found && ini.ReadString(setup.Section, "LinePacing", "") == "wire";
    return found;
}

bool SaveCommSetupB(const std::string& file, const TCommSetupB& setup) {
    return SaveRecord<TCommSetupB>(file, setup, kCommViewKeys);
}

bool LoadCommSetupB(const std::string& file, TCommSetupB& setup) {
    return LoadRecord<TCommSetupB>(file, setup, CommSetupBDefault, kCommViewKeys);
}

bool LoadCommSetupB(IniFile& ini, TCommSetupB& setup) {
    return LoadRecord<TCommSetupB>(ini, setup, CommSetupBDefault, kCommViewKeys, kCommViewKeys);
}

// "Language" stands outside the key table: a load must not add it to a file that never chose one.
bool SaveView(const std::string& file, const TView& view) {
    IniFile ini(file);
    SaveView(ini, view);
    ini.Flush();
    return true;
}

void SaveView(IniFile& ini, const TView& view) {
    WriteKeys(ini, view.Section, view, std::span<const TIniKey<TView>>(kViewKeys));
    // An empty Language removes the key, so a file that never chose one stays without it.
    if (view.Language.empty()) {
        ini.EraseKey(view.Section, "Language");
    } else {
        ini.WriteString(view.Section, "Language", view.Language);
    }
}

bool LoadView(const std::string& file, TView& view) {
    const bool found = LoadRecord<TView>(file, view, ViewDefault, kViewKeys);
    // Language comes from a second IniFile opened after the load's Flush. When the section was not
    // found, Language is cleared.
    view.Language = found ? IniFile(file).ReadString(view.Section, "Language", "") : std::string();
    return found;
}

bool LoadView(IniFile& ini, TView& view) {
    const bool found = LoadRecord<TView>(ini, view, ViewDefault, kViewKeys, kViewKeys);
    view.Language = found ? ini.ReadString(view.Section, "Language", "") : std::string();
    return found;
}

bool SaveConfig(const std::string& file, const TConfig& config) {
    return SaveRecord<TConfig>(file, config, kConfigKeys);
}

void SaveConfig(IniFile& ini, const TConfig& config) {
    WriteKeys(ini, config.Section, config, std::span<const TIniKey<TConfig>>(kConfigKeys));
}

bool LoadConfig(const std::string& file, TConfig& config) {
    return LoadRecord<TConfig>(file, config, ConfigDefault, kConfigKeys);
}

bool LoadConfig(IniFile& ini, TConfig& config) {
    return LoadRecord<TConfig>(ini, config, ConfigDefault, kConfigKeys, kConfigKeys);
}

namespace {

std::int32_t ReadIntOrDefault(IniFile& ini, std::string_view section, std::string_view key,
                              std::int32_t def) {
    // def becomes an int32 TIniValue, so the value read back always holds that alternative.
    return std::get<std::int32_t>(ReadIniValueOrDefault(ini, section, key, def));
}

// A group of numbered values with their states ("Temp1".."Temp4", "Temp1S".."Temp4S") and the
// flag ("TempFix") that makes numbers 2..FollowLast follow number 1.
struct TValueGroup {
    std::string_view Prefix;
    int First;  // slot of number 1
    // Slot that SetSummarySlot resets; the file holds no key for it.
    int Summary;
    // The highest number whose value key a save skips while the Fix flag is on.
    int FollowLast;
    Relaxed<bool> TModule::*Fix;
    // Its length also sets how many numbered keys the group has.
    std::span<const std::int16_t> DefaultValues;
    std::span<const std::int32_t> DefaultStates;
    bool DefaultFix;

    std::string FixKey() const { return std::string(Prefix) + "Fix"; }
};

// In file order.
const std::array<TValueGroup, 3>& ValueGroups() {
    const TValueC& d = ValueDefault;
    // Built on the first call from ValueDefault's arrays; the spans point into that global record.
    static const std::array<TValueGroup, 3> groups{{
        {"Temp", VTemp1, VTempSummary, 2, &TModule::TempFix, d.TempValues, d.TempStates, d.TempFix},
        {"EMC", VEMC1, VEMCSummary, 2, &TModule::EMCFix, d.EMCValues, d.EMCStates, d.EMCFix},
        {"Drvo", VWood1, VWoodSummary, 8, &TModule::DrvoFix, d.DrvoValues, d.DrvoStates, d.DrvoFix},
    }};
    return groups;
}

void ReadGroup(IniFile& ini, std::string_view section, const TValueGroup& g, TModule& m) {
    const int count = int(g.DefaultValues.size());
    for (int i = 0; i < count; ++i) {
        // Values are cut to 16 bits, so a file value of 70000 reads as 4464.
        m.Values[g.First + i].Value =
            Cut<std::int16_t>(ReadIntOrDefault(ini, section, Numbered(g.Prefix, i + 1), g.DefaultValues[i]));
    }
    // All value keys are read first, then all state keys, so a section that lacks them gains them
    // in that order.
    for (int i = 0; i < count; ++i) {
        m.Values[g.First + i].State =
            ReadIntOrDefault(ini, section, Numbered(g.Prefix, i + 1, "S"), g.DefaultStates[i]);
    }
    SetSummarySlot(m.Values, g.Summary);
    // DefaultFix makes the variant hold a bool, so std::get<bool> matches.
    m.*g.Fix = std::get<bool>(ReadIniValueOrDefault(ini, section, g.FixKey(), g.DefaultFix));
}

void AssignGroupDefaults(const TValueGroup& g, TModule& m) {
    for (std::size_t i = 0; i < g.DefaultValues.size(); ++i) {
        m.Values[g.First + i].Value = g.DefaultValues[i];
        m.Values[g.First + i].State = g.DefaultStates[i];
    }
    SetSummarySlot(m.Values, g.Summary);
    m.*g.Fix = g.DefaultFix;
}

// Keys of numbers that follow number 1 are skipped while the flag holds, so the file keeps the
// last value they had on their own.
void WriteGroup(IniFile& ini, std::string_view section, const TValueGroup& g, const TModule& m) {
    const int count = int(g.DefaultValues.size());
    const bool fix = m.*g.Fix;
    for (int n = 1; n <= count; ++n) {
        // For Temp and EMC only number 2 is skipped. With Drvo fixed, Drvo2 to Drvo8 are skipped,
        // while Drvo9 and up are still written.
        if (fix && n >= 2 && n <= g.FollowLast) {
            continue;
        }
        ini.WriteInteger(section, Numbered(g.Prefix, n), m.Values[g.First + n - 1].Value);
    }
    for (int n = 1; n <= count; ++n) {
        // States are written for every number, whether the group is fixed or not.
        ini.WriteInteger(section, Numbered(g.Prefix, n, "S"), m.Values[g.First + n - 1].State);
    }
    ini.WriteBool(section, g.FixKey(), fix);
}

// The RF identities go to the value section itself for module 1, to sections of their own for
// the others.
struct TRFSections {
    // The section for the RF keys; empty means the RF keys are written nowhere.
    std::string Ids;
    // The section for the RFcnt keys.
    std::string Counters;
};

void WriteValues(IniFile& ini, const std::string& s, const TModule& m, const TRFSections* rf) {
    for (const TValueGroup& g : ValueGroups()) {
        WriteGroup(ini, s, g, m);
    }
    for (int n = 1; n <= 4; ++n) {
        // DTemp1 to DTemp4 fill the four slots starting at VWoodTemp1.
        ini.WriteInteger(s, Numbered("DTemp", n), m.Values[VWoodTemp1 + n - 1].Value);
    }
    // A null rf sends both RF tables into the value section s. An rf with empty Ids writes neither
    // table. Otherwise each table goes to its own section.
    const std::string& ids = rf ? rf->Ids : s;
    const std::string& counters = rf ? rf->Counters : s;
    if (!rf || !rf->Ids.empty()) {
        for (int n = 1; n <= RFIdCount; ++n) {
            ini.WriteString(ids, Numbered("RF", n), m.RFId[n - 1]);
        }
        for (int n = 1; n <= RFIdCount; ++n) {
            ini.WriteInteger(counters, Numbered("RFcnt", n), m.RFcnt[n - 1]);
        }
    }
}

void ReadRFIdentities(IniFile& ini, const std::string& ids, const std::string& counters, TModule& m) {
    const TValueC& d = ValueDefault;
    for (int n = 1; n <= RFIdCount; ++n) {
        m.RFId[n - 1] =
            std::get<std::string>(ReadIniValueOrDefault(ini, ids, Numbered("RF", n), d.RF[n - 1]));
    }
    for (int n = 1; n <= RFIdCount; ++n) {
        m.RFcnt[n - 1] = ReadIntOrDefault(ini, counters, Numbered("RFcnt", n), d.RFcnt[n - 1]);
    }
}

bool ReadValues(IniFile& ini, const std::string& s, TModule& m, const TRFSections* rf) {
    TValueTable& Values = m.Values;
    const TValueC& d = ValueDefault;
    const bool found = ini.SectionExists(s);
    if (found) {
        for (const TValueGroup& g : ValueGroups()) {
            ReadGroup(ini, s, g, m);
        }
        for (int n = 1; n <= 4; ++n) {
            Values[VWoodTemp1 + n - 1].Value =
                Cut<std::int16_t>(ReadIntOrDefault(ini, s, Numbered("DTemp", n), d.DTempValues[n - 1]));
        }
        // Without rf the identities live in the value section itself and are read from it.
        if (!rf) ReadRFIdentities(ini, s, s, m);
    } else {
        // With no section the module takes every default and the whole section is written. Passing
        // an empty TRFSections keeps the RF keys out of the value section when rf is given.
        AssignModuleDefaults(m);
        // The identities' own sections are read (and completed) below.
        const TRFSections noIdentities;
        WriteValues(ini, s, m, rf ? &noIdentities : nullptr);
    }
    // The RF sections are read whether or not the value section existed, so missing identity keys
    // are appended to them with their defaults.
    if (rf && !rf->Ids.empty()) ReadRFIdentities(ini, rf->Ids, rf->Counters, m);
    return found;
}

std::string ModuleSection(std::string_view prefix, int number) { return Numbered(prefix, number); }

}  // namespace

// Resets every value group, including its summary slot, the DTemp slots and both RF tables.
void AssignModuleDefaults(TModule& m) {
    const TValueC& d = ValueDefault;
    for (const TValueGroup& g : ValueGroups()) {
        AssignGroupDefaults(g, m);
    }
    for (int n = 1; n <= 4; ++n) {
        m.Values[VWoodTemp1 + n - 1].Value = d.DTempValues[n - 1];
    }
    m.RFId = d.RF;
    m.RFcnt = d.RFcnt;
}

bool SaveValues(const std::string& file, const std::string& section, const TModule& module) {
    IniFile ini(file);
    WriteValues(ini, section, module, nullptr);
    ini.Flush();
    return true;
}

void SaveValues(IniFile& ini, const std::string& section, const TModule& module) {
    WriteValues(ini, section, module, nullptr);
}

bool LoadValues(const std::string& file, const std::string& section, TModule& module) {
    IniFile ini(file);
    const bool found = LoadValues(ini, section, module);
    ini.Flush();
    return found;
}

bool LoadValues(IniFile& ini, const std::string& section, TModule& module) {
    return ReadValues(ini, section, module, nullptr);
}

bool LoadModuleConfig(const std::string& file, int number, TModuleConfig& config) {
    IniFile ini(file);
    const bool found = LoadModuleConfig(ini, number, config);
    ini.Flush();
    return found;
}

bool LoadModuleConfig(IniFile& ini, int number, TModuleConfig& config) {
    const std::string s = ModuleSection("Module", number);
    // A missing Module<n> section is neither read nor written, and config stays as it was.
    if (!ini.SectionExists(s)) return false;
    // The type first: a missing address defaults to the one the configuration dialog gives that type.
    const std::span<const TIniKey<TModuleConfig>> keys = kModuleReadKeys;
    TModuleConfig defaults{.Address = 0, .TipQVS = ConfigDefault.TipQVS, .Dodaci = ConfigDefault.Dodaci};
    // Only TipQVS is read here, and it is appended with ConfigDefault's type when missing. Its
    // value then picks the address default through ProfileOf.
    ReadKeys(ini, s, config, defaults, keys.first(1));
    defaults.Address = ProfileOf(config.TipQVS).ConfigAddress;
    // Next come Address, defaulting to the profile's ConfigAddress, and then Dodaci.
    ReadKeys(ini, s, config, defaults, keys.subspan(1));
    return true;
}

bool LoadModuleValues(const std::string& file, int number, TModule& module) {
    IniFile ini(file);
    const bool found = LoadModuleValues(ini, number, module);
    ini.Flush();
    return found;
}

bool LoadModuleValues(IniFile& ini, int number, TModule& module) {
    TRFSections rf;
    // The device type decides where the RF keys live. A type with RF keeps them in their own
    // RFId<n> and RFcnt<n> sections; for any other type rf.Ids stays empty, and no RF keys are
    // read from the value section.
    if (ProfileOf(module.DevType).RF) {
        rf = {ModuleSection("RFId", number), ModuleSection("RFcnt", number)};
    }
    return ReadValues(ini, ModuleSection("Value", number), module, &rf);
}

void SaveModule(const std::string& file, int number, const TModuleConfig& config, const TModule& module) {
    IniFile ini(file);
    SaveModule(ini, number, config, module);
    ini.Flush();
}

void SaveModule(IniFile& ini, int number, const TModuleConfig& config, const TModule& module) {
    const std::string s = ModuleSection("Module", number);
    WriteKeys<TModuleConfig>(ini, s, config, kModuleKeys);
    TRFSections rf;
    // A type without RF has its RF sections removed, so a module switched away from an RF type
    // leaves none behind.
    if (ProfileOf(config.TipQVS).RF) {
        rf = {ModuleSection("RFId", number), ModuleSection("RFcnt", number)};
    } else {
        ini.EraseSection(ModuleSection("RFId", number));
        ini.EraseSection(ModuleSection("RFcnt", number));
    }
    // The value section is written after the module section, so a new module's sections appear in
    // that order.
    WriteValues(ini, ModuleSection("Value", number), module, &rf);
}

void EraseModule(const std::string& file, int number) {
    IniFile ini(file);
    EraseModule(ini, number);
    ini.Flush();
}

void EraseModule(IniFile& ini, int number) {
    // All four numbered sections of the module are removed; the sections of other numbers keep
    // their numbers.
    for (const char* prefix : {"Module", "Value", "RFId", "RFcnt"}) {
        ini.EraseSection(ModuleSection(prefix, number));
    }
}

}  // namespace qvs
