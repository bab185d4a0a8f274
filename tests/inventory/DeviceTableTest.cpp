#include "inventory/DeviceTable.h"
#include "inventory/DeviceText.h"
#include "inventory/Ingest.h"
#include "support/Replies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using inventory::DeviceRecord;
using inventory::DeviceTable;
using inventory::SearchMode;
using inventory::SearchTargets;
using inventory::SortKey;
using inventory::TableOutcome;
using Change = inventory::TableOutcome::Change;
using platform::MakeIpv4;
using testsupport::MakeReply;
using testsupport::ReplyFields;

ReplyFields Device(int n, int ipLast = -1) {
    ReplyFields fields;
    fields.device = MakeIpv4(10, 0, 0, static_cast<std::uint8_t>(ipLast < 0 ? n : ipLast));
    fields.source = fields.device;
    fields.mac = {
        0x00, 0x90, 0xE8, 0x00, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    fields.hostName = "host" + std::to_string(n);
    return fields;
}

DeviceRecord Record(const ReplyFields& fields) {
    return testsupport::MakeRecord(fields);
}

protocol::SearchReply Decoded(const ReplyFields& fields) {
    return protocol::DecodeSearchReply(MakeReply(fields).span());
}

// ---- record from a reply --------------------------------------------------------------------

TEST(RecordFromReply, TakesTheChosenAddressAndTheFixedInitialValues) {
    ReplyFields fields;
    fields.dhcp = 1;
    fields.portOption = 1;
    fields.category = 3;
    fields.reserved89 = 0x5A;
    const auto source = MakeIpv4(10, 0, 0, 99);
    const auto record = inventory::RecordFromReply(Decoded(fields), source, false);
    ASSERT_TRUE(record);
    EXPECT_EQ(inventory::FieldText(record->modelName), "NX-5110");
    EXPECT_EQ(record->ipAddress, source);
    EXPECT_EQ(record->macAddress, fields.mac);
    EXPECT_EQ(record->gateway, fields.gateway);
    EXPECT_EQ(record->netmask, fields.netmask);
    EXPECT_EQ(inventory::FieldText(record->hostName), "server");
    EXPECT_EQ(inventory::FieldText(record->apInfo), "AP V1.0");
    EXPECT_EQ(record->kernelMajor, 2);
    EXPECT_EQ(record->kernelMinor, 3);
    EXPECT_EQ(record->dhcp, 1);
    EXPECT_EQ(record->portOption, 1u);
    EXPECT_EQ(record->modelCategory, 3);
    EXPECT_EQ(record->reserved89, 0x5A);
    EXPECT_EQ(record->addressCount, 0);
    EXPECT_EQ(inventory::FieldText(record->portStatus), "");
    EXPECT_EQ(inventory::FieldText(record->userName), "admin");
    EXPECT_EQ(inventory::FieldText(record->password), "");
    EXPECT_EQ(record->loggedIn, 0);
    EXPECT_EQ(record->locateSince, inventory::kNotLocating);
    EXPECT_EQ(record->missedSearches, 0u);
    EXPECT_EQ(record->manual, 0u);
    EXPECT_EQ(record->dupIp, 0);
    EXPECT_EQ(record->dupMac, 0);
}

TEST(RecordFromReply, TerminalServerRule) {
    struct Case {
        const char* ap;
        bool terminalOnly;
        bool kept;
        const char* portStatus;
    };
    const std::vector<Case> cases = {
        {"AP V1.0", false, true, ""},
        {"AP V1.0", true, false, ""},
        {"TerminalSrv V2", true, true, "SACBU"},
        {"Ver 3 TerminalSrv build 7", true, true, "SACBU"},
        {"terminalsrv", true, false, ""}, // the mark is case-sensitive
        {"TerminalSrv", false, true, "SACBU"},
    };
    for (const auto& c : cases) {
        ReplyFields fields;
        fields.apInfo = c.ap;
        fields.portStatus = "SACBU";
        const auto record =
            inventory::RecordFromReply(Decoded(fields), fields.device, c.terminalOnly);
        ASSERT_EQ(record.has_value(), c.kept) << c.ap;
        if (record) {
            EXPECT_EQ(inventory::FieldText(record->portStatus), c.portStatus) << c.ap;
        }
    }
}

TEST(RecordFromReply, DisplayTexts) {
    struct Case {
        const char* model;
        std::uint32_t count;
        std::uint8_t major;
        std::uint8_t minor;
        platform::Mac mac;
        const char* address;
        const char* kernel;
        const char* macText;
    };
    const std::vector<Case> cases = {
        {"HX31S-ZETA",
         7,
         2,
         3,
         {0x00, 0x90, 0xe8, 0xab, 0xcd, 0xef},
         "10.0.0.10 (10.0.1.10,10.0.2.10)",
         "V2.3",
         "00:90:E8:AB:CD:EF"},
        {"HX31S-ZETA",
         2,
         0,
         0,
         {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f},
         "10.0.0.10 (10.0.1.10)",
         "",
         "0A:0B:0C:0D:0E:0F"},
        {"HX31S-ZETA",
         1,
         0,
         9,
         {0xff, 0xff, 0xff, 0xff, 0xff, 0xfe},
         "10.0.0.10",
         "V0.9",
         "FF:FF:FF:FF:FF:FE"},
        {"HX31S", 3, 10, 0, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, "10.0.0.10", "V10.0", ""},
    };
    for (const auto& c : cases) {
        ReplyFields fields;
        fields.model = c.model;
        fields.addressCount = c.count;
        fields.extra1 = MakeIpv4(10, 0, 1, 10);
        fields.extra2 = MakeIpv4(10, 0, 2, 10);
        fields.kernelMajor = c.major;
        fields.kernelMinor = c.minor;
        fields.mac = c.mac;
        const DeviceRecord record = Record(fields);
        EXPECT_EQ(inventory::AddressText(record), c.address) << c.model << " " << c.count;
        EXPECT_EQ(inventory::KernelText(record), c.kernel);
        EXPECT_EQ(inventory::MacText(record), c.macText);
    }
}

// ---- ingest ----------------------------------------------------------------------------------

std::vector<std::uint8_t> Datagram(const protocol::ManagementFrame& frame, std::size_t length) {
    std::vector<std::uint8_t> bytes(frame.bytes().begin(), frame.bytes().end());
    bytes.resize(length, 0);
    return bytes;
}

TEST(Ingest, EveryDatagramKind) {
    ReplyFields device;
    device.senderBytes = MakeIpv4(1, 2, 3, 4); // the device's own bytes 8..11: never read
    auto ack = protocol::ManagementFrame::Command(protocol::Op::ResetAck);
    ack.PutIpv4(protocol::offset::kDeviceAddress, MakeIpv4(10, 0, 0, 42));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> datagram;
        bool terminalOnly;
        protocol::FrameKind kind;
        Change change;
        platform::Ipv4 resetAck;
    };
    const std::vector<Case> cases = {
        {"reply", Datagram(MakeReply(device), 300), false, protocol::FrameKind::SearchReply,
         Change::Inserted, 0},
        {"longer reply", Datagram(MakeReply(device), 400), false, protocol::FrameKind::SearchReply,
         Change::Inserted, 0},
        {"short reply", Datagram(MakeReply(device), 299), false, protocol::FrameKind::Ignored,
         Change::Dropped, 0},
        {"terminal servers only", Datagram(MakeReply(device), 300), true,
         protocol::FrameKind::SearchReply, Change::Dropped, 0},
        {"reset acknowledgement", Datagram(ack, 300), false, protocol::FrameKind::ResetAck,
         Change::Dropped, MakeIpv4(10, 0, 0, 42)},
        {"search request", Datagram(protocol::BuildSearchRequest(0), 300), false,
         protocol::FrameKind::Ignored, Change::Dropped, 0},
    };
    for (const auto& c : cases) {
        DeviceTable table;
        const auto result =
            inventory::Ingest(table, c.datagram, MakeIpv4(10, 0, 0, 77), {}, c.terminalOnly);
        EXPECT_EQ(result.kind, c.kind) << c.name;
        EXPECT_EQ(result.outcome.change, c.change) << c.name;
        EXPECT_EQ(result.resetAckDevice, c.resetAck) << c.name;
        EXPECT_EQ(table.count(), c.change == Change::Inserted ? 1 : 0) << c.name;
    }
}

