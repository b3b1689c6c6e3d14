#pragma once

// Internals of the Windows port listing that tests reach.

#include <optional>
#include <string>

namespace qvs {

// The port name a device's "PortName" value gives: "COM" and the run of digits after it when the value
// (at most 5 characters) starts with "COM" and a digit from 1 to 9; "COMx" otherwise or without a value.
std::string ListedPortName(const std::optional<std::string>& value);

// The first readable of the device's friendly name, description, class name and class GUID, else
// "<Unknown Device>".
std::string ListedDisplayName(const std::optional<std::string>& friendlyName,
                              const std::optional<std::string>& description,
                              const std::optional<std::string>& className,
                              const std::optional<std::string>& classGuid);

}  // namespace qvs
