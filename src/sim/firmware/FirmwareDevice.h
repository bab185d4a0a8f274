#pragma once
// What the firmware receiver knows of one device: which transfer it takes on which port, its
// credentials and log-in behaviour, the accepted image magic, its fault switches, and the pure
// helpers the receiver uses (image assembly, digest, the version after a download).

#include "Fleet.h"
#include "SimBytes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim::firmware {

// The transfers a device takes, named as the model table names the categories.
enum class Transfer { Normal, ZetaNormal, QsNormal, QsSpecial, QsOriginal };

std::string_view TransferName(Transfer transfer);
std::optional<Transfer> TransferFromName(std::string_view name);
// The port a transfer is served on: 55952 (framed), 55955 (QS normal), 55950 (QS special and
// original).
std::uint16_t TransferPort(Transfer transfer);
// By the device's category code (1..4), else by the model name as the model table has it.
Transfer DefaultTransfer(std::uint8_t modelCategory, std::string_view modelName);

struct Faults {
    bool refuseImage = false;         // the framed query is answered with a refusal (type 3)
    bool commitAbort = false;         // the commit is answered "Abort"
    bool wrongMagic = false;          // the image check echoes other bytes
    bool refuseLogin = false;         // every log-in is answered "incorrect"
    bool closeAfterHeader = false;    // the connection is closed right after the header/query
    bool silentAfterHeader = false;   // nothing is answered for `silentMs` after the header/query
    bool resetMidTransfer = false;    // the connection is reset when the second block arrives
    bool slowBlocks = false;          // every block is acknowledged after `slowMs`
    bool silentAfterDownload = false; // once an image is kept, the device answers no search
    unsigned silentMs = 600000;
    unsigned slowMs = 200;
};

struct FaultInfo {
    std::string_view name; // the key in a device's "firmware" object
    bool Faults::*flag;
    std::string_view effect; // one line
};
std::span<const FaultInfo> FaultList();
const FaultInfo* FindFault(std::string_view name);

struct DeviceSettings {
    Ipv4 ip = 0;
    Mac mac{};
    std::string model;
    Transfer transfer = Transfer::Normal;
    std::uint16_t port = 55952; // 0: no receiver
    std::string password;       // the device's configuration password
    bool loginRequired = true;
    bool loginNamesModel = true; // an accepted log-in is answered "Model <model>" (else "")
    std::vector<std::string> magic{"ZETA"}; // one of these inside the image's last 16 bytes
    unsigned eraseMs = 300;                 // QS: the flash erase before "S001" (and 'a')
    unsigned writeMs = 300;                 // QS: between "S001" and "S002"
    std::string versionAfter;               // the AP text after a download ("" = next version)
    std::string apInfo;
    std::uint8_t kernelMajor = 0;
    std::uint8_t kernelMinor = 0;
    Faults faults;
};

// Reads the devices of the fleet document with their "firmware" objects (every key optional;
// README.md lists them). False with a message naming the device on bad input.
bool LoadDevices(const nlohmann::json& fleet, std::vector<DeviceSettings>& devices,
                 std::string& error);

// The 16-bit sum of the bytes.
std::uint16_t Checksum(const std::uint8_t* data, std::size_t length);

// Blocks received by linear address; a later block overwrites what it covers.
using BlockMap = std::map<std::uint32_t, Bytes>;

// The image a range list describes: for each entry (start in segment:offset form, or linear
// when `segmented` is false; linear length) the bytes from its start, 0xFF where no block
// landed, the entries one after another. Nothing when no entry covers a received byte.
std::optional<Bytes>
AssembleRanges(const BlockMap& blocks,
               const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries,
               bool segmented = true);
// The first `size` bytes from linear address 0; nothing unless the blocks cover every one.
std::optional<Bytes> AssembleWhole(const BlockMap& blocks, std::uint32_t size);

// Linear address of a segment:offset pair (segment in the upper 16 bits).
inline std::uint32_t Linear(std::uint32_t segmentOffset) {
    return (segmentOffset >> 16) * 16u + (segmentOffset & 0xFFFFu);
}

std::string Sha256Hex(const Bytes& data);

// The AP text after a download: its last number counted up by one ("ver1.45" -> "ver1.46",
// "ver1.09" -> "ver1.10"); " r1" appended when it holds no digit.
std::string NextVersion(const std::string& apInfo);

} // namespace sim::firmware