TEST(Ingest, AReceivedReplyMakesARecordNotManual) {
    DeviceTable table;
    DeviceRecord manual = Record(Device(1));
    manual.manual = 1;
    ASSERT_EQ(table.AddOrRefresh(manual).change, Change::Inserted);
    ReplyFields same = Device(1);
    EXPECT_EQ(inventory::Ingest(table, MakeReply(same).span(), same.source, {}, false).outcome,
              (TableOutcome{Change::Unchanged, 0}));
    EXPECT_EQ(table.at(0).manual, 1u) << "an identical reply changes nothing";
    same.apInfo = "AP V2";
    EXPECT_EQ(inventory::Ingest(table, MakeReply(same).span(), same.source, {}, false).outcome,
              (TableOutcome{Change::Refreshed, 0}));
    EXPECT_EQ(table.at(0).manual, 0u);
}

// ---- acceptance filter ---------------------------------------------------------------------

struct FilterCase {
    const char* name;
    SearchMode mode;
    SearchTargets targets;
    platform::Ipv4 device;
    platform::Ipv4 source;
    platform::Mac mac;
    bool pass;
    bool useSource;
};

TEST(AcceptanceFilter, ByModeAndTargets) {
    const platform::Mac mac5{0x02, 0, 0, 0, 0, 0x05};
    SearchTargets byList;
    byList.ipList = {MakeIpv4(10, 0, 0, 5), MakeIpv4(10, 0, 0, 9)};
    SearchTargets byRange;
    byRange.ipRanges = {{MakeIpv4(10, 0, 1, 20), MakeIpv4(10, 0, 1, 10)}}; // reversed ends
    SearchTargets macRange;
    macRange.macRangeOn = true;
    macRange.macFrom = {0x02, 0, 0, 0, 0, 0x10};
    macRange.macTo = {0x02, 0, 0, 0, 0, 0x01};
    SearchTargets macList;
    macList.macList = {{0x02, 0, 0, 0, 0, 0x07}, mac5};
    SearchTargets macListOther;
    macListOther.macList = {{0x02, 0, 0, 0, 0, 0x07}};

    const auto a5 = MakeIpv4(10, 0, 0, 5);
    const auto far = MakeIpv4(192, 168, 1, 5);
    const std::vector<FilterCase> cases = {
        {"broadcast takes all", SearchMode::Broadcast, {}, far, far, mac5, true, false},
        {"listed device address", SearchMode::ByIp, byList, a5, a5, mac5, true, false},
        {"listed source address", SearchMode::ByIp, byList, far, a5, mac5, true, true},
        {"unlisted", SearchMode::ByIp, byList, far, far, mac5, false, false},
        {"range low end", SearchMode::ByIp, byRange, MakeIpv4(10, 0, 1, 10), far, mac5, true,
         false},
        {"range high end", SearchMode::ByIp, byRange, MakeIpv4(10, 0, 1, 20), far, mac5, true,
         false},
        {"past the range", SearchMode::ByIp, byRange, MakeIpv4(10, 0, 1, 21), far, mac5, false,
         false},
        {"source in range does not count", SearchMode::ByIp, byRange, far, MakeIpv4(10, 0, 1, 15),
         mac5, false, false},
        {"MAC in reversed range", SearchMode::ByMac, macRange, far, far, mac5, true, false},
        {"MAC past the range",
         SearchMode::ByMac,
         macRange,
         far,
         far,
         {0x02, 0, 0, 0, 0, 0x11},
         false,
         false},
        {"MAC range compares high bytes first",
         SearchMode::ByMac,
         macRange,
         far,
         far,
         {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x05},
         false,
         false},
        {"MAC in list", SearchMode::ByMac, macList, far, far, mac5, true, false},
        {"MAC not in list", SearchMode::ByMac, macListOther, far, far, mac5, false, false},
    };
    for (const auto& c : cases) {
        ReplyFields fields;
        fields.device = c.device;
        fields.source = c.source;
        fields.mac = c.mac;
        const auto verdict =
            inventory::ApplyAcceptanceFilter(Decoded(fields), c.source, c.mode, c.targets);
        EXPECT_EQ(verdict.pass, c.pass) << c.name;
        EXPECT_EQ(verdict.useSourceAddress, c.useSource) << c.name;
    }
}

