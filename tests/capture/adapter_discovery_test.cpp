// Adapter discovery from an interface table and the driver, with a table and driver of our own.

#include "capture/adapter_info.h"
#include "capture/system_interfaces.h"

#include "testing/fake_driver.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

AdapterEntry entry(std::optional<std::string> service, std::optional<std::string> description) {
    return {std::move(service), std::move(description)};
}

class DiscoveryTest : public ::testing::Test {
  protected:
    // eth0, eth1 and zi0 are the same adapter as far as the driver is concerned, so when zi0 is
    // left out of a list the reason can only be its description in the table. tr0 differs from
    // them in its medium alone.
    void SetUp() override {
        FakeAdapter ethernet;
        ethernet.speed = 100000000; // 10 Gbit/s
        driver->adapters["eth0"] = ethernet;
        driver->adapters["eth1"] = ethernet;
        FakeAdapter tokenRing;
        tokenRing.medium = 1;
        driver->adapters["tr0"] = tokenRing;
        driver->adapters["zi0"] = ethernet;
    }
    // Keeps the list's order, so comparing the result checks the order of the adapters as well as
    // which ones are there.
    std::vector<std::string> names(const TAdapterList& list) {
        std::vector<std::string> result;
        for (const auto& a : list)
            result.push_back(a->serviceName());
        return result;
    }

    std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>();
    FakeTable table;
};

TEST_F(DiscoveryTest, ListsValidAdaptersOfTheWantedMediumInTableOrder) {
    // eth1 stands before eth0, so a list sorted by name would fail the test. The key "nodesc"
    // differs from its service name "eth0", which shows that adapters are named by the service and
    // not by the table key.
    table.entries = {
        {"eth1", entry("eth1", "Second card")},
        {"tr0", entry("tr0", "Token Ring card")},
        {"nodesc", entry("eth0", std::nullopt)},
        {"noservice", entry(std::nullopt, "Card without a service")},
        {"zi0", entry("zi0", "Dial-up ZI1 Adapter (virtual)")},
    };
    // Of the five entries, tr0 falls out by its medium, noservice because it is not valid and zi0
    // by its description, which leaves eth1 and then eth0.
    auto list = buildAdapterList(0, table, driver);
    ASSERT_TRUE(list);
    EXPECT_EQ(names(*list), (std::vector<std::string>{"eth1", "eth0"}));
    EXPECT_EQ((*list)[1]->description(), "Unknown") << "a missing description";

    // No service name: service and device name "Unknown", which the driver refuses.
    TAdapterInfo unnamed("noservice", table, driver);
    EXPECT_EQ(unnamed.serviceName(), "Unknown");
    EXPECT_EQ(unnamed.deviceName(), "Unknown");
    EXPECT_FALSE(unnamed.valid());

    // "ZI1 Adapter" anywhere in the description: left out without being opened.
    for (const std::string& opened : driver->opened)
        EXPECT_NE(opened, "zi0");

    // Token Ring is discovered as valid, and offered only to whoever asks for medium 1.
    TAdapterInfo tokenRing("tr0", table, driver);
    EXPECT_TRUE(tokenRing.valid());
    EXPECT_EQ(tokenRing.mediaType(), 1);
    // The same table asked for medium 1 gives the reverse choice: the Ethernet cards drop out and
    // tr0 stays.
    auto ringList = buildAdapterList(1, table, driver);
    ASSERT_TRUE(ringList);
    EXPECT_EQ(names(*ringList), (std::vector<std::string>{"tr0"}));
}

TEST_F(DiscoveryTest, DiscoveredAdapterCarriesWhatTheDriverReports) {
    table.entries = {{"eth1", entry("eth1", "Second card")}};
    TAdapterInfo info("eth1", table, driver);
    ASSERT_TRUE(info.valid());
    EXPECT_EQ(info.mediaType(), 0);
    // The driver gives speeds in units of 100 bit/s: 100,000,000 × 100 is 10 Gbit/s.
    EXPECT_EQ(info.linkSpeed(), 100000000u);
    uint8_t address[6];
    ASSERT_TRUE(info.address(address));
    // SetUp leaves the address alone, so a default FakeAdapter still holds the one to expect.
    EXPECT_EQ(std::memcmp(address, FakeAdapter{}.address.data(), 6), 0);
    uint8_t key[8];
    ASSERT_TRUE(info.classKey(key));
    // The key is the service name padded with zeros to eight bytes. Comparing all eight also
    // catches a tail left unset in key.
    const uint8_t expected[8] = {'e', 't', 'h', '1', 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(key, expected, 8), 0);

    TAdapterInfo copy = info;
    EXPECT_EQ(copy.description(), "Second card");
    // Compares the pointers: a copy shares the driver object and does not get one of its own.
    EXPECT_EQ(copy.driver(), driver);

    TAdapterInfo cleared;
    EXPECT_FALSE(cleared.valid());
    // -1 keeps an empty info apart from a real adapter of medium 0.
    EXPECT_EQ(cleared.mediaType(), -1);
    EXPECT_EQ(cleared.linkSpeed(), 0u);
    EXPECT_FALSE(cleared.address(address));
    EXPECT_TRUE(cleared.description().empty());
}

TEST_F(DiscoveryTest, NoTableOrNoInterfacesGiveNoList) {
    // The fixture is built anew for each test, so the table has a root here but no entries yet.
    EXPECT_FALSE(buildAdapterList(0, table, driver)) << "no interfaces";
    table.entries = {{"eth1", entry("eth1", "Second card")}};
    table.rootExists = false;
    EXPECT_FALSE(buildAdapterList(0, table, driver)) << "no table";
    // Neither failure above got as far as opening a device.
    EXPECT_TRUE(driver->opened.empty());

    table.rootExists = true;
    // The entry stays listed under an existing root; just reading it fails.
    table.unreadable.insert("eth1");
    TAdapterInfo unreadable("eth1", table, driver);
    EXPECT_FALSE(unreadable.valid()) << "an entry that cannot be read has no device to open";
}

TEST_F(DiscoveryTest, PermissionFailureIsReportedToTheCaller) {
    table.entries = {{"eth0", entry("eth0", "First card")}, {"eth1", entry("eth1", "Second")}};
    // Both adapters are refused, so there is none left to make a list of. The error then tells the
    // caller that rights are missing, where an empty table would also give no list.
    driver->deniedNames = {"eth0", "eth1"};
    DriverError error;
    EXPECT_FALSE(buildAdapterList(0, table, driver, &error));
    EXPECT_EQ(error.code, driver_status::kPermissionDenied);
    EXPECT_NE(error.message.find("CAP_NET_RAW"), std::string::npos);
}

TEST(InterfaceDescription, NamesTheInterfaceAndWhatIsKnownOfIt) {
    EXPECT_EQ(interfaceDescription("eth0", "Intel", "e1000e"), "eth0 (Intel e1000e)");
    // An empty second argument leaves no stray blank inside the parentheses, and when both are
    // empty the parentheses go as well.
    EXPECT_EQ(interfaceDescription("veth3", "", "veth"), "veth3 (veth)");
    EXPECT_EQ(interfaceDescription("tun0", "", ""), "tun0");
}

} // namespace
