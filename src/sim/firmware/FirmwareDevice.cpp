/*
 * Reads each device's firmware-update settings from the fleet document and provides the helpers a
 * simulated update needs. LoadDevices converts the fleet's devices and picks a transfer kind from
 * the model category or, failing that, from the model name. It takes that transfer's port, then
 * lets the device's config and firmware objects override these values. ReadSettings checks
 * firmware keys against kSettingKeys and the fault table. The remaining functions stand alone:
 * transfer name and port lookups, a 16-bit byte sum, assembly of received blocks into an image,
 * the next version text, and a SHA-256 hex digest.
 */
#include "FirmwareDevice.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <set>

namespace sim::firmware {

namespace {

// Serves both TransferName and TransferFromName, so names match exactly, case included.
constexpr std::array<std::pair<Transfer, std::string_view>, 5> kTransferNames = {{
    {Transfer::Normal, "Normal"},
    {Transfer::ZetaNormal, "ZETA_Normal"},
    {Transfer::QsNormal, "QS_Normal"},
    {Transfer::QsSpecial, "QS_Special"},
    {Transfer::QsOriginal, "QS_Original"},
}};

// Each entry holds a fault key, the Faults flag it sets and a description. ReadSettings and
// FindFault both read this table, so a new entry is at once a valid key.
constexpr FaultInfo kFaults[] = {
    {"refuseImage", &Faults::refuseImage, "the framed query is answered with a refusal (type 3)"},
    {"commitAbort", &Faults::commitAbort, "the commit is answered \"Abort\" and nothing is kept"},
    {"wrongMagic", &Faults::wrongMagic,
     "the image check echoes other bytes, whatever the image's magic"},
    {"refuseLogin", &Faults::refuseLogin,
     "every log-in is answered \"incorrect\", whatever the password"},
    {"closeAfterHeader", &Faults::closeAfterHeader,
     "the connection is closed right after the header (framed: after the query)"},
    {"silentAfterHeader", &Faults::silentAfterHeader,
     "nothing is answered for silentMs (default 600000) after the header (framed: the query)"},
    {"resetMidTransfer", &Faults::resetMidTransfer,
     "the connection is reset when the second block arrives"},
    {"slowBlocks", &Faults::slowBlocks,
     "every block (and QS piece) is acknowledged after slowMs (default 200)"},
    {"silentAfterDownload", &Faults::silentAfterDownload,
     "once an image is kept, the device answers no search (it never comes back)"},
};

// The non-fault keys a firmware object may hold. The transparent comparator allows lookup without
// building a new string.
const std::set<std::string, std::less<>> kSettingKeys = {
    "transfer", "port",    "loginRequired", "loginReply", "magic",
    "eraseMs",  "writeMs", "versionAfter",  "silentMs",   "slowMs"};

bool ReadSettings(const nlohmann::json& f, DeviceSettings& d, std::string& error) {
    // Every key is checked before anything is stored, so an unknown key fails with `d` untouched.
    for (const auto& [key, value] : f.items()) {
        if (!kSettingKeys.contains(key) && FindFault(key) == nullptr) {
            error = "unknown key \"" + key + "\"";
            return false;
        }
    }
    if (f.contains("transfer")) {
        const auto transfer = TransferFromName(f.at("transfer").get<std::string>());
        if (!transfer) {
            error = "\"transfer\" must be Normal, ZETA_Normal, QS_Normal, QS_Special or "
                    "QS_Original";
            return false;
        }
        d.transfer = *transfer;
        // The transfer resets the port to its own, replacing any probePort from the config; an
        // explicit "port" read next still wins. For example, {"transfer": "QS_Normal"} gives
        // 55955, and adding "port": 1234 gives 1234.
        d.port = TransferPort(d.transfer);
    }
    // A value of the wrong type makes value() throw a json exception, which LoadDevices catches
    // and reports.
    d.port = f.value("port", d.port);
    d.loginRequired = f.value("loginRequired", d.loginRequired);
    if (f.contains("loginReply")) {
        const std::string reply = f.at("loginReply").get<std::string>();
        if (reply != "model" && reply != "empty") {
            error = "\"loginReply\" must be model or empty";
            return false;
        }
        d.loginNamesModel = reply == "model";
    }
    if (f.contains("magic")) {
        d.magic = f.at("magic").get<std::vector<std::string>>();
        for (const std::string& m : d.magic) {
            if (m.empty() || m.size() > 16) {
                error = "every \"magic\" text must hold 1 to 16 characters";
                return false;
            }
        }
    }
    d.eraseMs = f.value("eraseMs", d.eraseMs);
    d.writeMs = f.value("writeMs", d.writeMs);
    d.versionAfter = f.value("versionAfter", d.versionAfter);
    d.faults.silentMs = f.value("silentMs", d.faults.silentMs);
    d.faults.slowMs = f.value("slowMs", d.faults.slowMs);
    // Every fault flag is assigned, so any fault the object omits is off.
    for (const FaultInfo& fault : kFaults) {
        d.faults.*fault.flag = f.value(std::string(fault.name), false);
    }
    return true;
}

} // namespace

std::string_view TransferName(Transfer transfer) {
    for (const auto& [t, name] : kTransferNames) {
        if (t == transfer) {
            return name;
        }
    }
    // A value outside the table gives an empty name.
    return "";
}

std::optional<Transfer> TransferFromName(std::string_view name) {
    for (const auto& [t, n] : kTransferNames) {
        if (n == name) {
            return t;
        }
    }
    return std::nullopt;
}

std::uint16_t TransferPort(Transfer transfer) {
    switch (transfer) {
    case Transfer::QsNormal:
        return 55955;
    case Transfer::QsSpecial:
    case Transfer::QsOriginal:
        return 55950;
    default:
        return 55952;
    }
}

// A reported category from 1 to 4 decides alone; any other value falls back to the model name.
Transfer DefaultTransfer(std::uint8_t modelCategory, std::string_view model) {
    switch (modelCategory) {
    case 1:
        return Transfer::Normal;
    case 2:
        return Transfer::ZetaNormal;
    case 3:
        return Transfer::QsNormal;
    case 4:
        return Transfer::QsSpecial;
    default:
        break;
    }
    // Not reported: as the model table has the model ("QS7616-X" takes the section "QS7616").
    const std::string_view base = model.substr(0, model.find('-'));
    if (base == "QS8402") {
        return Transfer::QsOriginal;
    }
    // This runs before the general QS7 rule, which would otherwise take these models as QsNormal.
    // "QS7516B2-X" has base "QS7516B2" and gives QsSpecial.
    if (base.starts_with("QS75") && base.ends_with("B2")) {
        return Transfer::QsSpecial;
    }
    if (base.starts_with("QS7") || base.starts_with("PK")) {
        return Transfer::QsNormal;
    }
    // Searched in the whole name, suffix included, unlike the tests above.
    if (model.find("ZETA") != std::string_view::npos) {
        return Transfer::ZetaNormal;
    }
    return Transfer::Normal;
}

// A view of the static table, valid for the whole program.
std::span<const FaultInfo> FaultList() {
    return kFaults;
}

// The pointer points into kFaults; null means an unknown name.
const FaultInfo* FindFault(std::string_view name) {
    for (const FaultInfo& fault : kFaults) {
        if (fault.name == name) {
            return &fault;
        }
    }
    return nullptr;
}

bool LoadDevices(const nlohmann::json& fleet, std::vector<DeviceSettings>& out,
                 std::string& error) {
    std::vector<Device> devices;
    // `out` is cleared only once the fleet has parsed. A failure on a later device leaves the
    // devices converted before it in `out`.
    if (!DevicesFromJson(fleet, devices, error)) {
        return false;
    }
    out.clear();
    for (const Device& device : devices) {
        DeviceSettings d;
        d.ip = device.ipAddress;
        d.mac = device.macAddress;
        d.model = device.modelName;
        d.apInfo = device.apInfo;
        d.kernelMajor = device.kernelMajor;
        d.kernelMinor = device.kernelMinor;
        // Defaults come first, so the config and firmware objects below only override them.
        d.transfer = DefaultTransfer(device.modelCategory, device.modelName);
        d.port = TransferPort(d.transfer);
        try {
            if (device.config.is_object()) {
                // A config without a password leaves the password empty.
                d.password = device.config.value("password", std::string());
                // The category-probe port a device declares is the one it takes firmware on.
                d.port = device.config.value("probePort", d.port);
            }
            if (device.firmware.is_object() && !ReadSettings(device.firmware, d, error)) {
                // The error is prefixed with the device's address.
                error = "device " + FormatIpv4(d.ip) + ": firmware: " + error;
                return false;
            }
        } catch (const nlohmann::json::exception& e) {
            error = "device " + FormatIpv4(d.ip) + ": firmware: " + e.what();
            return false;
        }
        out.push_back(std::move(d));
    }
    return true;
}

// Sum of all bytes, wrapping at 16 bits. FF FF 02 gives 0x0200; no bytes give 0.
std::uint16_t Checksum(const std::uint8_t* data, std::size_t length) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) {
        sum = static_cast<std::uint16_t>(sum + data[i]);
    }
    return sum;
}

