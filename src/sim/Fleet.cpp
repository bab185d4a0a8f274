/*
 * Converts between the fleet document's JSON and Device records, and builds synthetic fleets.
 * DevicesFromJson walks the "devices" array with one DeviceReader per entry, which checks keys,
 * types and the text limits from Fleet.h and stops at the first problem with a message naming the
 * device; DeviceToJson writes the same keys back. GenerateFleet draws models, names and versions
 * from one seeded mt19937, so the same options yield the same fleet, and InjectDuplicateIps and
 * InjectDuplicateMacs then make chosen pairs collide. Addresses stay in wire order throughout and
 * go through HostOrder and FromHostOrder only for arithmetic and text.
 */
#include "Fleet.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <numeric>
#include <random>
#include <set>

namespace sim {

// Accepts exactly four decimal octets of one to three digits each, separated by single dots, with
// nothing after them, and leading zeros pass ("010" is 10). "1234.0.0.1" fails because its fourth
// digit is found where a dot must be.
std::optional<Ipv4> ParseIpv4(std::string_view text) {
    std::array<unsigned, 4> octets{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.') {
                return std::nullopt;
            }
            ++pos;
        }
        std::size_t digits = 0;
        unsigned value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 3) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || value > 255) {
            return std::nullopt;
        }
        octets[i] = value;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    return FromHostOrder(octets[0] << 24 | octets[1] << 16 | octets[2] << 8 | octets[3]);
}

std::string FormatIpv4(Ipv4 wire) {
    const std::uint32_t v = HostOrder(wire);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF,
                  v & 0xFF);
    return text;
}

// Takes six groups of one or two hex digits in either case, and each separator may be ':' or '-'
// on its own, so "a:b-c:d:e:f" is accepted.
std::optional<Mac> ParseMac(std::string_view text) {
    Mac mac{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        if (i > 0) {
            if (pos >= text.size() || (text[pos] != ':' && text[pos] != '-')) {
                return std::nullopt;
            }
            ++pos;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        while (pos < text.size() && digits < 2 &&
               std::isxdigit(static_cast<unsigned char>(text[pos]))) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[pos])));
            value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
            ++pos;
            ++digits;
        }
        if (digits == 0) {
            return std::nullopt;
        }
        mac[i] = static_cast<std::uint8_t>(value);
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    return mac;
}

