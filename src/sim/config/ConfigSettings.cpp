/*
 * Turns the fleet's "devices" array into DeviceState records for the configuration server. For
 * each entry with a readable ipAddress, LoadDevice first takes the defaults of the model table and
 * category. It then applies the "config" object's keys and fault switches, checks the port and
 * group counts, builds the ports, and applies per-port overrides last. The order matters: ports
 * are sized from the group count, and portSettings indexes ports that already exist. JSON type
 * errors are caught and reported with the device's index.
 */
#include "ConfigSettings.h"

#include <cstdio>
#include <optional>
#include <set>
#include <utility>

namespace sim::config {

namespace {

// Defaults by model: ports, UDP groups.
struct ModelDefaults {
    const char* name;
    int ports;
    int groups;
};
// Matched by exact model name. An unknown model keeps one port and DeviceState's default group
// count.
constexpr ModelDefaults kModels[] = {
    {"QS7116", 1, 4},       {"QS7216", 2, 4},         {"QS7416", 4, 4},    {"QS7608", 8, 8},
    {"QS7616", 16, 8},      {"QS7508B2", 8, 8},       {"QS7516B2", 16, 8}, {"HX31S-ZETA", 1, 8},
    {"HX3304S-ZETA", 4, 8}, {"HX3308S-ZETAV2", 8, 8}, {"SD1101", 1, 8},    {"SD1102", 2, 8},
    {"SD1104", 4, 8},       {"SD1108", 8, 8},         {"SD1116", 16, 8},
};

// The keys of a "config" object besides the fault names.
const std::set<std::string, std::less<>> kSettingKeys = {
    "form",         "password",     "greetingHex",      "ports",        "udpGroups",
    "configPort",   "probePort",    "interfaceOptions", "reserved46",   "newDelimiter",
    "portSettings", "splitDelayMs", "passwordReply",    "replyDelayMs", "snmpName",
    "snmpLocation", "snmpContact"};

// Odd-length text is refused, and each pair of characters is read as one byte. For example, "FFfb"
// gives 0xFF, 0xFB.
std::optional<Bytes> FromHex(const std::string& text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(text.c_str() + i, "%2x", &value) != 1) {
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return out;
}

// What the model name and category decide: form, probe port, ports and UDP groups.
DeviceState Defaults(const std::string& model, int category, int& ports) {
    DeviceState d;
    d.model = model;
    ports = 1;
    for (const ModelDefaults& m : kModels) {
        if (model == m.name) {
            ports = m.ports;
            d.groups = m.groups;
        }
    }
    // Categories 3 and 4 select the packed form and 2 selects zeta. With category 0 the name
    // decides: a name starting "QS" is packed, one containing "ZETA" is zeta, and anything else
    // stays plain.
    if (category == 3 || category == 4 || (category == 0 && model.rfind("QS", 0) == 0)) {
        d.form = Form::Qs;
    } else if (category == 2 || (category == 0 && model.find("ZETA") != std::string::npos)) {
        d.form = Form::Zeta;
    }
    // Category 3 gives 55955, 4 gives 55950 and any other category 55952. Category 0 with the
    // packed form also gets 55955.
    d.probePort = category == 3 ? 55955 : category == 4 ? 55950 : 55952;
    if (category == 0 && d.form == Form::Qs) {
        d.probePort = 55955;
    }
    return d;
}

// The device keys and fault switches of a "config" object. Throws on a value of the wrong type.
bool ReadConfig(const nlohmann::json& config, DeviceState& d, int& ports, std::string& error) {
    // Every key is checked before anything is applied, so a misspelt key fails the load with the
    // device unchanged by this object.
    for (const auto& [key, value] : config.items()) {
        if (!kSettingKeys.contains(key) && FindFault(key) == nullptr) {
            error = "unknown key \"" + key + "\"";
            return false;
        }
    }
    if (config.contains("form")) {
        const std::string form = config.at("form").get<std::string>();
        if (form != "plain" && form != "zeta" && form != "qs") {
            error = "\"form\" must be plain, zeta or qs";
            return false;
        }
        d.form = form == "qs" ? Form::Qs : form == "zeta" ? Form::Zeta : Form::Plain;
    }
    // Set from the form chosen just above (55960 for qs, else 23). A "configPort" key read further
    // down can still override it.
    d.configPort = d.form == Form::Qs ? 55960 : 23;
    d.password = config.value("password", d.password);
    if (config.contains("passwordReply")) {
        const std::string reply = config.at("passwordReply").get<std::string>();
        if (reply != "plain" && reply != "echo") {
            error = "\"passwordReply\" must be plain or echo";
            return false;
        }
        d.passwordEcho = reply == "echo";
    }
    if (config.contains("greetingHex")) {
        const auto greeting = FromHex(config.at("greetingHex").get<std::string>());
        if (!greeting) {
            error = "\"greetingHex\" is not hexadecimal text";
            return false;
        }
        d.greeting = *greeting;
    }
    // value() returns the current value when a key is absent, so these only override the defaults.
    // The counts are range-checked later, in LoadDevice.
    ports = config.value("ports", ports);
    d.groups = config.value("udpGroups", d.groups);
    d.configPort = config.value("configPort", d.configPort);
    d.probePort = config.value("probePort", d.probePort);
    d.interfaceOptions = config.value("interfaceOptions", d.interfaceOptions);
    d.reserved46 = config.value("reserved46", d.reserved46);
    d.newDelimiter = config.value("newDelimiter", d.newDelimiter);
    // The SNMP texts are cut to 16 characters.
    d.snmpName = config.value("snmpName", d.snmpName).substr(0, 16);
    d.snmpLocation = config.value("snmpLocation", d.snmpLocation).substr(0, 16);
    d.snmpContact = config.value("snmpContact", d.snmpContact).substr(0, 16);
    Faults& f = d.faults;
    // Every bool fault is rewritten, and absent ones become false, so the switches come from this
    // object alone. split has no flag and is read below.
    for (const FaultInfo& fault : FaultList()) {
        if (fault.flag != nullptr) {
            f.*fault.flag = config.value(std::string(fault.name), false);
        }
    }
    f.splitDelayMs = config.value("splitDelayMs", f.splitDelayMs);
    f.replyDelayMs = config.value("replyDelayMs", f.replyDelayMs);
    if (config.contains("split")) {
        const auto& split = config.at("split");
        // An unsigned number becomes its decimal text, which FirstSendLength reads back as a byte
        // count. Any other type that is not a string throws.
        f.split = split.is_number_unsigned() ? std::to_string(split.get<unsigned>())
                                             : split.get<std::string>();
    }
    return true;
}

// Every port at its defaults: 9600 8N1, TCP server on 4000 + port, delimiters disabled.
void MakePorts(DeviceState& d, int ports) {
    // Ports are numbered from 1, so port 3 gets 4003 as its server and UDP local port. Each port
    // gets as many UDP groups as the device has.
    for (int i = 1; i <= ports; ++i) {
        PortState p;
        p.serverPort = static_cast<std::uint16_t>(4000 + i);
        p.udpLocalPort = static_cast<std::uint16_t>(4000 + i);
        p.groups.resize(static_cast<std::size_t>(d.groups));
        p.lans[0] = 2;
        p.snNew = {0x05, 0x00, 0x64, 0x80, 0, 0, 0, 0, 0x00, 0x04}; // timer auto, max 1024
        p.nsNew = {0x01, 0x00, 0x0A, 0x00, 0, 0, 0, 0, 0, 0};
        d.ports.push_back(std::move(p));
    }
}

// The one-byte keys of a "portSettings" entry.
constexpr std::pair<const char*, std::uint8_t PortState::*> kPortByteKeys[] = {
    {"dataBits", &PortState::dataBits},
    {"parity", &PortState::parity},
    {"stopBits", &PortState::stopBits},
    {"flowControl", &PortState::flow},
    {"interfaceType", &PortState::interfaceType},
    {"linkMode", &PortState::linkMode},
    {"virtualCom", &PortState::vcom},
};

bool ReadPortSettings(const nlohmann::json& list, DeviceState& d, std::string& error) {
    for (const auto& s : list) {
        // A missing "port" reads as 0 and is refused like any number outside 1 to the port count.
        const int n = s.value("port", 0);
        if (n < 1 || n > static_cast<int>(d.ports.size())) {
            error = "\"portSettings\" names port " + std::to_string(n);
            return false;
        }
        PortState& p = d.ports[static_cast<std::size_t>(n - 1)];
        p.baud = s.value("baudRate", p.baud);
        for (const auto& [key, member] : kPortByteKeys) {
            p.*member = s.value(key, p.*member);
        }
        // Aliases are cut to 6 characters. localPort sets only the TCP server port, not
        // udpLocalPort.
        p.alias = s.value("aliasName", p.alias).substr(0, 6);
        p.serverPort = s.value("localPort", p.serverPort);
    }
    return true;
}

bool LoadDevice(const nlohmann::json& entry, Ipv4 ip, DeviceState& d, std::string& error) {
    int ports = 1;
    // Model and category come first because they set the form, port count and groups that the
    // config object may then override.
    d = Defaults(entry.value("modelName", ""), entry.value("modelCategory", 0), ports);
    d.ip = ip;
    d.configIp = ip;
    d.configMask = ParseIpv4(entry.value("netmask", "")).value_or(0);
    d.configGateway = ParseIpv4(entry.value("gateway", "")).value_or(0);
    const nlohmann::json config =
        entry.contains("config") ? entry.at("config") : nlohmann::json::object();
    if (!ReadConfig(config, d, ports, error)) {
        return false;
    }
    // Checked after ReadConfig, so it covers both defaults and overrides. It runs before
    // MakePorts, which sizes each port's group list from d.groups.
    if (ports < 1 || ports > 16 || d.groups < 1 || d.groups > 23) {
        error = "\"ports\" must be 1..16 and \"udpGroups\" 1..23";
        return false;
    }
    MakePorts(d, ports);
    // portSettings is read last because it looks ports up by number in the list MakePorts built.
    return !config.contains("portSettings") ||
           ReadPortSettings(config.at("portSettings"), d, error);
}

} // namespace

bool LoadDevices(const nlohmann::json& fleet, std::vector<DeviceState>& devices,
                 std::string& error) {
    // Cleared first, so after a failure only the devices read before it remain.
    devices.clear();
    if (!fleet.contains("devices")) {
        return true;
    }
    std::size_t index = 0;
    for (const auto& entry : fleet.at("devices")) {
        // index counts every entry, skipped ones too, so the prefix matches the entry's position
        // in the array.
        const std::string where = "device " + std::to_string(index++) + ": config: ";
        const auto ip = ParseIpv4(entry.value("ipAddress", ""));
        // An entry without a parsable ipAddress is skipped here rather than failing the load.
        if (!ip) {
            continue; // the fleet reader reports it
        }
        DeviceState d;
        // ReadConfig and ReadPortSettings throw on values of the wrong JSON type instead of
        // returning false. The catch turns that into an error with the device prefix.
        try {
            if (!LoadDevice(entry, *ip, d, error)) {
                error = where + error;
                return false;
            }
        } catch (const nlohmann::json::exception& e) {
            error = where + e.what();
            return false;
        }
        devices.push_back(std::move(d));
    }
    return true;
}

} // namespace sim::config
