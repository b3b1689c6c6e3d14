#include "settings/settings_records.h"

#include <string_view>

#include "device/module.h"
#include "settings/ini_file.h"

namespace qvs {

// ---- TCommSetup -------------------------------------------------------------------------

TCommSetup::TCommSetup(const TCommSetup& other)
    : Section(other.Section),
      Connected(other.Connected),
      TypeCom(other.TypeCom),
      TCPHost(other.TCPHost),
      TCPPort(other.TCPPort),
      Address(other.Address),
      MAddress(other.MAddress),
      TimeOut(other.TimeOut),
      Retrying(other.Retrying),
      WaitBeforeReceive(other.WaitBeforeReceive),
      WaitBeforeSend(other.WaitBeforeSend),
      RepeatWait(other.RepeatWait),
      ScanPeriod(other.ScanPeriod),
      EnableRedirect(other.EnableRedirect),
      RedirectAddress(other.RedirectAddress),
      MRedirectAddress(other.MRedirectAddress),
      SimplCom(other.SimplCom),
      line_(other.LineSettings()) {}

TCommSetup& TCommSetup::operator=(const TCommSetup& other) {
    if (this == &other) {
        return *this;
    }
    Section = other.Section;
    Connected = other.Connected;
    TypeCom = other.TypeCom;
    TCPHost = other.TCPHost;
    TCPPort = other.TCPPort;
    Address = other.Address;
    MAddress = other.MAddress;
    TimeOut = other.TimeOut;
    Retrying = other.Retrying;
    WaitBeforeReceive = other.WaitBeforeReceive;
    WaitBeforeSend = other.WaitBeforeSend;
    RepeatWait = other.RepeatWait;
    ScanPeriod = other.ScanPeriod;
    EnableRedirect = other.EnableRedirect;
    RedirectAddress = other.RedirectAddress;
    MRedirectAddress = other.MRedirectAddress;
    SimplCom = other.SimplCom;
    // A snapshot first, so the two records' locks are never held together.
    SetLineSettings(other.LineSettings());
    return *this;
}

TLineSettings TCommSetup::LineSettings() const {
    std::lock_guard lock(lineMutex_);
    return line_;
}

void TCommSetup::SetLineSettings(const TLineSettings& line) {
    std::lock_guard lock(lineMutex_);
    line_ = line;
}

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
    .Section = "View", .Left = 100, .Top = 100, .Height = 332, .Width = 650, .FontSize = 8};

const TConfig ConfigDefault{.Section = "Config", .TipQVS = 5, .Dodaci = 0};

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

TCommSetup CommSetup;
TCommSetupB CommSetupB;
TView ViewSetup;
TConfig ConfigSetup;

std::string WorkingDir;
std::string ConfigFile;

// ---- Reading and writing ------------------------------------------------------------------

namespace {

// A key missing from its section is first written with its default, then read.
bool ReadBoolOrDefault(IniFile& ini, std::string_view section, std::string_view key, bool def) {
    if (!ini.ValueExists(section, key)) {
        ini.WriteBool(section, key, def);
    }
    return ini.ReadBool(section, key, def);
}

std::int32_t ReadIntOrDefault(IniFile& ini, std::string_view section, std::string_view key,
                              std::int32_t def) {
    if (!ini.ValueExists(section, key)) {
        ini.WriteInteger(section, key, def);
    }
    return ini.ReadInteger(section, key, def);
}

std::string ReadStrOrDefault(IniFile& ini, std::string_view section, std::string_view key,
                             const std::string& def) {
    if (!ini.ValueExists(section, key)) {
        ini.WriteString(section, key, def);
    }
    return ini.ReadString(section, key, def);
}

// Only the low bits that fit the field remain (300 in an 8-bit field is 44).
template <typename T>
T Cut(std::int32_t value) {
    return static_cast<T>(value);
}

std::string Numbered(std::string_view prefix, int number, std::string_view suffix = {}) {
    std::string key(prefix);
    key += std::to_string(number);
    key += suffix;
    return key;
}

void SetSummarySlot(TValueTable& Values, int slot) {
    Values[slot].State = 2;
    Values[slot].Ready = false;
    Values[slot].Error = false;
}

}  // namespace