std::string FormatMac(const Mac& mac) {
    // 17 characters plus the terminator.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

std::uint32_t HostOrder(Ipv4 wire) {
    return ntohl(wire);
}
Ipv4 FromHostOrder(std::uint32_t value) {
    return htonl(value);
}

namespace {

// The set is built once on first use, and Read rejects any device key not listed here before it
// reads any field.
const std::set<std::string>& KnownKeys() {
    static const std::set<std::string> keys = {
        "modelName",      "ipAddress",   "netmask",      "gateway",     "macAddress",
        "hostName",       "kernelMajor", "kernelMinor",  "apInfo",      "dhcp",
        "modelCategory",  "portOption",  "reserved89",   "portStatus",  "addressCount",
        "extraAddresses", "silent",      "replyDelayMs", "unicastOnly", "apChange",
        "resetAck",       "config",      "firmware"};
    return keys;
}

// Reads one device; `where` names it in messages ("device 3").
class DeviceReader {
public:
    // Keeps references to the entry and to the caller's error string, so both must outlive the
    // reader; Fail writes its message there, prefixed with `where`.
    DeviceReader(const nlohmann::json& entry, std::string where, std::string& error)
        : entry_(entry), where_(std::move(where)), error_(error) {}

    bool Fail(const std::string& what) {
        error_ = where_ + ": " + what;
        return false;
    }

    // A missing optional key leaves `out` untouched and succeeds; a present key must be a string
    // within maxLength with no embedded NUL.
    bool Text(const char* key, std::string& out, std::size_t maxLength, bool required) {
        if (!entry_.contains(key)) {
            return required ? Fail(std::string("missing \"") + key + "\"") : true;
        }
        const auto& value = entry_.at(key);
        if (!value.is_string()) {
            return Fail(std::string("\"") + key + "\" must be a text");
        }
        out = value.get<std::string>();
        if (out.size() > maxLength) {
            return Fail(std::string("\"") + key + "\" is longer than " + std::to_string(maxLength) +
                        " characters");
        }
        if (out.find('\0') != std::string::npos) {
            return Fail(std::string("\"") + key + "\" holds a NUL character");
        }
        return true;
    }

    bool Address(const char* key, Ipv4& out, bool required) {
        std::string text;
        if (!Text(key, text, 15, required)) {
            return false;
        }
        if (text.empty() && !required) {
            return true;
        }
        const auto parsed = ParseIpv4(text);
        if (!parsed) {
            return Fail(std::string("\"") + key + "\" is not a dotted IPv4 address: " + text);
        }
        out = *parsed;
        return true;
    }

    // An absent key keeps out's default. Only non-negative integers pass is_number_unsigned, so -1
    // and 2.5 are rejected, and the max check runs before the cast so the narrowing cannot wrap.
    template <typename T> bool Number(const char* key, T& out, std::uint64_t max) {
        if (!entry_.contains(key)) {
            return true;
        }
        const auto& value = entry_.at(key);
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() > max) {
            return Fail(std::string("\"") + key + "\" must be a number from 0 to " +
                        std::to_string(max));
        }
        out = static_cast<T>(value.get<std::uint64_t>());
        return true;
    }

    // Accepts only JSON true or false, so 0 and 1 are rejected.
    bool Flag(const char* key, bool& out) {
        if (!entry_.contains(key)) {
            return true;
        }
        const auto& value = entry_.at(key);
        if (!value.is_boolean()) {
            return Fail(std::string("\"") + key + "\" must be true or false");
        }
        out = value.get<bool>();
        return true;
    }

    // Fields are read in a fixed order, and the first failure returns with error_ set; `d` may
    // then be half filled, and DevicesFromJson discards it.
    bool Read(Device& d) {
        if (!entry_.is_object()) {
            return Fail("must be an object");
        }
        for (const auto& item : entry_.items()) {
            if (KnownKeys().count(item.key()) == 0) {
                return Fail("unknown key \"" + item.key() + "\"");
            }
        }
        std::string mac;
        if (!Text("modelName", d.modelName, kMaxModelName, true) ||
            !Address("ipAddress", d.ipAddress, true) || !Text("macAddress", mac, 17, true)) {
            return false;
        }
        const auto parsedMac = ParseMac(mac);
        if (!parsedMac) {
            return Fail("\"macAddress\" is not a MAC address: " + mac);
        }
        d.macAddress = *parsedMac;
        // The default /24 mask is set first, so an absent "netmask" keeps it rather than zero.
        d.netmask = FromHostOrder(0xFFFFFF00u);
        if (!Address("netmask", d.netmask, false) || !Address("gateway", d.gateway, false) ||
            !Text("hostName", d.hostName, kMaxHostName, false) ||
            !Number("kernelMajor", d.kernelMajor, 255) ||
            !Number("kernelMinor", d.kernelMinor, 255) ||
            !Text("apInfo", d.apInfo, kMaxApInfo, false) || !Flag("dhcp", d.dhcp) ||
            !Number("modelCategory", d.modelCategory, 255) ||
            !Number("portOption", d.portOption, 255) || !Number("reserved89", d.reserved89, 255) ||
            !Text("portStatus", d.portStatus, kMaxPortStatus, false) ||
            !Number("addressCount", d.addressCount, 0xFFFFFFFFu)) {
            return false;
        }
        // This runs only after both fields are read, because the limit on apInfo depends on
        // whether portStatus is present: 22 characters of apInfo fail once a portStatus is set.
        if (!d.portStatus.empty() && d.apInfo.size() > kMaxApInfoWithPortStatus) {
            return Fail("with a \"portStatus\" the \"apInfo\" may hold at most " +
                        std::to_string(kMaxApInfoWithPortStatus) +
                        " characters (the port status lies inside the AP text area)");
        }
        if (entry_.contains("extraAddresses")) {
            const auto& list = entry_.at("extraAddresses");
            if (!list.is_array() || list.size() > kMaxExtraAddresses) {
                return Fail("\"extraAddresses\" must be a list of at most " +
                            std::to_string(kMaxExtraAddresses) + " addresses");
            }
            // A non-string element becomes an empty optional, so it fails the same way as an
            // unparsable string.
            for (const auto& item : list) {
                const auto parsed =
                    item.is_string() ? ParseIpv4(item.get<std::string>()) : std::optional<Ipv4>{};
                if (!parsed) {
                    return Fail("\"extraAddresses\" holds something that is not an address");
                }
                d.extraAddresses.push_back(*parsed);
            }
        }
        // config and firmware are stored as given once they are shown to be objects; their
        // contents are not checked here.
        if (entry_.contains("config")) {
            if (!entry_.at("config").is_object()) {
                return Fail("\"config\" must be an object");
            }
            d.config = entry_.at("config");
        }
        if (entry_.contains("firmware")) {
            if (!entry_.at("firmware").is_object()) {
                return Fail("\"firmware\" must be an object");
            }
            d.firmware = entry_.at("firmware");
        }
        Behaviour& b = d.behaviour;
        if (!Flag("silent", b.silent) || !Number("replyDelayMs", b.replyDelayMs, 600000) ||
            !Flag("unicastOnly", b.unicastOnly) || !Flag("resetAck", b.resetAck)) {
            return false;
        }
        if (entry_.contains("apChange")) {
            const auto& change = entry_.at("apChange");
            // Both members are required and must be an unsigned number and a string; the
            // replacement text gets the same limit as apInfo, 21 with a portStatus and 125
            // without.
            if (!change.is_object() || !change.contains("afterRequests") ||
                !change.at("afterRequests").is_number_unsigned() || !change.contains("apInfo") ||
                !change.at("apInfo").is_string()) {
                return Fail("\"apChange\" must be {\"afterRequests\": K, \"apInfo\": \"text\"}");
            }
            ApChange c;
            c.afterRequests = change.at("afterRequests").get<std::uint32_t>();
            c.apInfo = change.at("apInfo").get<std::string>();
            const std::size_t limit = d.portStatus.empty() ? kMaxApInfo : kMaxApInfoWithPortStatus;
            if (c.apInfo.size() > limit) {
                return Fail("\"apChange.apInfo\" is longer than " + std::to_string(limit) +
                            " characters");
            }
            b.apChange = c;
        }
        return true;
    }

private:
    const nlohmann::json& entry_;
    std::string where_;
    std::string& error_;
};

} // namespace

