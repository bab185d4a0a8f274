#include "protocol/Discovery.h"
#include "support/Replies.h"

#include <gtest/gtest.h>

namespace {

using inventory::FieldText;
using platform::MakeIpv4;
using protocol::DecodeSearchReply;
using testsupport::MakeReply;
using testsupport::ReplyFields;

TEST(SearchRequest, BytesAreExactlyTheRequestLayout) {
    const auto frame = protocol::BuildSearchRequest(MakeIpv4(10, 77, 0, 250));
    std::array<std::uint8_t, 300> expected{};
    expected[0] = 0x02;
    expected[1] = 0x01;
    expected[2] = 0x06;
    expected[4] = 0x92;
    expected[5] = 0xDA;
    expected[20] = 10;
    expected[21] = 77;
    expected[22] = 0;
    expected[23] = 250;
    EXPECT_EQ(frame.bytes(), expected);
}

TEST(SearchReply, DecodesEveryFieldWithFixedInitialValues) {
    ReplyFields fields;
    fields.dhcp = 1;
    fields.portOption = 1;
    fields.category = 3;
    fields.reserved89 = 0x5A;
    const auto record = DecodeSearchReply(MakeReply(fields), {});
    ASSERT_TRUE(record);
    EXPECT_EQ(FieldText(record->modelName), "NX-5110");
    EXPECT_EQ(record->ipAddress, fields.device);
    EXPECT_EQ(record->macAddress, fields.mac);
    EXPECT_EQ(record->gateway, fields.gateway);
    EXPECT_EQ(record->netmask, fields.netmask);
    EXPECT_EQ(FieldText(record->hostName), "server");
    EXPECT_EQ(FieldText(record->apInfo), "AP V1.0");
    EXPECT_EQ(record->kernelMajor, 2);
    EXPECT_EQ(record->kernelMinor, 3);
    EXPECT_EQ(record->dhcp, 1);
    EXPECT_EQ(record->portOption, 1u);
    EXPECT_EQ(record->modelCategory, 3);
    EXPECT_EQ(record->reserved89, 0x5A);
    EXPECT_EQ(record->addressCount, 0);
    EXPECT_EQ(FieldText(record->portStatus), "");
    EXPECT_EQ(FieldText(record->userName), "admin");
    EXPECT_EQ(FieldText(record->password), "");
    EXPECT_EQ(record->loggedIn, 0);
    EXPECT_EQ(record->locateSince, inventory::kNotLocating);
    EXPECT_EQ(record->missedSearches, 0u);
    EXPECT_EQ(record->manual, 0u);
    EXPECT_EQ(record->dupIp, 0);
    EXPECT_EQ(record->dupMac, 0);
}

TEST(SearchReply, ModelNameIsAlwaysTerminated) {
    ReplyFields fields;
    fields.model = "ABCDEFGHIJKLMNOPQRS"; // 19 bytes: only 16 travel
    const auto record = DecodeSearchReply(MakeReply(fields), {});
    EXPECT_EQ(FieldText(record->modelName), "ABCDEFGHIJKLMNOP");
}

TEST(SearchReply, SourceAddressReplacesDeviceAddressWhenTheFilterSaysSo) {
    ReplyFields fields;
    fields.device = MakeIpv4(192, 168, 1, 5);
    fields.source = MakeIpv4(10, 0, 0, 5);
    EXPECT_EQ(DecodeSearchReply(MakeReply(fields), {})->ipAddress, fields.device);
    EXPECT_EQ(DecodeSearchReply(MakeReply(fields), {true, false})->ipAddress, fields.source);
}

struct AddressCase {
    const char* model;
    std::uint32_t count;
    std::int32_t expectedCount;
    const char* text;
};

TEST(SearchReply, ExtraAddressesOnlyForTheMultiAddressModel) {
    const std::vector<AddressCase> cases = {
        {"HX31S-ZETA", 7, 3, "10.0.0.10 (10.0.1.10,10.0.2.10)"},
        {"HX31S-ZETA", 3, 3, "10.0.0.10 (10.0.1.10,10.0.2.10)"},
        {"HX31S-ZETA", 2, 2, "10.0.0.10 (10.0.1.10)"},
        {"HX31S-ZETA", 1, 1, "10.0.0.10"},
        {"HX31S-ZETA", 0, 0, "10.0.0.10"},
        {"HX31S-ZETB", 7, 0, "10.0.0.10"},
        {"HX31S", 3, 0, "10.0.0.10"},
    };
    for (const auto& c : cases) {
        ReplyFields fields;
        fields.model = c.model;
        fields.addressCount = c.count;
        fields.extra1 = MakeIpv4(10, 0, 1, 10);
        fields.extra2 = MakeIpv4(10, 0, 2, 10);
        const auto record = DecodeSearchReply(MakeReply(fields), {});
        ASSERT_TRUE(record);
        EXPECT_EQ(record->addressCount, c.expectedCount) << c.model << " " << c.count;
        EXPECT_EQ(protocol::AddressText(*record), c.text) << c.model << " " << c.count;
    }
}

TEST(SearchReply, HostNameIsCutToSixteen) {
    ReplyFields fields;
    fields.hostName = "abcdefghijklmnopqrst"; // 20 characters, no NUL before byte 110
    EXPECT_EQ(FieldText(DecodeSearchReply(MakeReply(fields), {})->hostName), "abcdefghijklmnop");
    fields.hostName = "short";
    EXPECT_EQ(FieldText(DecodeSearchReply(MakeReply(fields), {})->hostName), "short");
}

struct TerminalCase {
    const char* ap;
    bool terminalOnly;
    bool kept;
    const char* portStatus;
};

TEST(SearchReply, TerminalServerRule) {
    const std::vector<TerminalCase> cases = {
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
        // The status letters live inside the AP area, behind the text's NUL.
        const auto record = DecodeSearchReply(MakeReply(fields), {false, c.terminalOnly});
        ASSERT_EQ(record.has_value(), c.kept) << c.ap;
        if (record) {
            EXPECT_EQ(FieldText(record->portStatus), c.portStatus) << c.ap;
        }
    }
}

struct TextCase {
    std::uint8_t major;
    std::uint8_t minor;
    platform::Mac mac;
    const char* kernel;
    const char* macText;
};

TEST(SearchReply, DisplayTexts) {
    const std::vector<TextCase> cases = {
        {2, 3, {0x00, 0x90, 0xe8, 0xab, 0xcd, 0xef}, "V2.3", "00:90:E8:AB:CD:EF"},
        {0, 0, {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}, "", "0A:0B:0C:0D:0E:0F"},
        {0, 9, {0xff, 0xff, 0xff, 0xff, 0xff, 0xfe}, "V0.9", "FF:FF:FF:FF:FF:FE"},
        {10, 0, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, "V10.0", ""},
    };
    for (const auto& c : cases) {
        ReplyFields fields;
        fields.kernelMajor = c.major;
        fields.kernelMinor = c.minor;
        fields.mac = c.mac;
        const auto record = DecodeSearchReply(MakeReply(fields), {});
        EXPECT_EQ(protocol::KernelText(*record), c.kernel);
        EXPECT_EQ(protocol::MacText(*record), c.macText);
    }
}

} // namespace
