/*
 * Enumerates the network interfaces of the calling thread's network namespace and builds a
 * readable description for each. openRoot checks that the kernel's list can be had, keyNames
 * returns the names in index order, and readEntry resolves one name again and fills in its entry.
 * Nothing is kept between calls, so an interface that disappears after keyNames makes readEntry
 * return false.
 */
#include "capture/system_interfaces.h"

#include "platform/unique_fd.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <utility>

namespace {

// The pairs hold the index first, so the plain sort orders by index and falls back to the name
// only on a tie.
std::vector<std::pair<unsigned, std::string>> interfaces() {
    std::vector<std::pair<unsigned, std::string>> result;
    // if_nameindex asks the kernel of this thread's network namespace, unlike /sys/class/net,
    // which shows the namespace sysfs was mounted in.
    struct if_nameindex* table = if_nameindex();
    // A failed query looks the same to the caller as a machine without interfaces: an empty list.
    if (!table)
        return result;
    for (struct if_nameindex* i = table; i->if_index != 0 && i->if_name; ++i)
        result.emplace_back(i->if_index, i->if_name);
    // The names were copied into the result above, so the kernel's table can be released here.
    if_freenameindex(table);
    std::sort(result.begin(), result.end());
    return result;
}

// A file that can't be opened or is empty gives an empty string, which readEntry relies on for
// interfaces without a device behind them.
std::string readLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string vendorName(const std::string& id) {
    static const std::pair<const char*, const char*> kVendors[] = {
        {"0x8086", "Intel"},
        {"0x10ec", "Realtek"},
        {"0x14e4", "Broadcom"},
        {"0x15b3", "Mellanox"},
        {"0x1af4", "Virtio"},
        {"0x1969", "Qualcomm Atheros"},
        {"0x168c", "Qualcomm Atheros"},
        {"0x19a2", "Emulex"},
        {"0x1077", "QLogic"},
        {"0x1425", "Chelsio"},
        {"0x1d0f", "Amazon"},
        {"0x15ad", "VMware"},
        {"0x1022", "AMD"},
        {"0x11ab", "Marvell"},
        {"0x1fc9", "Tehuti"},
    };
    // The match is exact, including the 0x prefix and lower case; an unlisted id gives an empty
    // name.
    for (const auto& [code, name] : kVendors)
        if (id == code)
            return name;
    return {};
}

std::string driverName(const std::string& name) {
    const UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return {};
    ifreq ifr{};
    // At most IFNAMSIZ - 1 bytes are copied into the zeroed struct, so the name stays terminated.
    std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ifr.ifr_data = reinterpret_cast<char*>(&info);
    std::string driver;
    if (ioctl(fd.get(), SIOCETHTOOL, &ifr) == 0)
        driver.assign(info.driver, strnlen(info.driver, sizeof info.driver));
    return driver;
}

} // namespace

std::string interfaceDescription(const std::string& name, const std::string& vendor,
                                 const std::string& driver) {
    // With no vendor and the driver "veth", the name "veth0" becomes "veth0 (veth)"; the
    // separating space appears only when both parts are there.
    std::string detail = vendor;
    if (!driver.empty())
        detail += (detail.empty() ? "" : " ") + driver;
    return detail.empty() ? name : name + " (" + detail + ")";
}

bool SystemInterfaceTable::openRoot() {
    struct if_nameindex* table = if_nameindex();
    if (!table)
        return false;
    if_freenameindex(table);
    return true;
}

std::vector<std::string> SystemInterfaceTable::keyNames() {
    std::vector<std::string> names;
    for (auto& [index, name] : interfaces())
        names.push_back(std::move(name));
    return names;
}

bool SystemInterfaceTable::readEntry(const std::string& keyName, AdapterEntry& entry) {
    const unsigned index = if_nametoindex(keyName.c_str());
    if (index == 0)
        return false;
    entry.serviceName = keyName;
    // Sysfs tells the vendor only when it shows this very interface (same index).
    std::string vendor;
    const std::string sys = "/sys/class/net/" + keyName;
    if (readLine(sys + "/ifindex") == std::to_string(index))
        vendor = vendorName(readLine(sys + "/device/vendor"));
    entry.description = interfaceDescription(keyName, vendor, driverName(keyName));
    return true;
}