namespace {

// Copies what the blocks hold of [start, start + length) into `out` (pre-filled); counts the
// bytes found.
std::size_t CopyFromBlocks(const BlockMap& blocks, std::uint32_t start, std::uint32_t length,
                           std::uint8_t* out) {
    std::size_t found = 0;
    // 64-bit ends keep address + size from wrapping for blocks near the top of the 32-bit space.
    const std::uint64_t end = std::uint64_t{start} + length;
    for (const auto& [address, data] : blocks) {
        const std::uint64_t blockEnd = std::uint64_t{address} + data.size();
        // [from, to) is the overlap of block and range. A block at 0x100 of 0x20 bytes and a range
        // from 0x110 of 0x40 bytes overlap on 0x110..0x120, so 16 bytes are copied to out + 0.
        const std::uint64_t from = std::max<std::uint64_t>(address, start);
        const std::uint64_t to = std::min<std::uint64_t>(blockEnd, end);
        if (from >= to) {
            continue;
        }
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(from - address),
                  data.begin() + static_cast<std::ptrdiff_t>(to - address), out + (from - start));
        found += static_cast<std::size_t>(to - from);
    }
    return found;
}

} // namespace

std::optional<Bytes>
AssembleRanges(const BlockMap& blocks,
               const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries,
               bool segmented) {
    Bytes image;
    std::size_t found = 0;
    for (const auto& [start, length] : entries) {
        // A range larger than any flash the fleet has is not taken.
        if (length > (64u << 20) || image.size() + length > (64u << 20)) {
            return std::nullopt;
        }
        const std::size_t at = image.size();
        // Bytes that no block covers keep the value 0xFF.
        image.resize(at + length, 0xFF);
        found +=
            CopyFromBlocks(blocks, segmented ? Linear(start) : start, length, image.data() + at);
    }
    // An empty list, or ranges that touch no received byte, give no image.
    if (found == 0) {
        return std::nullopt;
    }
    return image;
}

