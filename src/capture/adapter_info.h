#pragma once
// Adapter discovery: the machine's network interfaces as TAdapterInfo records, each asked for its
// medium, link speed and current address through the capture driver, and the adapter list.

#include "capture/capture_driver.h"
#include "capture/replay_driver.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// What the interface table says about one entry; a missing value is std::nullopt.
struct AdapterEntry {
    std::optional<std::string> serviceName;
    std::optional<std::string> description;
};

/// The table adapters are discovered from (the interfaces of the machine, a replay file, or a
/// test's own table), in a stable enumeration order.
class AdapterRegistry {
  public:
    virtual ~AdapterRegistry() = default;
    /// False when the table itself cannot be read.
    virtual bool openRoot() = 0;
    /// Entry names (at most 15 characters) in enumeration order.
    virtual std::vector<std::string> keyNames() = 0;
    /// False when the entry cannot be opened.
    virtual bool readEntry(const std::string& keyName, AdapterEntry& entry) = 0;
};

/// One network adapter: its identity in the table, its description, and what the adapter itself
/// reports through the driver. The driver that discovered it is the one that captures from it.
class TAdapterInfo {
  public:
    static constexpr size_t kClassKeySize = 8;
    static constexpr size_t kAddressSize = 6;

    /// A cleared record.
    TAdapterInfo() = default;
    /// Discovered from the table entry `keyName` and the driver. `error` (optional) receives the
    /// driver's error when the adapter could not be opened.
    TAdapterInfo(const std::string& keyName, AdapterRegistry& registry,
                 std::shared_ptr<CaptureDriver> driver, DriverError* error = nullptr);

    bool valid() const { return m_valid; }
    /// False when not valid.
    bool classKey(uint8_t out[kClassKeySize]) const;
    /// False when not valid.
    bool address(uint8_t out[kAddressSize]) const;
    /// The current address as stored (zero until discovered).
    const uint8_t* addressBytes() const { return m_address.data(); }
    const std::string& serviceName() const { return m_serviceName; }
    /// What the driver opens: the interface name (or the replayed file).
    const std::string& deviceName() const { return m_deviceName; }
    const std::string& description() const { return m_description; }
    int32_t mediaType() const { return m_mediaType; }
    /// In units of 100 bit/s, 0 when unknown.
    uint32_t linkSpeed() const { return m_linkSpeed; }
    const std::shared_ptr<CaptureDriver>& driver() const { return m_driver; }

  private:
    bool m_valid = false;
    std::array<uint8_t, kClassKeySize> m_classKey{};
    std::string m_serviceName;
    std::string m_deviceName;
    std::string m_description;
    int32_t m_mediaType = -1;
    uint32_t m_linkSpeed = 0;
    std::array<uint8_t, kAddressSize> m_address{};
    std::shared_ptr<CaptureDriver> m_driver;
};

/// The adapter list: owns its adapters, in table enumeration order.
using TAdapterList = std::vector<std::unique_ptr<TAdapterInfo>>;

/// Appends the valid adapters of `wantedMedium` found in the table to `list`. The first
/// permission failure of the driver, if any, goes to `error`.
void discoverAdapters(int32_t wantedMedium, AdapterRegistry& registry,
                      const std::shared_ptr<CaptureDriver>& driver, TAdapterList& list,
                      DriverError* error = nullptr);
/// The adapters of one table, or nullptr when none qualifies.
std::unique_ptr<TAdapterList> buildAdapterList(int32_t wantedMedium, AdapterRegistry& registry,
                                               const std::shared_ptr<CaptureDriver>& driver,
                                               DriverError* error = nullptr);
/// Appends the replay adapter of `replay` when it names a file and that file qualifies.
void discoverReplayAdapter(int32_t wantedMedium, const ReplaySource& replay, TAdapterList& list);
/// The machine's interfaces through the live driver, then the replay adapter when `replay` names
/// a file (by default the one TRACELET_REPLAY names); nullptr when none qualifies. `error`
/// receives a permission failure so the caller can say which capability is missing.
std::unique_ptr<TAdapterList>
buildAdapterList(int32_t wantedMedium, DriverError* error = nullptr,
                 const ReplaySource& replay = replaySourceFromEnvironment());
