#pragma once

// Listing of the serial ports present on the machine, for the communication settings dialog: a
// snapshot taken by Open, read by Enum from index 0 until it gives false, and released by Close (also
// after a failed Open). Used by one thread at a time.

#include <cstdint>
#include <memory>
#include <string>

namespace qvs {

enum TPortStatus : std::uint8_t {
    psNoFlags = 0,       // the device's state cannot be read
    psDisabled = 1,      // the system has disabled the device
    psFree = 2,          // the port can be opened exclusively right now
    psUsed = 3,          // the port cannot be opened: another program, or this one, holds it
    psDisconnected = 4,  // known to the dialog; the listing never gives it
};

class TPortList {
public:
    TPortList();
    ~TPortList();
    TPortList(const TPortList&) = delete;
    TPortList& operator=(const TPortList&) = delete;

    // Takes a snapshot of the serial devices present. An open listing is reused. False when the device
    // database cannot be read.
    bool Open();

    // The device at index: a readable name (model and vendor where known, else the kernel name), the
    // port name to open it by (its /dev path) and whether it is free. False when there is no device at
    // index.
    bool Enum(std::uint32_t index, std::string& displayName, std::string& portName, std::uint8_t& status);

    // Releases the snapshot. Always true.
    bool Close();

private:
    // The platform's snapshot.
    struct TSnapshot;
    std::unique_ptr<TSnapshot> snapshot_;
};

// True when the named port can be opened exclusively right now; it is closed again at once.
bool PortIsFree(const std::string& portName);

// "model (vendor)", either alone, or the kernel name when udev knows neither.
std::string PortDisplayName(const std::string& model, const std::string& vendor,
                            const std::string& kernelName);

}  // namespace qvs