bool SaveCommSetup(const std::string& file, const TCommSetup& setup) {
    IniFile ini(file);
    const std::string& s = setup.Section;
    const TLineSettings line = setup.LineSettings();
    ini.WriteBool(s, "Connected", setup.Connected);
    ini.WriteInteger(s, "Type", setup.TypeCom);
    ini.WriteString(s, "COMPort", line.COMPort);
    ini.WriteString(s, "TCPHost", setup.TCPHost);
    ini.WriteString(s, "TCPPort", setup.TCPPort);
    ini.WriteInteger(s, "Address", setup.Address);
    ini.WriteInteger(s, "MAddress", setup.MAddress);
    ini.WriteString(s, "Baud", line.Baud);
    ini.WriteString(s, "Parity", line.Parity);
    ini.WriteString(s, "DataBits", line.DataBits);
    ini.WriteString(s, "StopBits", line.StopBits);
    ini.WriteInteger(s, "TimeOut", setup.TimeOut);
    ini.WriteInteger(s, "Retrying", setup.Retrying);
    ini.WriteInteger(s, "WaitBeforeSend", setup.WaitBeforeSend);
    ini.WriteInteger(s, "WaitBeforeReceive", setup.WaitBeforeReceive);
    ini.WriteInteger(s, "RepeatWait", setup.RepeatWait);
    ini.WriteInteger(s, "ScanPeriod", setup.ScanPeriod);
    ini.WriteBool(s, "EnableRedirect", setup.EnableRedirect);
    ini.WriteInteger(s, "RedirectAddress", setup.RedirectAddress);
    ini.WriteInteger(s, "MRedirectAddress", setup.MRedirectAddress);
    ini.WriteBool(s, "SimplCom", setup.SimplCom);
    ini.Flush();
    return true;
}

bool LoadCommSetup(const std::string& file, TCommSetup& setup) {
    IniFile ini(file);
    const std::string s = setup.Section;
    const bool found = ini.SectionExists(s);
    if (found) {
        const TCommSetup& d = CommSetupDefault;
        const TLineSettings dl = d.LineSettings();
        TLineSettings line;
        setup.Connected = ReadBoolOrDefault(ini, s, "Connected", d.Connected);
        setup.TypeCom = ReadIntOrDefault(ini, s, "Type", d.TypeCom);
        line.COMPort = ReadStrOrDefault(ini, s, "COMPort", dl.COMPort);
        setup.TCPHost = ReadStrOrDefault(ini, s, "TCPHost", d.TCPHost);
        setup.TCPPort = ReadStrOrDefault(ini, s, "TCPPort", d.TCPPort);
        setup.Address = Cut<std::uint8_t>(ReadIntOrDefault(ini, s, "Address", d.Address));
        setup.MAddress = Cut<std::uint8_t>(ReadIntOrDefault(ini, s, "MAddress", d.MAddress));
        line.Baud = ReadStrOrDefault(ini, s, "Baud", dl.Baud);
        line.Parity = ReadStrOrDefault(ini, s, "Parity", dl.Parity);
        line.DataBits = ReadStrOrDefault(ini, s, "DataBits", dl.DataBits);
        line.StopBits = ReadStrOrDefault(ini, s, "StopBits", dl.StopBits);
        setup.SetLineSettings(line);
        setup.TimeOut = Cut<std::uint16_t>(ReadIntOrDefault(ini, s, "TimeOut", d.TimeOut));
        setup.Retrying = Cut<std::uint8_t>(ReadIntOrDefault(ini, s, "Retrying", d.Retrying));
        setup.WaitBeforeReceive =
            Cut<std::uint16_t>(ReadIntOrDefault(ini, s, "WaitBeforeReceive", d.WaitBeforeReceive));
        setup.WaitBeforeSend =
            Cut<std::uint16_t>(ReadIntOrDefault(ini, s, "WaitBeforeSend", d.WaitBeforeSend));
        setup.RepeatWait = Cut<std::uint8_t>(ReadIntOrDefault(ini, s, "RepeatWait", d.RepeatWait));
        setup.ScanPeriod = Cut<std::uint16_t>(ReadIntOrDefault(ini, s, "ScanPeriod", d.ScanPeriod));
        setup.EnableRedirect = ReadBoolOrDefault(ini, s, "EnableRedirect", d.EnableRedirect);
        setup.RedirectAddress =
            Cut<std::uint8_t>(ReadIntOrDefault(ini, s, "RedirectAddress", d.RedirectAddress));
        setup.MRedirectAddress =
            Cut<std::uint8_t>(ReadIntOrDefault(ini, s, "MRedirectAddress", d.MRedirectAddress));
        setup.SimplCom = ReadBoolOrDefault(ini, s, "SimplCom", d.SimplCom);
        ini.Flush();
        return true;
    }
    setup = CommSetupDefault;
    SaveCommSetup(file, setup);
    return false;
}

