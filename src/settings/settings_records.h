#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/relaxed.h"
#include "device/value_table.h"

namespace qvs {

// The texts the communication thread needs to open and configure the port.
struct TLineSettings {
    std::string COMPort;
    std::string Baud;
    std::string Parity;
    std::string DataBits;
    std::string StopBits;

    bool operator==(const TLineSettings&) const = default;
};

// The fields of section "Comm" that copy member by member.
struct TCommFields {
    std::string Section;  // main thread only
    Relaxed<bool> Connected;
    Relaxed<std::int32_t> TypeCom;  // key "Type"; 0 serial port, anything else "TCP server"
    std::string TCPHost;            // main thread only
    std::string TCPPort;            // main thread only
    Relaxed<std::uint8_t> Address;
    Relaxed<std::uint8_t> MAddress;
    Relaxed<std::uint16_t> TimeOut;
    Relaxed<std::uint8_t> Retrying;
    Relaxed<std::uint16_t> WaitBeforeReceive;
    Relaxed<std::uint16_t> WaitBeforeSend;
    Relaxed<std::uint8_t> RepeatWait;
    Relaxed<std::uint16_t> ScanPeriod;
    Relaxed<bool> EnableRedirect;
    Relaxed<std::uint8_t> RedirectAddress;
    Relaxed<std::uint8_t> MRedirectAddress;
    Relaxed<bool> SimplCom;
    // Key "LinePacing", written only as "wire" when on: answers on a line without a wire of its own
    // (network, pseudo-terminal) are held back by the time their bytes take at the baud rate.
    Relaxed<bool> LinePacing;
};

// Communication parameters, section "Comm". The communication thread reads this record
// while the settings dialog may write it: numbers and flags are relaxed atomics, the five
// line texts are stored and copied under one mutex and reached only through the accessors.
class TCommSetup : public TCommFields {
public:
    TCommSetup() = default;
    TCommSetup(const TCommSetup& other);
    TCommSetup& operator=(const TCommSetup& other);

    // One consistent snapshot of the five line texts, and their replacement as a whole.
    TLineSettings LineSettings() const;
    void SetLineSettings(const TLineSettings& line);

