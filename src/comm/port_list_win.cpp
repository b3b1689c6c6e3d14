/*
 * Lists serial ports on Windows through the SetupAPI device list of the Ports setup class. Open
 * fetches the present devices once and keeps the HDEVINFO handle in the snapshot. Enum asks
 * SetupAPI for the device at an index on each call and reads its properties, port name and flags
 * at that moment. The set of devices is therefore fixed at Open, while their details are read
 * live. Close destroys the list, and the destructor calls Close. Registry reads give nullopt
 * rather than partial text when the call fails or the value has the wrong type.
 */
#include "comm/port_list_win.h"

// clang-format off
#include <windows.h>
#include <setupapi.h>
#include <devguid.h>
#include <regstr.h>
// clang-format on

#include <memory>

#include "comm/port_list.h"
#include "comm/port_operations.h"
#include "comm/serial_port.h"

namespace qvs {

namespace {

// The buffer below is one byte larger than the size passed, so its zeroed last byte always ends
// the string.
constexpr std::size_t PropertyChars = 256;
// Five characters hold "COM" and at most two digits, as in "COM12".
constexpr std::size_t PortNameChars = 5;
// The Ports setup class, {4D36E978-E325-11CE-BFC1-08002BE10318}.
constexpr GUID PortsClass = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

std::optional<std::string> TextProperty(HDEVINFO deviceList, SP_DEVINFO_DATA& device, DWORD property) {
    char text[PropertyChars + 1] = {};
    DWORD type = 0;
    // A property longer than the buffer makes the call fail, so it gives nullopt rather than cut
    // text; so does any non-string type.
    if (!::SetupDiGetDeviceRegistryPropertyA(deviceList, &device, property, &type,
                                             reinterpret_cast<BYTE*>(text), PropertyChars, nullptr) ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    return std::string(text);
}

std::optional<DWORD> ConfigFlags(HDEVINFO deviceList, SP_DEVINFO_DATA& device) {
    DWORD flags = 0;
    DWORD type = 0;
    // The flags are accepted only as a REG_DWORD, since a value of another type would not fill the
    // DWORD.
    if (!::SetupDiGetDeviceRegistryPropertyA(deviceList, &device, SPDRP_CONFIGFLAGS, &type,
                                             reinterpret_cast<BYTE*>(&flags), sizeof flags, nullptr) ||
        type != REG_DWORD) {
        return std::nullopt;
    }
    return flags;
}

// The device's "PortName" from its hardware key; nullopt when it is missing or longer than a port name.
std::optional<std::string> PortNameValue(HDEVINFO deviceList, SP_DEVINFO_DATA& device) {
    HKEY key = ::SetupDiOpenDevRegKey(deviceList, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    // SetupDiOpenDevRegKey signals failure with INVALID_HANDLE_VALUE, not null.
    if (key == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::string> value;
    char text[PortNameChars + 2] = {};
    // The size allows five characters plus a NUL, so a longer value fails the read. The extra
    // zeroed byte keeps text terminated even if the value was stored without a NUL.
    DWORD size = PortNameChars + 1;
    DWORD type = 0;
    if (::RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
        ::RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
        value = std::string(text);
    }
    ::RegCloseKey(key);
    return value;
}

}  // namespace

std::string ListedPortName(const std::optional<std::string>& value) {
    // For example "COM12" stays "COM12" and "COM3x" gives "COM3", while "COM0", "LPT1", "COM123"
    // and a missing value all give "COMx".
    if (!value || value->size() > PortNameChars || value->size() < 4 || value->compare(0, 3, "COM") != 0 ||
        (*value)[3] < '1' || (*value)[3] > '9') {
        return "COMx";
    }
    std::size_t end = 3;
    while (end < value->size() && (*value)[end] >= '0' && (*value)[end] <= '9') ++end;
    return value->substr(0, end);
}

std::string ListedDisplayName(const std::optional<std::string>& friendlyName,
                              const std::optional<std::string>& description,
                              const std::optional<std::string>& className,
                              const std::optional<std::string>& classGuid) {
    // The first value present wins, even an empty string.
    for (const auto* name : {&friendlyName, &description, &className, &classGuid}) {
        if (*name) return **name;
    }
    return "<Unknown Device>";
}

struct TPortList::TSnapshot {
    // INVALID_HANDLE_VALUE marks a closed listing, both before Open and after Close.
    HDEVINFO deviceList = INVALID_HANDLE_VALUE;
};

TPortList::TPortList() : snapshot_(std::make_unique<TSnapshot>()) {}
TPortList::~TPortList() { Close(); }

bool TPortList::Open() {
    HDEVINFO& deviceList = snapshot_->deviceList;
    // An open list is reused, so devices added later appear only after Close and a new Open.
    if (deviceList == INVALID_HANDLE_VALUE) {
        deviceList = ::SetupDiGetClassDevsA(&PortsClass, nullptr, nullptr, DIGCF_PRESENT);
    }
    return deviceList != INVALID_HANDLE_VALUE;
}

bool TPortList::Enum(std::uint32_t index, std::string& displayName, std::string& portName,
                     std::uint8_t& status) {
    const HDEVINFO deviceList = snapshot_->deviceList;
    if (deviceList == INVALID_HANDLE_VALUE) return false;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    // SetupDiEnumDeviceInfo fails past the last device, which ends the caller's loop from index 0.
    if (!::SetupDiEnumDeviceInfo(deviceList, index, &device)) return false;
    displayName =
        ListedDisplayName(TextProperty(deviceList, device, SPDRP_FRIENDLYNAME), TextProperty(deviceList, device, SPDRP_DEVICEDESC),
                          TextProperty(deviceList, device, SPDRP_CLASS), TextProperty(deviceList, device, SPDRP_CLASSGUID));
    portName = ListedPortName(PortNameValue(deviceList, device));
    const std::optional<DWORD> flags = ConfigFlags(deviceList, device);
    // Unreadable flags give psNoFlags and a disabled device gives psDisabled, both without opening
    // the port; only a device left after those checks is probed by opening it.
    if (!flags) {
        status = psNoFlags;
    } else if ((*flags & CONFIGFLAG_DISABLED) != 0) {
        status = psDisabled;
    } else {
        status = PortIsFree(portName) ? psFree : psUsed;
    }
    return true;
}

bool TPortList::Close() {
    HDEVINFO& deviceList = snapshot_->deviceList;
    // The handle is reset after destroying, so a second Close, or the destructor after Close, does
    // nothing.
    if (deviceList != INVALID_HANDLE_VALUE) ::SetupDiDestroyDeviceInfoList(deviceList);
    deviceList = INVALID_HANDLE_VALUE;
    return true;
}

}  // namespace qvs