TEST(DeviceTable, SearchByIpRecordTakesTheListedSourceAddress) {
    DeviceTable table;
    table.Clear(SearchMode::ByIp);
    SearchTargets targets;
    targets.ipList = {MakeIpv4(10, 0, 0, 5)};
    ReplyFields fields;
    fields.device = MakeIpv4(192, 168, 1, 5);
    fields.source = MakeIpv4(10, 0, 0, 5);
    EXPECT_EQ(table.AcceptReply(Decoded(fields), fields.source, targets, false).change,
              Change::Inserted);
    ASSERT_EQ(table.count(), 1);
    EXPECT_EQ(table.at(0).ipAddress, MakeIpv4(10, 0, 0, 5));

    fields.source = MakeIpv4(10, 0, 0, 6);
    EXPECT_EQ(table.AcceptReply(Decoded(fields), fields.source, targets, false).change,
              Change::Dropped)
        << "filtered out";
    EXPECT_EQ(table.count(), 1);
}

// ---- add, refresh, duplicates --------------------------------------------------------------

TEST(DeviceTable, IdenticalReplyOnlyResetsMissedSearches) {
    DeviceTable table;
    ASSERT_EQ(table.AddOrRefresh(Record(Device(1))), (TableOutcome{Change::Inserted, 0}));
    table.at(0).missedSearches = 2;
    auto again = Device(1);
    again.gateway = MakeIpv4(10, 0, 0, 254); // not refreshed from a reply
    again.hostName = "renamed";
    EXPECT_EQ(table.AddOrRefresh(Record(again)), (TableOutcome{Change::Unchanged, 0}));
    EXPECT_EQ(table.count(), 1);
    EXPECT_EQ(table.at(0).missedSearches, 0u);
    EXPECT_EQ(table.at(0).gateway, MakeIpv4(10, 0, 0, 1));
    EXPECT_EQ(inventory::FieldText(table.at(0).hostName), "host1");
}