    std::string GetCOMPort() const;
    std::string GetBaud() const;
    std::string GetParity() const;
    std::string GetDataBits() const;
    std::string GetStopBits() const;
    void SetCOMPort(const std::string& text);
    void SetBaud(const std::string& text);
    void SetParity(const std::string& text);
    void SetDataBits(const std::string& text);
    void SetStopBits(const std::string& text);

private:
    mutable std::mutex lineMutex_;
    TLineSettings line_;
};

// Which panels the communication settings dialog shows, section "CommView".
struct TCommSetupB {
    std::string Section;
    bool TypeComE = false;
    bool COMPortE = false;
    bool TCPHostE = false;
    bool AddressE = false;
    bool MAddressE = false;
    bool BaudRateE = false;
    bool PDSE = false;  // key "PDS"
    bool TimeOutE = false;
    bool RetryingE = false;
    bool WaitTimeE = false;
    bool ScanPerE = false;
    bool RedirectE = false;
    bool SimplComE = false;
};

// Main window geometry, section "View".
struct TView {
    std::string Section;
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Height = 0;
    std::int32_t Width = 0;
    std::int32_t FontSize = 0;  // stored and written back, applied nowhere
    // Key "Language": the window's language ("en"); empty, and then not written, for the built-in texts.
    std::string Language;
};

// Simulated module type and add-on, section "Config".
struct TConfig {
    std::string Section;
    std::uint8_t TipQVS = 0;  // 1..5 module types, 6 the RF type
    std::uint8_t Dodaci = 0;  // add-on of type 5: 0 none, 1 emc, 2 wood temperature
};

// Defaults of section "Value"; element i of every array is number i + 1 of its key.
struct TValueC {
    std::string Section;
    std::array<std::int16_t, 4> TempValues;
    std::array<std::int32_t, 4> TempStates;
    bool TempFix;
    std::array<std::int16_t, 4> EMCValues;
    std::array<std::int32_t, 4> EMCStates;
    bool EMCFix;
    std::array<std::int16_t, 10> DrvoValues;
    std::array<std::int32_t, 10> DrvoStates;
    bool DrvoFix;
    std::array<std::int16_t, 4> DTempValues;
    std::array<std::string, RFIdCount> RF;
    std::array<std::int32_t, RFIdCount> RFcnt;
};

extern const TCommSetup CommSetupDefault;
extern const TCommSetupB CommSetupBDefault;
extern const TView ViewDefault;
extern const TConfig ConfigDefault;
extern const TValueC ValueDefault;

struct TModule;

// Each operation opens the file afresh and has written it whole (atomically) before it returns.
// A load returns true when its section existed (missing keys are then added with their
// defaults); otherwise it fills the record from the defaults, writes the whole section and
// returns false. Saves return true. A file that cannot be read or written raises
// std::runtime_error naming the file and the system's reason; the previous file stays whole.
bool LoadCommSetup(const std::string& file, TCommSetup& setup);
bool SaveCommSetup(const std::string& file, const TCommSetup& setup);
bool LoadCommSetupB(const std::string& file, TCommSetupB& setup);
bool SaveCommSetupB(const std::string& file, const TCommSetupB& setup);
bool LoadView(const std::string& file, TView& view);
bool SaveView(const std::string& file, const TView& view);
bool LoadConfig(const std::string& file, TConfig& config);
bool SaveConfig(const std::string& file, const TConfig& config);
// Load and save a module's Values, TempFix, EMCFix, DrvoFix, RFId and RFcnt under the given
// section (module 1's "Value", with its RF identities in it).
bool LoadValues(const std::string& file, const std::string& section, TModule& module);
bool SaveValues(const std::string& file, const std::string& section, const TModule& module);

// Modules 2 to 16: section "Module<n>" (Address, TipQVS, Dodaci), their values in "Value<n>"
// with the keys of "Value" but the RF ones, and for the RF type the identities in "RFId<n>"
// (RF1..RF14) and "RFcnt<n>" (RFcnt1..RFcnt14).
struct TModuleConfig {
    std::uint8_t Address = 1;
    std::uint8_t TipQVS = 5;
    std::uint8_t Dodaci = 0;
};

// False (and nothing written) when the file has no section "Module<n>".
bool LoadModuleConfig(const std::string& file, int number, TModuleConfig& config);
// Values and identities of module n into module, whose DevType must be set; missing sections
// and keys are written with their defaults, as for module 1. True when "Value<n>" existed.
bool LoadModuleValues(const std::string& file, int number, TModule& module);
void SaveModule(const std::string& file, int number, const TModuleConfig& config, const TModule& module);
// Drops every section of module n.
void EraseModule(const std::string& file, int number);
// The value table, follow flags and identities of a fresh settings file.
void AssignModuleDefaults(TModule& module);

// The same saves into a file already read, for a caller that saves several sections and then writes
// the file once (ini.Flush): a large settings file is then read and written once, not once a section.
class IniFile;
void SaveCommSetup(IniFile& ini, const TCommSetup& setup);
void SaveView(IniFile& ini, const TView& view);
void SaveConfig(IniFile& ini, const TConfig& config);
void SaveValues(IniFile& ini, const std::string& section, const TModule& module);
void SaveModule(IniFile& ini, int number, const TModuleConfig& config, const TModule& module);
void EraseModule(IniFile& ini, int number);

// The same loads from a file already read: what they add stays in memory until the caller's
// ini.Flush(), so a start-up reads the file once and writes it at most once.
bool LoadCommSetup(IniFile& ini, TCommSetup& setup);
bool LoadCommSetupB(IniFile& ini, TCommSetupB& setup);
bool LoadView(IniFile& ini, TView& view);
bool LoadConfig(IniFile& ini, TConfig& config);
bool LoadValues(IniFile& ini, const std::string& section, TModule& module);
bool LoadModuleConfig(IniFile& ini, int number, TModuleConfig& config);
bool LoadModuleValues(IniFile& ini, int number, TModule& module);

}  // namespace qvs
