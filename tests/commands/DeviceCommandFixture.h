#pragma once
// A fleet whose one-shot command frames go to a socket on loopback instead of the limited
// broadcast address, with devices put straight into the table and a scripted prompt.

#include "commands/Fleet.h"
#include "inventory/DeviceRecord.h"
#include "platform/UdpSocket.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class NoQueue final : public inventory::EngineQueue {
public:
    void Post(const inventory::EngineMessage&) override {}
};

class DeviceCommandTest : public ::testing::Test {
protected:
    static constexpr platform::Ipv4 kLoopback = platform::MakeIpv4(127, 0, 0, 1);
    static constexpr platform::Ipv4 kPc = platform::MakeIpv4(10, 77, 0, 250);

    DeviceCommandTest() {
        dir_ = std::filesystem::temp_directory_path() /
               ("devcmd-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        store_ = std::make_unique<platform::SettingsStore>(dir_ / "settings.ini");
        EXPECT_TRUE(device_.Create());
        EXPECT_TRUE(device_.Bind(kLoopback, 0));
        EXPECT_TRUE(device_.SetReceiveTimeout(50));
        inventory::EngineSettings settings;
        settings.pcAddress = kPc;
        settings.bindAddress = kLoopback;
        settings.commandDestination = kLoopback;
        settings.endpoint.localPort = 0;
        settings.endpoint.remotePort = device_.LocalPort();
        fleet_ = std::make_unique<commands::Fleet>(*store_, prompt_, queue_, clock_, settings);
        fleet_->StartDiscovery(false, false);
    }
    ~DeviceCommandTest() override {
        fleet_.reset();
        std::filesystem::remove_all(dir_);
    }

    // A device as a search would have found it: 10.77.16.<n>, MAC ending in n.
    static inventory::DeviceRecord Device(int n, const char* model = "NX-5110") {
        inventory::DeviceRecord r{};
        platform::SetFieldText(r.modelName, model);
        r.ipAddress = platform::MakeIpv4(10, 77, 16, static_cast<std::uint8_t>(n));
        r.netmask = platform::MakeIpv4(255, 255, 0, 0);
        r.gateway = platform::MakeIpv4(10, 77, 0, 1);
        r.macAddress = {0x00, 0x60, 0xE9, 0x00, 0x00, static_cast<std::uint8_t>(n)};
        platform::SetFieldText(r.userName, "admin");
        platform::SetFieldText(r.hostName, "unit");
        return r;
    }

    // Puts the records into the table and the list; selects `selected` rows and focuses the first.
    void Load(const std::vector<inventory::DeviceRecord>& records, std::vector<int> selected) {
        for (const auto& r : records) {
            fleet_->table().AddOrRefresh(r);
        }
        fleet_->presenter().Refill();
        fleet_->selection().selected = selected;
        fleet_->selection().focused = selected.empty() ? -1 : selected.front();
    }

    // The live record shown at a row.
    const inventory::DeviceRecord& Row(int row) { return *fleet_->presenter().RecordAt(row); }

    // The frames that reached the device socket since the last call.
    std::vector<std::vector<std::uint8_t>> Frames() {
        std::vector<std::vector<std::uint8_t>> frames;
        std::uint8_t buffer[1024];
        platform::Datagram info;
        for (;;) {
            const long n = device_.ReceiveFrom(buffer, sizeof buffer, info);
            if (n <= 1) {
                break;
            }
            frames.emplace_back(buffer, buffer + n);
        }
        return frames;
    }

    static std::string Text(const std::vector<std::uint8_t>& frame, std::size_t at) {
        return std::string(reinterpret_cast<const char*>(&frame[at]));
    }

    std::filesystem::path dir_;
    std::unique_ptr<platform::SettingsStore> store_;
    platform::UdpSocket device_;
    res::ScriptedPrompt prompt_;
    NoQueue queue_;
    platform::ManualTickClock clock_;
    std::unique_ptr<commands::Fleet> fleet_;
};

} // namespace testsupport