TEST(DeviceTable, ChangedApTextRefreshesInPlaceUnderIpOrder) {
    DeviceTable table;
    for (int n : {3, 1, 2}) {
        table.AddOrRefresh(Record(Device(n)));
    }
    auto changed = Device(2);
    changed.apInfo = "AP V1.1";
    changed.kernelMajor = 9;
    EXPECT_EQ(table.AddOrRefresh(Record(changed)), (TableOutcome{Change::Refreshed, 1}));
    EXPECT_EQ(table.count(), 3);
    EXPECT_EQ(inventory::FieldText(table.at(1).apInfo), "AP V1.1");
    EXPECT_EQ(table.at(1).kernelMajor, 9);
}

TEST(DeviceTable, ChangedApTextUnderApOrderMakesASecondMarkedRecord) {
    DeviceTable table;
    ASSERT_TRUE(table.Resort(SortKey::ApInfo) || table.sortKey() == SortKey::ApInfo);
    auto first = Device(1);
    first.apInfo = "AP V1.0";
    table.AddOrRefresh(Record(first));
    for (int n = 2; n <= 4; ++n) {
        auto other = Device(n);
        other.apInfo = "AP V1." + std::to_string(n + 3);
        table.AddOrRefresh(Record(other));
    }
    // Now sorts after every other device: the halving probe never meets the old record.
    auto changed = first;
    changed.apInfo = "AP V2.0";
    const TableOutcome outcome = table.AddOrRefresh(Record(changed));
    EXPECT_EQ(outcome.change, Change::Inserted);
    EXPECT_EQ(outcome.slot, 4);
    EXPECT_EQ(outcome.otherIpSlot, 0);
    EXPECT_EQ(outcome.otherMacSlot, 0);
    ASSERT_EQ(table.count(), 5);
    int marked = 0;
    for (int i = 0; i < table.count(); ++i) {
        marked += table.at(i).dupIp && table.at(i).dupMac;
    }
    EXPECT_EQ(marked, 2);
}

TEST(DeviceTable, InsertKeepsOrderAndNamesTheNewSlot) {
    DeviceTable table;
    std::vector<int> order(40);
    std::iota(order.begin(), order.end(), 1);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (int n : order) {
        const TableOutcome outcome = table.AddOrRefresh(Record(Device(n)));
        ASSERT_EQ(outcome.change, Change::Inserted);
        EXPECT_EQ(table.at(outcome.slot).ipAddress,
                  MakeIpv4(10, 0, 0, static_cast<std::uint8_t>(n)));
    }
    for (int i = 0; i < table.count(); ++i) {
        EXPECT_EQ(table.at(i).ipAddress, MakeIpv4(10, 0, 0, static_cast<std::uint8_t>(i + 1)));
    }
}

