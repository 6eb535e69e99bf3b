/*
 * Turns the entries of an interface table into adapter records and keeps those that answer the
 * driver and have the wanted medium. Discovery walks the table's names and builds one record per
 * name. The constructor reads the entry, opens the device briefly and queries it, and only a full
 * set of answers makes the record valid. A replay file takes the same path through a one-entry
 * table and its own driver, so live and replayed adapters end up in one list.
 */
#include "capture/adapter_info.h"

#include "capture/live_driver.h"
#include "capture/replay_driver.h"
#include "capture/system_interfaces.h"

#include <algorithm>
#include <cstring>

namespace {
const char* const kUnknown = "Unknown";
const char* const kHiddenAdapter = "ZI1 Adapter";

/// The replay file as a table of one entry.
class ReplayTable : public AdapterRegistry {
  public:
    explicit ReplayTable(std::string path) : m_path(std::move(path)) {}
    bool openRoot() override { return !m_path.empty(); }
    std::vector<std::string> keyNames() override { return {"replay"}; }
    // The key is ignored because there is one entry. The path serves as service name, which the
    // record copies to its device name, so the driver is asked to open the file itself.
    bool readEntry(const std::string&, AdapterEntry& entry) override {
        entry.serviceName = m_path;
        entry.description = "Replay of " + m_path;
        return true;
    }

  private:
    std::string m_path;
};
} // namespace

TAdapterInfo::TAdapterInfo(const std::string& keyName, AdapterRegistry& registry,
                           std::shared_ptr<CaptureDriver> driver, DriverError* error)
    : m_driver(std::move(driver)) {
    // Names over eight bytes are cut and shorter ones stay zero-padded: "enp0s31f6" is kept as
    // "enp0s31f", so names that differ only later share a key.
    std::memcpy(m_classKey.data(), keyName.data(), std::min(keyName.size(), kClassKeySize));

    if (!registry.openRoot())
        return;
    AdapterEntry entry;
    if (registry.readEntry(keyName, entry)) {
        m_serviceName = entry.serviceName.value_or(kUnknown);
        // Linux opens an interface by its own name, so the device name is the service name.
        m_deviceName = m_serviceName;
        m_description = entry.description.value_or(kUnknown);
    }
    if (m_description.find(kHiddenAdapter) != std::string::npos)
        return; // never offered, never opened
    if (!m_driver)
        return;

    DriverError openError;
    std::unique_ptr<DriverHandle> handle = m_driver->open(m_deviceName, openError);
    if (!handle) {
        // An error already set is kept, so when one object serves a whole discovery, later
        // failures do not replace the first.
        if (error && !*error)
            *error = openError;
        return;
    }
    // Each query only when the previous call did not fail; the NDIS status is not examined.
    int32_t medium = -1;
    uint32_t speed = 0;
    bool ok = queryAdapter(*handle, ndis::kQuery, ndis::kOidMediumInUse, &medium, 4) == 0;
    if (ok) {
        m_mediaType = medium;
        ok = queryAdapter(*handle, ndis::kQuery, ndis::kOidLinkSpeed, &speed, 4) == 0;
    }
    if (ok) {
        m_linkSpeed = speed;
        // A medium without a current-address OID cannot be asked for its address.
        const uint32_t oid = ndis::currentAddressOid(m_mediaType);
        ok = oid != 0 && queryAdapter(*handle, ndis::kQuery, oid, m_address.data(), 6) == 0;
    }
    // The record counts as valid only if medium, speed and address were all obtained; an earlier
    // failure can still leave medium or speed filled in.
    m_valid = ok;
}

bool TAdapterInfo::classKey(uint8_t out[kClassKeySize]) const {
    if (!m_valid)
        return false;
    std::memcpy(out, m_classKey.data(), kClassKeySize);
    return true;
}

// On false, `out` is left untouched.
bool TAdapterInfo::address(uint8_t out[kAddressSize]) const {
    if (!m_valid)
        return false;
    std::memcpy(out, m_address.data(), kAddressSize);
    return true;
}

void discoverAdapters(int32_t wantedMedium, AdapterRegistry& registry,
                      const std::shared_ptr<CaptureDriver>& driver, TAdapterList& list,
                      DriverError* error) {
    if (!registry.openRoot())
        return;
    // The constructor calls openRoot() again for each name, so a table must allow repeated calls.
    for (const std::string& key : registry.keyNames()) {
        auto info = std::make_unique<TAdapterInfo>(key, registry, driver, error);
        if (info->valid() && info->mediaType() == wantedMedium)
            list.push_back(std::move(info));
    }
}

std::unique_ptr<TAdapterList> buildAdapterList(int32_t wantedMedium, AdapterRegistry& registry,
                                               const std::shared_ptr<CaptureDriver>& driver,
                                               DriverError* error) {
    auto list = std::make_unique<TAdapterList>();
    discoverAdapters(wantedMedium, registry, driver, *list, error);
    if (list->empty())
        return nullptr;
    return list;
}

void discoverReplayAdapter(int32_t wantedMedium, const ReplaySource& replay, TAdapterList& list) {
    if (replay.path.empty())
        return;
    ReplayTable table(replay.path);
    // No error object is passed, so a replay file that fails to open just adds nothing. The table
    // can be local because records keep the driver, not the registry.
    discoverAdapters(wantedMedium, table, std::make_shared<ReplayDriver>(replay.speed), list);
}

std::unique_ptr<TAdapterList> buildAdapterList(int32_t wantedMedium, DriverError* error,
                                               const ReplaySource& replay) {
    auto list = std::make_unique<TAdapterList>();
    SystemInterfaceTable interfaces;
    // Only a permission failure is worth telling the user about; other adapters simply fail.
    DriverError firstError;
    discoverAdapters(wantedMedium, interfaces, std::make_shared<LiveDriver>(), *list, &firstError);
    if (error && firstError.code == driver_status::kPermissionDenied)
        *error = firstError;

    // Runs after the live discovery so that the replay adapter comes last in the list.
    discoverReplayAdapter(wantedMedium, replay, *list);
    if (list->empty())
        return nullptr;
    return list;
}