// devices is cleared first and filled entry by entry, so on failure it holds the devices before
// the bad one, and error names that one by index ("device 3"). A document without "devices" is a
// valid empty fleet.
bool DevicesFromJson(const nlohmann::json& doc, std::vector<Device>& devices, std::string& error) {
    devices.clear();
    if (!doc.is_object()) {
        error = "the fleet document must be a JSON object";
        return false;
    }
    if (!doc.contains("devices")) {
        return true;
    }
    const auto& list = doc.at("devices");
    if (!list.is_array()) {
        error = "\"devices\" must be a list";
        return false;
    }
    devices.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        Device d;
        DeviceReader reader(list[i], "device " + std::to_string(i), error);
        if (!reader.Read(d)) {
            return false;
        }
        devices.push_back(std::move(d));
    }
    return true;
}

nlohmann::json DeviceToJson(const Device& d) {
    nlohmann::json extras = nlohmann::json::array();
    for (Ipv4 a : d.extraAddresses) {
        extras.push_back(FormatIpv4(a));
    }
    nlohmann::json j = {{"modelName", d.modelName},
                        {"ipAddress", FormatIpv4(d.ipAddress)},
                        {"netmask", FormatIpv4(d.netmask)},
                        {"gateway", FormatIpv4(d.gateway)},
                        {"macAddress", FormatMac(d.macAddress)},
                        {"hostName", d.hostName},
                        {"kernelMajor", d.kernelMajor},
                        {"kernelMinor", d.kernelMinor},
                        {"apInfo", d.apInfo},
                        {"dhcp", d.dhcp},
                        {"modelCategory", d.modelCategory},
                        {"portOption", d.portOption},
                        {"reserved89", d.reserved89},
                        {"portStatus", d.portStatus},
                        {"addressCount", d.addressCount},
                        {"extraAddresses", extras},
                        {"silent", d.behaviour.silent},
                        {"replyDelayMs", d.behaviour.replyDelayMs},
                        {"unicastOnly", d.behaviour.unicastOnly},
                        {"resetAck", d.behaviour.resetAck}};
    if (d.config.is_object()) {
        j["config"] = d.config;
    }
    if (d.firmware.is_object()) {
        j["firmware"] = d.firmware;
    }
    if (d.behaviour.apChange) {
        j["apChange"] = {{"afterRequests", d.behaviour.apChange->afterRequests},
                         {"apInfo", d.behaviour.apChange->apInfo}};
    }
    return j;
}