TEST(DeviceTable, TwoDevicesSharingAnAddressAreMarkedUntilOneExpires) {
    DeviceTable table;
    table.AddOrRefresh(Record(Device(1, 50)));
    EXPECT_EQ(table.AddOrRefresh(Record(Device(9))).otherIpSlot, -1);
    const TableOutcome second = table.AddOrRefresh(Record(Device(2, 50)));
    const int added = second.slot;
    EXPECT_TRUE(table.at(added).dupIp);
    ASSERT_GE(second.otherIpSlot, 0);
    EXPECT_NE(second.otherIpSlot, added);
    EXPECT_TRUE(table.at(second.otherIpSlot).dupIp);
    EXPECT_EQ(second.otherMacSlot, -1);

    // Device 2 goes silent: three periodic searches later it is removed and the other loses
    // its mark.
    for (int search = 0; search < 3; ++search) {
        table.CollectExpired();
        if (search < 2) {
            EXPECT_FALSE(table.HasExpired());
            table.AddOrRefresh(Record(Device(1, 50)));
            table.AddOrRefresh(Record(Device(9)));
        }
    }
    ASSERT_TRUE(table.HasExpired());
    const auto removal = table.RemoveNextExpired();
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->slot, added);
    EXPECT_EQ(table.count(), 2);
    const auto survivor = table.FindByAddress(MakeIpv4(10, 0, 0, 50));
    ASSERT_TRUE(survivor);
    EXPECT_EQ(survivor->dupIp, 0);
    ASSERT_GE(removal->otherIpSlot, 0);
    EXPECT_EQ(table.at(removal->otherIpSlot).ipAddress, MakeIpv4(10, 0, 0, 50));
    EXPECT_EQ(removal->otherMacSlot, -1);
    EXPECT_FALSE(table.RemoveNextExpired());
}

TEST(DeviceTable, ThreeSharingAnAddressStayMarkedWhenOneGoes) {
    DeviceTable table;
    for (int n : {1, 2, 3}) {
        table.AddOrRefresh(Record(Device(n, 50)));
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(table.at(i).dupIp);
    }
    table.at(2).missedSearches = 3; // as after a reboot command
    table.CollectExpired();
    EXPECT_EQ(table.RemoveNextExpired(), (inventory::Removal{2, -1, -1}));
    EXPECT_TRUE(table.at(0).dupIp);
    EXPECT_TRUE(table.at(1).dupIp);
}

TEST(DeviceTable, DuplicateMacIsMarkedOnBoth) {
    DeviceTable table;
    table.AddOrRefresh(Record(Device(1)));
    auto twin = Device(1, 77);
    EXPECT_EQ(table.AddOrRefresh(Record(twin)), (TableOutcome{Change::Inserted, 1, -1, 0}));
    EXPECT_TRUE(table.at(0).dupMac);
    EXPECT_TRUE(table.at(1).dupMac);
    EXPECT_FALSE(table.at(0).dupIp);
}

TEST(DeviceTable, HoldsAtMost512Records) {
    DeviceTable table;
    for (int n = 0; n < 512; ++n) {
        ReplyFields fields = Device(n);
        fields.device =
            MakeIpv4(10, 1, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n));
        ASSERT_EQ(table.AddOrRefresh(Record(fields)).change, Change::Inserted);
    }
    ReplyFields extra = Device(600);
    extra.device = MakeIpv4(10, 0, 0, 1); // would sort first
    EXPECT_EQ(table.AddOrRefresh(Record(extra)), (TableOutcome{Change::Full}));
    EXPECT_EQ(table.count(), 512);
    EXPECT_FALSE(table.FindByAddress(extra.device));

    // Refreshes of known devices go on.
    ReplyFields known = Device(5);
    known.device = MakeIpv4(10, 1, 0, 5);
    known.apInfo = "AP V9";
    EXPECT_EQ(table.AddOrRefresh(Record(known)), (TableOutcome{Change::Refreshed, 5}));
}