std::optional<Bytes> AssembleWhole(const BlockMap& blocks, std::uint32_t size) {
    // A size of zero or above 64 MiB is refused.
    if (size == 0 || size > (64u << 20)) {
        return std::nullopt;
    }
    Bytes image(size, 0xFF);
    // Overlapping pieces would count twice: only a gap-free cover of [0, size) is taken.
    std::uint64_t next = 0;
    // Blocks are walked in iteration order. Blocks at 0 (100 bytes) and 100 (50 bytes) cover a
    // size of 150, but a block at 120 after the first leaves a gap and fails.
    for (const auto& [address, data] : blocks) {
        if (address > next) {
            return std::nullopt;
        }
        next = std::max<std::uint64_t>(next, std::uint64_t{address} + data.size());
    }
    // Blocks may reach past `size`; the copy below clips them.
    if (next < size) {
        return std::nullopt;
    }
    CopyFromBlocks(blocks, 0, size, image.data());
    return image;
}

std::string NextVersion(const std::string& apInfo) {
    // Trailing non-digits are skipped to find the last run of digits.
    std::size_t end = apInfo.size();
    while (end > 0 && !std::isdigit(static_cast<unsigned char>(apInfo[end - 1]))) {
        --end;
    }
    if (end == 0) {
        // With no digit at all, "" gives "r1" and "abc" gives "abc r1".
        return apInfo.empty() ? "r1" : apInfo + " r1";
    }
    std::size_t begin = end;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(apInfo[begin - 1]))) {
        --begin;
    }
    std::string digits = apInfo.substr(begin, end - begin);
    // Count up in place, keeping the width ("09" -> "10", "99" -> "100").
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') {
        digits[static_cast<std::size_t>(i)] = '0';
        --i;
    }
    if (i < 0) {
        digits.insert(digits.begin(), '1');
    } else {
        ++digits[static_cast<std::size_t>(i)];
    }
    // Only the last digit run changes: "V1.2.9 beta" gives "V1.2.10 beta".
    return apInfo.substr(0, begin) + digits + apInfo.substr(end);
}

// SHA-256 (FIPS 180-4).
std::string Sha256Hex(const Bytes& data) {
    static constexpr std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // Padding is a 0x80 byte, zeros up to 56 mod 64, then the bit length big-endian, making whole
    // 64-byte chunks. An empty input pads to one chunk, a 56-byte input to two.
    Bytes message = data;
    const std::uint64_t bits = std::uint64_t{data.size()} * 8;
    message.push_back(0x80);
    while (message.size() % 64 != 56) {
        message.push_back(0);
    }
    for (int i = 7; i >= 0; --i) {
        message.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    // Every rotation count used below lies from 2 to 25, so both shifts stay below 32.
    auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (std::size_t chunk = 0; chunk < message.size(); chunk += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            w[i] = LoadBe32(&message[chunk + 4 * static_cast<std::size_t>(i)]);
        }
        // Expands the chunk's 16 words into the 64-word schedule.
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6],
                      hh = h[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
            const std::uint32_t ch = (e & f) ^ (~e & g);
            const std::uint32_t t1 = hh + s1 + ch + k[i] + w[i];
            const std::uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
            const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            const std::uint32_t t2 = s0 + maj;
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Each chunk's result is added into the running state, wrapping modulo 2^32.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += hh;
    }
    std::string hex;
    // Eight hex digits plus the NUL that snprintf writes; the result is 64 lowercase hex
    // characters.
    char part[9];
    for (const std::uint32_t word : h) {
        std::snprintf(part, sizeof part, "%08x", word);
        hex += part;
    }
    return hex;
}

} // namespace sim::firmware