bool SaveCommSetupB(const std::string& file, const TCommSetupB& setup) {
    IniFile ini(file);
    const std::string& s = setup.Section;
    ini.WriteBool(s, "TypeComE", setup.TypeComE);
    ini.WriteBool(s, "COMPortE", setup.COMPortE);
    ini.WriteBool(s, "TCPHostE", setup.TCPHostE);
    ini.WriteBool(s, "AddressE", setup.AddressE);
    ini.WriteBool(s, "MAddressE", setup.MAddressE);
    ini.WriteBool(s, "BaudRateE", setup.BaudRateE);
    ini.WriteBool(s, "PDS", setup.PDSE);
    ini.WriteBool(s, "TimeOutE", setup.TimeOutE);
    ini.WriteBool(s, "RetryingE", setup.RetryingE);
    ini.WriteBool(s, "WaitTimeE", setup.WaitTimeE);
    ini.WriteBool(s, "ScanPerE", setup.ScanPerE);
    ini.WriteBool(s, "RedirectE", setup.RedirectE);
    ini.WriteBool(s, "SimplComE", setup.SimplComE);
    ini.Flush();
    return true;
}

bool LoadCommSetupB(const std::string& file, TCommSetupB& setup) {
    IniFile ini(file);
    const std::string s = setup.Section;
    const bool found = ini.SectionExists(s);
    if (found) {
        const TCommSetupB& d = CommSetupBDefault;
        setup.TypeComE = ReadBoolOrDefault(ini, s, "TypeComE", d.TypeComE);
        setup.COMPortE = ReadBoolOrDefault(ini, s, "COMPortE", d.COMPortE);
        setup.TCPHostE = ReadBoolOrDefault(ini, s, "TCPHostE", d.TCPHostE);
        setup.AddressE = ReadBoolOrDefault(ini, s, "AddressE", d.AddressE);
        setup.MAddressE = ReadBoolOrDefault(ini, s, "MAddressE", d.MAddressE);
        setup.BaudRateE = ReadBoolOrDefault(ini, s, "BaudRateE", d.BaudRateE);
        setup.PDSE = ReadBoolOrDefault(ini, s, "PDS", d.PDSE);
        setup.TimeOutE = ReadBoolOrDefault(ini, s, "TimeOutE", d.TimeOutE);
        setup.RetryingE = ReadBoolOrDefault(ini, s, "RetryingE", d.RetryingE);
        setup.WaitTimeE = ReadBoolOrDefault(ini, s, "WaitTimeE", d.WaitTimeE);
        setup.ScanPerE = ReadBoolOrDefault(ini, s, "ScanPerE", d.ScanPerE);
        setup.RedirectE = ReadBoolOrDefault(ini, s, "RedirectE", d.RedirectE);
        setup.SimplComE = ReadBoolOrDefault(ini, s, "SimplComE", d.SimplComE);
        ini.Flush();
        return true;
    }
    setup = CommSetupBDefault;
    SaveCommSetupB(file, setup);
    return false;
}

bool SaveView(const std::string& file, const TView& view) {
    IniFile ini(file);
    const std::string& s = view.Section;
    ini.WriteInteger(s, "Left", view.Left);
    ini.WriteInteger(s, "Top", view.Top);
    ini.WriteInteger(s, "Height", view.Height);
    ini.WriteInteger(s, "Width", view.Width);
    ini.WriteInteger(s, "FontSize", view.FontSize);
    // A file that never chose a language keeps the keys it always had.
    if (view.Language.empty()) {
        ini.EraseKey(s, "Language");
    } else {
        ini.WriteString(s, "Language", view.Language);
    }
    ini.Flush();
    return true;
}

bool LoadView(const std::string& file, TView& view) {
    IniFile ini(file);
    const std::string s = view.Section;
    const bool found = ini.SectionExists(s);
    if (found) {
        const TView& d = ViewDefault;
        view.Left = ReadIntOrDefault(ini, s, "Left", d.Left);
        view.Top = ReadIntOrDefault(ini, s, "Top", d.Top);
        view.Height = ReadIntOrDefault(ini, s, "Height", d.Height);
        view.Width = ReadIntOrDefault(ini, s, "Width", d.Width);
        view.FontSize = ReadIntOrDefault(ini, s, "FontSize", d.FontSize);
        view.Language = ini.ReadString(s, "Language", "");
        ini.Flush();
        return true;
    }
    view = ViewDefault;
    SaveView(file, view);
    return false;
}