TEST(DeviceTable, ExpiryCountsPeriodicSearchesAndSparesManualRecords) {
    DeviceTable table;
    table.AddOrRefresh(Record(Device(1)));
    table.AddOrRefresh(Record(Device(2)));
    table.at(1).manual = 1;
    for (int search = 1; search <= 2; ++search) {
        table.CollectExpired();
        EXPECT_FALSE(table.HasExpired()) << "search " << search;
    }
    table.CollectExpired();
    EXPECT_EQ(table.RemoveNextExpired(), (inventory::Removal{0, -1, -1}));
    EXPECT_EQ(table.count(), 1);
    for (int search = 0; search < 10; ++search) {
        table.CollectExpired();
        EXPECT_FALSE(table.HasExpired());
    }
    EXPECT_EQ(table.at(0).manual, 1u);
}

TEST(DeviceTable, RemovalTakesTheHighestSlotFirst) {
    DeviceTable table;
    for (int n = 1; n <= 5; ++n) {
        table.AddOrRefresh(Record(Device(n)));
    }
    table.at(1).missedSearches = 3;
    table.at(3).missedSearches = 3;
    table.CollectExpired();
    EXPECT_EQ(table.RemoveNextExpired()->slot, 3);
    EXPECT_EQ(table.RemoveNextExpired()->slot, 1);
    EXPECT_FALSE(table.RemoveNextExpired());
    std::vector<int> left;
    for (int i = 0; i < table.count(); ++i) {
        left.push_back(platform::Octets(table.at(i).ipAddress)[3]);
    }
    EXPECT_EQ(left, (std::vector<int>{1, 3, 5}));
}

// ---- rescan ----------------------------------------------------------------------------------

TEST(DeviceTable, RescanMergeGivesLoginAndLocateBackToMatchingRecords) {
    DeviceTable table;
    for (int n = 1; n <= 4; ++n) {
        table.AddOrRefresh(Record(Device(n)));
    }
    auto& logged = table.at(0);
    logged.loggedIn = 1;
    inventory::SetFieldText(logged.userName, "root");
    inventory::SetFieldText(logged.password, "pw");
    logged.modelCategory = 4;
    table.at(1).locateSince = 12345;
    table.at(2).loggedIn = 1; // this one comes back with another AP text: no match

    table.SetAsideForRescan();
    EXPECT_EQ(table.SetAsideCount(), 3);
    table.ClearRecords();
    EXPECT_TRUE(table.HasSetAside());

    for (int n = 1; n <= 4; ++n) {
        auto fields = Device(n);
        if (n == 3) {
            fields.apInfo = "AP V7";
        }
        table.AddOrRefresh(Record(fields));
    }
    table.MergeSetAside();
    EXPECT_FALSE(table.HasSetAside());
    EXPECT_EQ(table.at(0).loggedIn, 1);
    EXPECT_EQ(inventory::FieldText(table.at(0).userName), "root");
    EXPECT_EQ(inventory::FieldText(table.at(0).password), "pw");
    EXPECT_EQ(table.at(0).modelCategory, 4);
    EXPECT_EQ(table.at(1).locateSince, 12345u);
    EXPECT_EQ(table.at(1).loggedIn, 0);
    EXPECT_EQ(table.at(2).loggedIn, 0);
    EXPECT_EQ(table.at(3).loggedIn, 0);
    EXPECT_FALSE(table.at(3).Locating());
}

// ---- order -----------------------------------------------------------------------------------

std::vector<ReplyFields> MixedFleet(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<ReplyFields> fleet;
    const char* models[] = {"NX-5110", "NX-5410", "HX31S-ZETA", "QS-8402", "AW-1000"};
    for (int i = 0; i < n; ++i) {
        ReplyFields fields = Device(i);
        fields.device = MakeIpv4(10, 2, static_cast<std::uint8_t>(random() % 4),
                                 static_cast<std::uint8_t>(random() % 250));
        fields.model = models[random() % 5];
        fields.hostName = "h" + std::to_string(random() % 30);
        fields.kernelMajor = static_cast<std::uint8_t>(random() % 3);
        fields.kernelMinor = static_cast<std::uint8_t>(random() % 10);
        fields.apInfo = random() % 2 ? "TerminalSrv V" + std::to_string(random() % 5) : "AP";
        fields.portStatus = std::string(1 + random() % 4, "SACBU"[random() % 5]);
        fleet.push_back(fields);
    }
    return fleet;
}

