#pragma once
// The machine's network interfaces as the table adapters are discovered from: ordered by their
// interface index, each described by its name and, when the kernel tells, its vendor and driver.

#include "capture/adapter_info.h"

class SystemInterfaceTable : public AdapterRegistry {
  public:
    bool openRoot() override;
    std::vector<std::string> keyNames() override;
    bool readEntry(const std::string& keyName, AdapterEntry& entry) override;
};

/// A readable name for an interface: "eth0 (Intel e1000e)", or the bare name when nothing is known.
std::string interfaceDescription(const std::string& name, const std::string& vendor,
                                 const std::string& driver);