bool SaveConfig(const std::string& file, const TConfig& config) {
    IniFile ini(file);
    const std::string& s = config.Section;
    ini.WriteInteger(s, "TipQVS", config.TipQVS);
    ini.WriteInteger(s, "Dodaci", config.Dodaci);
    ini.Flush();
    return true;
}

bool LoadConfig(const std::string& file, TConfig& config) {
    IniFile ini(file);
    const std::string s = config.Section;
    const bool found = ini.SectionExists(s);
    if (found) {
        const TConfig& d = ConfigDefault;
        config.TipQVS = Cut<std::uint8_t>(ReadIntOrDefault(ini, s, "TipQVS", d.TipQVS));
        config.Dodaci = Cut<std::uint8_t>(ReadIntOrDefault(ini, s, "Dodaci", d.Dodaci));
        ini.Flush();
        return true;
    }
    config = ConfigDefault;
    SaveConfig(file, config);
    return false;
}

namespace {

// Values [first, first + count) from keys prefix1.. and their states from prefix1S..
template <std::size_t N>
void ReadGroup(TValueTable& Values, IniFile& ini, std::string_view section, std::string_view prefix,
               int first, const std::array<std::int16_t, N>& values,
               const std::array<std::int32_t, N>& states) {
    for (std::size_t i = 0; i < N; ++i) {
        Values[first + i].Value =
            Cut<std::int16_t>(ReadIntOrDefault(ini, section, Numbered(prefix, int(i) + 1), values[i]));
    }
    for (std::size_t i = 0; i < N; ++i) {
        Values[first + i].State =
            ReadIntOrDefault(ini, section, Numbered(prefix, int(i) + 1, "S"), states[i]);
    }
}

template <std::size_t N>
void AssignGroup(TValueTable& Values, int first, const std::array<std::int16_t, N>& values,
                 const std::array<std::int32_t, N>& states) {
    for (std::size_t i = 0; i < N; ++i) {
        Values[first + i].Value = values[i];
        Values[first + i].State = states[i];
    }
}

// Keys of numbers that follow number 1 (followFirst..followLast) are skipped while `fix` holds,
// so the file keeps the last value they had on their own.
void WriteGroup(const TValueTable& Values, IniFile& ini, std::string_view section, std::string_view prefix,
                int first, int count, bool fix, int followFirst, int followLast) {
    for (int n = 1; n <= count; ++n) {
        if (fix && n >= followFirst && n <= followLast) {
            continue;
        }
        ini.WriteInteger(section, Numbered(prefix, n), Values[first + n - 1].Value);
    }
    for (int n = 1; n <= count; ++n) {
        ini.WriteInteger(section, Numbered(prefix, n, "S"), Values[first + n - 1].State);
    }
}

// The RF identities go to the value section itself for module 1, to sections of their own for
// the others.
struct TRFSections {
    std::string Ids;
    std::string Counters;
};

void WriteValues(IniFile& ini, const std::string& s, const TModule& m, const TRFSections* rf) {
    const TValueTable& Values = m.Values;
    WriteGroup(Values, ini, s, "Temp", VTemp1, 4, m.TempFix, 2, 2);
    ini.WriteBool(s, "TempFix", m.TempFix);
    WriteGroup(Values, ini, s, "EMC", VEMC1, 4, m.EMCFix, 2, 2);
    ini.WriteBool(s, "EMCFix", m.EMCFix);
    WriteGroup(Values, ini, s, "Drvo", VWood1, 10, m.DrvoFix, 2, 8);
    ini.WriteBool(s, "DrvoFix", m.DrvoFix);
    for (int n = 1; n <= 4; ++n) {
        ini.WriteInteger(s, Numbered("DTemp", n), Values[VWoodTemp1 + n - 1].Value);
    }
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
        m.RFId[n - 1] = ReadStrOrDefault(ini, ids, Numbered("RF", n), d.RF[n - 1]);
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
        ReadGroup(Values, ini, s, "Temp", VTemp1, d.TempValues, d.TempStates);
        SetSummarySlot(Values, VTempSummary);
        m.TempFix = ReadBoolOrDefault(ini, s, "TempFix", d.TempFix);
        ReadGroup(Values, ini, s, "EMC", VEMC1, d.EMCValues, d.EMCStates);
        SetSummarySlot(Values, VEMCSummary);
        m.EMCFix = ReadBoolOrDefault(ini, s, "EMCFix", d.EMCFix);
        ReadGroup(Values, ini, s, "Drvo", VWood1, d.DrvoValues, d.DrvoStates);
        SetSummarySlot(Values, VWoodSummary);
        m.DrvoFix = ReadBoolOrDefault(ini, s, "DrvoFix", d.DrvoFix);
        for (int n = 1; n <= 4; ++n) {
            Values[VWoodTemp1 + n - 1].Value =
                Cut<std::int16_t>(ReadIntOrDefault(ini, s, Numbered("DTemp", n), d.DTempValues[n - 1]));
        }
        if (!rf) ReadRFIdentities(ini, s, s, m);
    } else {
        AssignModuleDefaults(m);
        // The identities' own sections are read (and completed) below.
        const TRFSections noIdentities;
        WriteValues(ini, s, m, rf ? &noIdentities : nullptr);
    }
    if (rf && !rf->Ids.empty()) ReadRFIdentities(ini, rf->Ids, rf->Counters, m);
    return found;
}

