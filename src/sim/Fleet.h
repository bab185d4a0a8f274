#pragma once
// The simulated fleet: one Device per simulated unit, read from the fleet document's "devices"
// array (README.md describes the format) or generated from a seed. Every protocol module reads
// the same document, so a device looks the same to all of them.

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using Ipv4 = std::uint32_t; // wire order: the octets in dotted order in memory (in_addr::s_addr)
using Mac = std::array<std::uint8_t, 6>;

std::optional<Ipv4> ParseIpv4(std::string_view text);
std::string FormatIpv4(Ipv4 wire);
std::optional<Mac> ParseMac(std::string_view text); // "aa:bb:cc:dd:ee:ff" or with '-'
std::string FormatMac(const Mac& mac);              // upper case, ':' separated
std::uint32_t HostOrder(Ipv4 wire);
Ipv4 FromHostOrder(std::uint32_t value);

// After how many answered requests a device starts to report another AP text.
struct ApChange {
    std::uint32_t afterRequests = 0;
    std::string apInfo;
};

// Fault and behaviour switches of one device.
struct Behaviour {
    bool silent = false;            // never answers a search request
    std::uint32_t replyDelayMs = 0; // answers this long after the request
    bool unicastOnly = false;       // answers only requests sent to its own address
    std::optional<ApChange> apChange;
    bool resetAck = false; // answers a reboot request naming it with a reset acknowledgement
};

struct Device {
    std::string modelName; // at most 16 characters
    Ipv4 ipAddress = 0;
    Ipv4 netmask = 0;
    Ipv4 gateway = 0;
    Mac macAddress{};
    std::string hostName; // at most 16 characters
    std::uint8_t kernelMajor = 0;
    std::uint8_t kernelMinor = 0;
    std::string apInfo; // at most 125 characters; at most 21 when portStatus is set
    bool dhcp = false;
    std::uint8_t modelCategory = 0;
    std::uint8_t portOption = 0;
    std::uint8_t reserved89 = 0;
    std::string portStatus;         // one letter per serial port, at most 16
    std::uint32_t addressCount = 0; // the value sent; 0 = field left zero
    std::vector<Ipv4> extraAddresses;
    Behaviour behaviour;
    // The configuration server's part of the device ("config", an object; see config/README.md),
    // kept as given so the served document carries it.
    nlohmann::json config;
    // The firmware receiver's part ("firmware", an object; README.md, "firmware"), as given.
    nlohmann::json firmware;
};

// The limits of the text fields (the room they have in a search reply).
inline constexpr std::size_t kMaxModelName = 16;
inline constexpr std::size_t kMaxHostName = 16;
inline constexpr std::size_t kMaxApInfo = 125;
inline constexpr std::size_t kMaxApInfoWithPortStatus = 21;
inline constexpr std::size_t kMaxPortStatus = 16;
inline constexpr std::size_t kMaxExtraAddresses = 13;

// Reads doc["devices"] (missing = empty fleet). False with a message naming the device and
// field on bad input.
bool DevicesFromJson(const nlohmann::json& doc, std::vector<Device>& devices, std::string& error);
nlohmann::json DeviceToJson(const Device& device);
nlohmann::json DevicesToJson(const std::vector<Device>& devices);

// "a.b.c.d/len".
bool ParseSubnet(std::string_view text, Ipv4& base, unsigned& prefix);

struct GenerateOptions {
    unsigned count = 0;
    std::uint32_t seed = 1;
    Ipv4 subnet = 0; // network address of the block the device addresses come from
    unsigned prefix = 20;
};

// A deterministic mixed fleet: the same options give the same fleet. Addresses are taken in
// order from the block (skipping its network and broadcast addresses), MACs are distinct.
bool GenerateFleet(const GenerateOptions& options, std::vector<Device>& devices,
                   std::string& error);

// Makes `pairs` disjoint pairs of devices share an IPv4 address (or a MAC): the second device of
// each pair takes the first one's value. The pairs are chosen from `seed`.
bool InjectDuplicateIps(std::vector<Device>& devices, unsigned pairs, std::uint32_t seed,
                        std::string& error);
bool InjectDuplicateMacs(std::vector<Device>& devices, unsigned pairs, std::uint32_t seed,
                         std::string& error);

} // namespace sim
