// Devices.ini: the stored mapping values, the defaults of a missing key, the hexadecimal download
// type read as decimal, the text cuts, and the order the file is written in.

#include "vcom/DevicesIni.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

using vcom::VcomDevice;
using vcom::VcomPort;

TEST(DevicesIni, MappedComValues) {
    const struct {
        const char* value;
        int com;
    } cases[] = {
        {"COM12", 12}, {"COM1", 1}, {"COM256", 256}, {"0", 0},     {"COM", 0},  {"CO5", 0},
        {"", 0},       {"COMx", 0}, {"COM257", 0},   {"COM-3", 0}, {"XYZ7", 7}, {"COM12abc", 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vcom::MappedComOf(c.value), c.com) << c.value;
    }
}

TEST(DevicesIni, ReadsValuesAndDefaults) {
    platform::IniFile file;
    file.Parse("[Device1]\nMODEL=SD1104\nIP=10.0.0.5\nHOSTNAME=unit\nAPPLY=1\nPORTS=3\n"
               "DOWNLOADTYPE=4\n"
               "Port1MapCOM=COM12\nPort1Local=4660\nPort1Mode=1\nPort1Restore=1\nPort1Enable=0\n"
               "Port2MapCOM=0\nPort2Local=4661\n"
               "Port3MapCOM=COM\n"
               "[Device2]\nDOWNLOADTYPE=a\nPORTS=0\n"
               "[TOTAL]\nDEVICES=2\n");
    const auto devices = vcom::DevicesOf(file);
    ASSERT_EQ(devices.size(), 2u);
    const VcomDevice& d = devices[0];
    EXPECT_EQ(d.model, "SD1104");
    EXPECT_EQ(d.address, "10.0.0.5");
    EXPECT_EQ(d.hostName, "unit");
    EXPECT_EQ(d.applied, 1);
    EXPECT_EQ(d.downloadType, 4);
    ASSERT_EQ(d.ports.size(), 3u);
    EXPECT_EQ(d.ports[0], (VcomPort{12, 4660, 1, 1, 0}));
    // Missing keys: not mapped, mode/restore 0, and a missing "Enable" reads as enabled.
    EXPECT_EQ(d.ports[1], (VcomPort{0, 4661, 0, 0, 1}));
    EXPECT_EQ(d.ports[2], (VcomPort{0, 0, 0, 0, 1}));
    // Hexadecimal digits read as decimal: "a" is no number.
    EXPECT_EQ(devices[1].downloadType, 0);
    EXPECT_TRUE(devices[1].ports.empty());
}

TEST(DevicesIni, CountsAreBoundedByTheFile) {
    const struct {
        const char* text;
        std::size_t devices;
        std::size_t ports; // in all
    } cases[] = {
        {"[Device1]\nMODEL=X\nPORTS=2\n", 0, 0}, // no TOTAL: no device
        {"[TOTAL]\nDEVICES=2000000000\n", 1, 0}, // no more devices than sections
        {"[Device1]\nPORTS=-4\n[TOTAL]\nDEVICES=1\n", 1, 0},
        {"[Device1]\nPORTS=99999999\n[TOTAL]\nDEVICES=1\n", 1, 65535},
    };
    for (const auto& c : cases) {
        platform::IniFile file;
        file.Parse(c.text);
        const auto devices = vcom::DevicesOf(file);
        EXPECT_EQ(devices.size(), c.devices) << c.text;
        std::size_t ports = 0;
        for (const auto& d : devices) {
            ports += d.ports.size();
        }
        EXPECT_EQ(ports, c.ports) << c.text;
    }
}

TEST(DevicesIni, TextsAreCutTo31) {
    const std::string long70(70, 'm');
    platform::IniFile file;
    file.Parse("[Device1]\nMODEL=" + long70 + "\nIP=" + long70 + "\nHOSTNAME=" + long70 +
               "\n[TOTAL]\nDEVICES=1\n");
    const auto devices = vcom::DevicesOf(file);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].model, std::string(31, 'm'));
    EXPECT_EQ(devices[0].address, std::string(31, 'm'));
    EXPECT_EQ(devices[0].hostName, std::string(31, 'm'));
}

TEST(DevicesIni, WritesKeysInOrderWithTotalLast) {
    VcomDevice d;
    d.model = "SD1104";
    d.address = "10.0.0.5";
    d.hostName = "unit";
    d.applied = 1;
    d.downloadType = 12; // written as "c"
    d.ports = {VcomPort{5, 4660, 1, 1, 1}, VcomPort{}};
    const std::string text = vcom::DevicesIniOf({d}).Serialize();
    EXPECT_EQ(text, "[Device1]\nMODEL=SD1104\nIP=10.0.0.5\nHOSTNAME=unit\nAPPLY=1\nPORTS=2\n"
                    "DOWNLOADTYPE=c\n"
                    "Port1MapCOM=COM5\nPort1Local=4660\nPort1Mode=1\nPort1Restore=1\n"
                    "Port1Enable=1\n"
                    "Port2MapCOM=0\nPort2Local=0\nPort2Mode=0\nPort2Restore=0\nPort2Enable=1\n"
                    "[TOTAL]\nDEVICES=1\n");
}

TEST(DevicesIni, RoundTripThroughTheFile) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("devices-ini-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "Devices.ini";
    std::vector<VcomDevice> devices(2);
    devices[0] = {"SD1104", "10.0.0.5", "a", 3, 0, {VcomPort{5, 4660, 1, 1, 1}}};
    // A name that reads back only when written quoted.
    devices[1] = {"\"QS\"", "10.0.0.6", " b", 4, 1, {VcomPort{7, 4661, 0, 0, 0}, VcomPort{}}};
    ASSERT_TRUE(vcom::SaveDevicesIni(path, devices));
    const auto read = vcom::LoadDevicesIni(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, devices);
    // The file is rewritten whole: fewer devices leave no old section behind.
    ASSERT_TRUE(vcom::SaveDevicesIni(path, {devices[0]}));
    platform::IniFile file;
    ASSERT_TRUE(file.Load(path));
    EXPECT_FALSE(file.HasSection("Device2"));
    // A missing file is an empty list.
    EXPECT_TRUE(vcom::LoadDevicesIni(dir / "none.ini")->empty());
    std::filesystem::remove_all(dir);
}

} // namespace