nlohmann::json DevicesToJson(const std::vector<Device>& devices) {
    nlohmann::json list = nlohmann::json::array();
    for (const Device& d : devices) {
        list.push_back(DeviceToJson(d));
    }
    return list;
}

bool ParseSubnet(std::string_view text, Ipv4& base, unsigned& prefix) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) {
        return false;
    }
    const auto address = ParseIpv4(text.substr(0, slash));
    const auto length = text.substr(slash + 1);
    if (!address || length.empty() || length.size() > 2 ||
        !std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    prefix = static_cast<unsigned>(std::stoul(std::string(length)));
    if (prefix < 8 || prefix > 30) {
        return false;
    }
    // With prefix 20 the mask is 0xFFFFF000 in host order.
    const std::uint32_t mask = ~0u << (32 - prefix);
    base = FromHostOrder(HostOrder(*address) & mask);
    return true;
}

namespace {

// One entry of the generator's model table: the name, the serial port count, the modelCategory
// sent, and which apInfo style GenerateFleet uses.
struct Model {
    const char* name;
    unsigned ports;
    std::uint8_t category;
    enum Kind { kSerialServer, kZeta, kWireless, kGateway } kind;
};

constexpr Model kModels[] = {
    {"QS7116", 1, 3, Model::kSerialServer},  {"QS7216", 2, 3, Model::kSerialServer},
    {"QS7416", 4, 3, Model::kSerialServer},  {"QS7608", 8, 3, Model::kSerialServer},
    {"QS7616", 16, 3, Model::kSerialServer}, {"QS7516B2", 16, 4, Model::kSerialServer},
    {"HX31S-ZETA", 1, 2, Model::kZeta},      {"HX3304S-ZETA", 4, 2, Model::kZeta},
    {"HX3308S-ZETAV2", 8, 2, Model::kZeta},  {"WL7110", 1, 1, Model::kWireless},
    {"GW2110", 1, 1, Model::kGateway},
};

constexpr const char* kHostPrefixes[] = {"press", "kiln", "pump", "robot",
                                         "scada", "line", "dock", "silo"};

// Every draw of a fleet comes from one engine in call order, so inserting, removing or reordering
// a Below call changes every device generated after it.
class Random {
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    // Uniform enough in [0, n); mt19937's output is fixed by the standard, so fleets are the
    // same on every platform.
    std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(engine_() % n); }
    bool OneIn(std::uint32_t n) { return Below(n) == 0; }

private:
    std::mt19937 engine_;
};

