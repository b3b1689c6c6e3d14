/*
 * Lists serial ports on Linux through libudev for TPortList. Open runs ScanSerialPorts once. That
 * scan enumerates the tty subsystem and keeps devices with a node, a parent and a port type other
 * than "0". It names each one through PortDisplayName and sorts the ports by device node in
 * natural order. The vector is kept in the snapshot until Close. Enum reads entries from that
 * cached vector but tests each port live through PortIsFree. The udev objects are held by
 * unique_ptrs with UdevUnref, so each one is released on every return path.
 */
#include "comm/port_list.h"

#include <libudev.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "comm/port_operations.h"
#include "comm/serial_port.h"

namespace qvs {

namespace {

struct TListedPort {
    std::string displayName;
    std::string devNode;
};

// One overload per udev type lets a single deleter type serve all three smart pointers.
struct UdevUnref {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
using UdevPtr = std::unique_ptr<udev, UdevUnref>;
using EnumeratePtr = std::unique_ptr<udev_enumerate, UdevUnref>;
using DevicePtr = std::unique_ptr<udev_device, UdevUnref>;

// A null from udev becomes an empty string, which the callers test for.
std::string Text(const char* value) { return value != nullptr ? value : ""; }

// The hardware database's name where there is one, else the device's own with its blanks restored.
std::string IdProperty(udev_device* device, const char* fromDatabase, const char* own) {
    std::string text = Text(udev_device_get_property_value(device, fromDatabase));
    if (!text.empty()) return text;
    text = Text(udev_device_get_property_value(device, own));
    // The device's own values use underscores for blanks; for example "USB_Serial" becomes "USB
    // Serial".
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

// Virtual consoles and pseudo-terminals have no parent device. The fixed serial slots of a PC all have
// one, but a slot without a UART behind it reports port type 0.
bool IsSerialPort(udev_device* device) {
    if (udev_device_get_devnode(device) == nullptr || udev_device_get_parent(device) == nullptr) return false;
    // A missing type attribute reads as empty and so counts as a serial port; only an explicit "0"
    // is excluded.
    return Text(udev_device_get_sysattr_value(device, "type")) != "0";
}

// "ttyS2" before "ttyS10": the name's text first, then its trailing number.
bool NaturalLess(const std::string& a, const std::string& b) {
    const auto split = [](const std::string& s) {
        // For an all-digit name, find_last_not_of gives npos and npos + 1 wraps to 0, so the whole
        // name is the number.
        const auto digits = s.find_last_not_of("0123456789") + 1;
        const std::string number = s.substr(digits);
        // Comparing the number's length before its text orders numbers by value: ("ttyS", 1, "2")
        // sorts before ("ttyS", 2, "10").
        return std::make_tuple(s.substr(0, digits), number.size(), number);
    };
    return split(a) < split(b);
}

// False when the device database cannot be read.
bool ScanSerialPorts(udev* context, std::vector<TListedPort>& ports) {
    ports.clear();
    EnumeratePtr enumerate(udev_enumerate_new(context));
    // A failure to create, filter or scan the enumeration makes the whole listing fail, not just
    // one device.
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0) {
        return false;
    }
    for (udev_list_entry* entry = udev_enumerate_get_list_entry(enumerate.get()); entry != nullptr;
         entry = udev_list_entry_get_next(entry)) {
        DevicePtr device(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
        // A device that cannot be created from its syspath is skipped like a non-serial one.
        if (!device || !IsSerialPort(device.get())) continue;
        const std::string model = IdProperty(device.get(), "ID_MODEL_FROM_DATABASE", "ID_MODEL");
        const std::string vendor = IdProperty(device.get(), "ID_VENDOR_FROM_DATABASE", "ID_VENDOR");
        ports.push_back({PortDisplayName(model, vendor, Text(udev_device_get_sysname(device.get()))),
                         Text(udev_device_get_devnode(device.get()))});
    }
    // Ports are sorted by device node, not by display name, so two ports with the same model keep
    // their node order.
    std::sort(ports.begin(), ports.end(),
              [](const TListedPort& a, const TListedPort& b) { return NaturalLess(a.devNode, b.devNode); });
    return true;
}

}  // namespace

std::string PortDisplayName(const std::string& model, const std::string& vendor,
                            const std::string& kernelName) {
    // For example model "FT232R" and vendor "FTDI" give "FT232R (FTDI)"; with both empty the
    // kernel name, such as "ttyUSB0", is used.
    if (!model.empty() && !vendor.empty()) return model + " (" + vendor + ")";
    if (!model.empty()) return model;
    if (!vendor.empty()) return vendor;
    return kernelName;
}

struct TPortList::TSnapshot {
    bool open = false;
    std::vector<TListedPort> ports;
};

TPortList::TPortList() : snapshot_(std::make_unique<TSnapshot>()) {}
TPortList::~TPortList() = default;

bool TPortList::Open() {
    TSnapshot& listing = *snapshot_;
    // A repeated Open reuses the cached list, so a newly plugged device appears only after Close
    // and a new Open.
    if (listing.open) return true;
    try {
        UdevPtr context(udev_new());
        // The udev context is released when this block ends; the snapshot keeps only copied
        // strings.
        listing.open = context && ScanSerialPorts(context.get(), listing.ports);
        if (!listing.open) listing.ports.clear();
        return listing.open;
    } catch (...) {
        listing.ports.clear();
        return false;
    }
}

bool TPortList::Enum(std::uint32_t index, std::string& displayName, std::string& portName,
                     std::uint8_t& status) {
    const TSnapshot& listing = *snapshot_;
    if (!listing.open || index >= listing.ports.size()) return false;
    const TListedPort& port = listing.ports[index];
    displayName = port.displayName;
    portName = port.devNode;
    // Each call opens and closes the port, so the status is the one at Enum time, not at Open
    // time. This listing only ever gives psFree or psUsed.
    status = PortIsFree(port.devNode) ? psFree : psUsed;
    return true;
}

bool TPortList::Close() {
    TSnapshot& listing = *snapshot_;
    listing.ports.clear();
    listing.open = false;
    return true;
}

}  // namespace qvs