std::string ModuleSection(std::string_view prefix, int number) { return Numbered(prefix, number); }

}  // namespace

void AssignModuleDefaults(TModule& m) {
    TValueTable& Values = m.Values;
    const TValueC& d = ValueDefault;
    AssignGroup(Values, VTemp1, d.TempValues, d.TempStates);
    SetSummarySlot(Values, VTempSummary);
    m.TempFix = d.TempFix;
    AssignGroup(Values, VEMC1, d.EMCValues, d.EMCStates);
    SetSummarySlot(Values, VEMCSummary);
    m.EMCFix = d.EMCFix;
    AssignGroup(Values, VWood1, d.DrvoValues, d.DrvoStates);
    SetSummarySlot(Values, VWoodSummary);
    m.DrvoFix = d.DrvoFix;
    for (int n = 1; n <= 4; ++n) {
        Values[VWoodTemp1 + n - 1].Value = d.DTempValues[n - 1];
    }
    m.RFId = d.RF;
    m.RFcnt = d.RFcnt;
}

bool SaveValues(const std::string& file, const std::string& section) {
    IniFile ini(file);
    WriteValues(ini, section, Modules[0], nullptr);
    ini.Flush();
    return true;
}

bool LoadValues(const std::string& file, const std::string& section) {
    IniFile ini(file);
    const bool found = ReadValues(ini, section, Modules[0], nullptr);
    ini.Flush();
    return found;
}

bool LoadModuleConfig(const std::string& file, int number, TModuleConfig& config) {
    IniFile ini(file);
    const std::string s = ModuleSection("Module", number);
    if (!ini.SectionExists(s)) return false;
    config.TipQVS = Cut<std::uint8_t>(ReadIntOrDefault(ini, s, "TipQVS", ConfigDefault.TipQVS));
    config.Address =
        Cut<std::uint8_t>(ReadIntOrDefault(ini, s, "Address", ProfileOf(config.TipQVS).ConfigAddress));
    config.Dodaci = Cut<std::uint8_t>(ReadIntOrDefault(ini, s, "Dodaci", ConfigDefault.Dodaci));
    ini.Flush();
    return true;
}

bool LoadModuleValues(const std::string& file, int number, TModule& module) {
    IniFile ini(file);
    TRFSections rf;
    if (ProfileOf(module.DevType).RF) {
        rf = {ModuleSection("RFId", number), ModuleSection("RFcnt", number)};
    }
    const bool found = ReadValues(ini, ModuleSection("Value", number), module, &rf);
    ini.Flush();
    return found;
}

void SaveModule(const std::string& file, int number, const TModuleConfig& config, const TModule& module) {
    IniFile ini(file);
    const std::string s = ModuleSection("Module", number);
    ini.WriteInteger(s, "Address", config.Address);
    ini.WriteInteger(s, "TipQVS", config.TipQVS);
    ini.WriteInteger(s, "Dodaci", config.Dodaci);
    TRFSections rf;
    if (ProfileOf(config.TipQVS).RF) {
        rf = {ModuleSection("RFId", number), ModuleSection("RFcnt", number)};
    } else {
        ini.EraseSection(ModuleSection("RFId", number));
        ini.EraseSection(ModuleSection("RFcnt", number));
    }
    WriteValues(ini, ModuleSection("Value", number), module, &rf);
    ini.Flush();
}

void EraseModule(const std::string& file, int number) {
    IniFile ini(file);
    for (const char* prefix : {"Module", "Value", "RFId", "RFcnt"}) {
        ini.EraseSection(ModuleSection(prefix, number));
    }
    ini.Flush();
}

}  // namespace qvs