// Formats up to two unsigned values into at most 63 characters; formats that use one value ignore
// b.
std::string Printf(const char* format, unsigned a, unsigned b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

} // namespace

// Checks the count first. With prefix 20 the block has 4096 addresses, so at most 4094 devices
// fit, because base+1 is the first address used and the last must stay below the broadcast
// address.
bool GenerateFleet(const GenerateOptions& options, std::vector<Device>& devices,
                   std::string& error) {
    const std::uint64_t blockSize = std::uint64_t{1} << (32 - options.prefix);
    if (options.count + 2 > blockSize) {
        error = "the block /" + std::to_string(options.prefix) + " has room for " +
                std::to_string(blockSize - 2) + " devices, not " + std::to_string(options.count);
        return false;
    }
    // The low 24 MAC bits stay distinct only while the device count is at most 2^24.
    if (options.count > (1u << 24)) {
        error = "too many devices";
        return false;
    }
    Random random(options.seed);
    const std::uint32_t base = HostOrder(options.subnet);
    const std::uint32_t mask = static_cast<std::uint32_t>(~0u << (32 - options.prefix));
    // macTag and macOffset are drawn once per fleet, before any device, so all MACs of a fleet
    // share 02:77:tag and differ in the low three octets.
    const std::uint8_t macTag = static_cast<std::uint8_t>(random.Below(256));
    const std::uint32_t macOffset = random.Below(1u << 24);

    devices.clear();
    devices.reserve(options.count);
    for (unsigned i = 0; i < options.count; ++i) {
        const Model& model = kModels[random.Below(std::size(kModels))];
        Device d;
        d.modelName = model.name;
        d.modelCategory = model.category;
        d.ipAddress = FromHostOrder(base + 1 + i);
        d.netmask = FromHostOrder(mask);
        d.gateway = random.OneIn(6) ? 0 : FromHostOrder((base & 0xFFFF0000u) | 254);
        // An odd multiplier makes index -> 24 bits a bijection, so MACs never repeat.
        const std::uint32_t low = (i * 0x9E3779u + macOffset) & 0xFFFFFFu;
        // Example: with macOffset 0, device 1 has low 0x9E3779 and so ends in 9E:37:79.
        d.macAddress = {0x02,
                        0x77,
                        macTag,
                        static_cast<std::uint8_t>(low >> 16),
                        static_cast<std::uint8_t>(low >> 8),
                        static_cast<std::uint8_t>(low)};
        // Host names follow the index: every 13th device (i = 12, 25, ...) has no host name, every
        // 17th of the rest gets "conveyor-belt-NN" with NN = i mod 100, and the others get a
        // random prefix plus i+1, such as "kiln-5". The 13 test comes first, so i = 220 stays
        // nameless.
        if (i % 13 == 12) {
            d.hostName.clear();
        } else if (i % 17 == 16) {
            d.hostName = Printf("conveyor-belt-%02u", i % 100); // exactly 16 characters
        } else {
            d.hostName = std::string(kHostPrefixes[random.Below(std::size(kHostPrefixes))]) + "-" +
                         std::to_string(i + 1);
        }
        // Every 19th device keeps kernel version 0.0; the rest draw major 1-4 and minor 0-29.
        if (i % 19 != 18) {
            d.kernelMajor = static_cast<std::uint8_t>(1 + random.Below(4));
            d.kernelMinor = static_cast<std::uint8_t>(random.Below(30));
        }
        d.dhcp = random.OneIn(8);
        d.portOption = random.OneIn(5) ? 1 : 0;
        // OneIn(4) is drawn first and the value only when it hits, so the number of draws per
        // device varies.
        d.reserved89 = random.OneIn(4) ? static_cast<std::uint8_t>(random.Below(256)) : 0;
        switch (model.kind) {
        case Model::kSerialServer:
            // Half the serial servers report a terminal-server text of 19 characters, within the
            // 21 allowed beside a portStatus, plus one status letter per port; the others get no
            // portStatus.
            if (random.OneIn(2)) {
                d.apInfo = Printf("TerminalSrv ver1.%02u", random.Below(60));
                static constexpr char kLetters[] = "SACBU";
                for (unsigned p = 0; p < model.ports; ++p) {
                    d.portStatus.push_back(kLetters[random.Below(5)]);
                }
            } else {
                d.apInfo = Printf("Serial Server V4.%02u", random.Below(30));
            }
            break;
        case Model::kZeta:
            d.apInfo =
                Printf("ZETA ver1.%02u Build 2211%04u", 30 + random.Below(30), random.Below(10000));
            if (std::string_view(model.name) == "HX31S-ZETA") {
                d.addressCount = 1 + random.Below(3);
                for (unsigned k = 1; k < d.addressCount; ++k) {
                    d.extraAddresses.push_back(FromHostOrder((172u << 24) | ((15 + k) << 16) |
                                                             ((i >> 8) & 0xFF) << 8 | (i & 0xFF)));
                }
            }
            break;
        case Model::kWireless:
            // Every other wireless unit is a station; each advertises its role.
            d.apInfo =
                Printf(i % 2 == 0 ? "Wireless AP ver2.1.%u ^-^AW" : "Wireless ver2.1.%u ^-^SW",
                       random.Below(10));
            break;
        case Model::kGateway:
            d.apInfo = Printf("Gateway ver1.%02u Build 21030110", random.Below(50));
            break;
        }
        devices.push_back(std::move(d));
    }
    return true;
}