TEST(DeviceTable, ResortOrdersByEveryKeyAndProbesStillFindRecords) {
    const auto fleet = MixedFleet(300, 11);
    DeviceTable table;
    for (const auto& fields : fleet) {
        table.AddOrRefresh(Record(fields));
    }
    const int n = table.count();
    for (SortKey key : {SortKey::HostName, SortKey::Model, SortKey::Mac, SortKey::Status,
                        SortKey::Kernel, SortKey::ApInfo, SortKey::Ipv4}) {
        EXPECT_TRUE(table.Resort(key));
        EXPECT_FALSE(table.Resort(key)) << "the same key again does nothing";
        ASSERT_EQ(table.count(), n);
        for (int i = 1; i < n; ++i) {
            ASSERT_LE(inventory::CompareBy(key, table.at(i - 1), table.at(i)), 0)
                << "key " << static_cast<int>(key) << " slot " << i;
        }
        for (const auto& fields : fleet) {
            ASSERT_EQ(table.AddOrRefresh(Record(fields)).change, Change::Unchanged);
        }
        EXPECT_EQ(table.count(), n);
    }
}

struct OrderCase {
    SortKey key;
    std::vector<int> expected; // device numbers in slot order
};

TEST(DeviceTable, SortKeysTieBreakOnAddressThenMac) {
    // Devices 1..4 with chosen fields; 3 and 4 share host name, model and kernel.
    std::vector<ReplyFields> specs;
    for (int n = 1; n <= 4; ++n) {
        specs.push_back(Device(n, 60 - n));
    }
    specs[0].hostName = "b";
    specs[1].hostName = "a";
    specs[2].hostName = "c";
    specs[3].hostName = "c";
    specs[0].kernelMajor = 3;
    specs[1].kernelMajor = 1;
    specs[1].kernelMinor = 9;
    specs[2].kernelMajor = 2;
    specs[3].kernelMajor = 2;
    specs[0].mac[5] = 0x40; // MAC order: 2 3 4 1
    const std::vector<OrderCase> cases = {
        {SortKey::HostName, {2, 1, 4, 3}},
        {SortKey::Kernel, {2, 4, 3, 1}},
        {SortKey::Ipv4, {4, 3, 2, 1}},
        {SortKey::Mac, {2, 3, 4, 1}},
    };
    for (const auto& c : cases) {
        DeviceTable table;
        table.Resort(c.key);
        for (const auto& fields : specs) {
            table.AddOrRefresh(Record(fields));
        }
        std::vector<int> got;
        for (int i = 0; i < table.count(); ++i) {
            got.push_back(60 - platform::Octets(table.at(i).ipAddress)[3]);
        }
        EXPECT_EQ(got, c.expected) << "key " << static_cast<int>(c.key);
    }
}

TEST(DeviceTable, ItemAtMapsPositionsThroughTheDirection) {
    DeviceTable table;
    for (int n = 1; n <= 3; ++n) {
        table.AddOrRefresh(Record(Device(n)));
    }
    EXPECT_EQ(table.ItemAt(0, true)->ipAddress, MakeIpv4(10, 0, 0, 1));
    EXPECT_EQ(table.ItemAt(0, false)->ipAddress, MakeIpv4(10, 0, 0, 3));
    EXPECT_EQ(table.ItemAt(2, false)->ipAddress, MakeIpv4(10, 0, 0, 1));
    EXPECT_EQ(table.ItemAt(3, true), nullptr);
    EXPECT_EQ(table.ItemAt(-1, false), nullptr);
    EXPECT_EQ(table.PositionOf(0, false), 2);
}

TEST(DeviceText, CautionMarksInTheirOrder) {
    DeviceTable table;
    auto dhcp = Device(1, 50);
    dhcp.dhcp = 1;
    table.AddOrRefresh(Record(dhcp));
    table.AddOrRefresh(Record(Device(2, 50)));
    EXPECT_EQ(inventory::CautionText(table.at(0)), "@ ! ");
    EXPECT_EQ(inventory::CautionText(table.at(1)), "! ");
    DeviceRecord all = table.at(0);
    all.dupMac = 1;
    all.loggedIn = 1;
    all.locateSince = 0;
    EXPECT_EQ(inventory::CautionText(all), "@ ! ? + < ");

    std::string cell = "@ ";
    inventory::AddMark(cell, "! ");
    inventory::AddMark(cell, "! ");
    EXPECT_EQ(cell, "@ ! ");
    inventory::RemoveMark(cell, "@ ");
    EXPECT_EQ(cell, "! ");
}

} // namespace