namespace {

// Shuffled indices, then the first 2 * pairs of them taken as (source, copy) pairs.
bool PickPairs(std::size_t size, unsigned pairs, std::uint32_t seed, const char* what,
               std::vector<std::size_t>& order, std::string& error) {
    // Each pair needs two distinct devices. The loop is a Fisher-Yates shuffle of 0..size-1 seeded
    // by `seed`, and pair k is then order[2k] and order[2k+1], so no device sits in two pairs.
    if (std::size_t{pairs} * 2 > size) {
        error = std::string("cannot make ") + std::to_string(pairs) + " duplicate-" + what +
                " pairs among " + std::to_string(size) + " devices";
        return false;
    }
    order.resize(size);
    std::iota(order.begin(), order.end(), std::size_t{0});
    Random random(seed);
    for (std::size_t i = size; i > 1; --i) {
        std::swap(order[i - 1], order[random.Below(static_cast<std::uint32_t>(i))]);
    }
    return true;
}

} // namespace

namespace {

// The second device of each pair takes the first one's `member`.
template <typename Value>
bool InjectDuplicates(std::vector<Device>& devices, unsigned pairs, std::uint32_t seed,
                      const char* what, Value Device::*member, std::string& error) {
    std::vector<std::size_t> order;
    if (!PickPairs(devices.size(), pairs, seed, what, order, error)) {
        return false;
    }
    for (unsigned k = 0; k < pairs; ++k) {
        // The source device keeps its value; with pairs 0 nothing changes and true is returned.
        devices[order[2 * k + 1]].*member = devices[order[2 * k]].*member;
    }
    return true;
}

} // namespace

bool InjectDuplicateIps(std::vector<Device>& devices, unsigned pairs, std::uint32_t seed,
                        std::string& error) {
    // The seed is XORed with a different constant for IPs and for MACs, so the same user seed
    // picks different pairs for each kind.
    return InjectDuplicates(devices, pairs, seed ^ 0x1D1D1D1Du, "IP", &Device::ipAddress, error);
}

bool InjectDuplicateMacs(std::vector<Device>& devices, unsigned pairs, std::uint32_t seed,
                         std::string& error) {
    return InjectDuplicates(devices, pairs, seed ^ 0x3AC3AC3Au, "MAC", &Device::macAddress, error);
}

} // namespace sim
