/*
 * Converts port records to and from JSON through tables of named fields, each pairing a getter and
 * a setter closure built over member pointers. ToObject and FromObject walk a table; the link
 * mode, a variant, is handled with std::visit and one FieldsOf table per alternative, and lists of
 * groups or LAN ranges go through ListFromArray. Setters run on copies that are committed only
 * when every key succeeds, so a rejected object leaves the caller's record unchanged. Error texts
 * are built outward, each level prefixing its key or index.
 */
#include "cli/PortSupport.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace cli {
namespace {

using config::PortRecord;
using nlohmann::json;

// An unsigned JSON number that fits T.
template <typename T> bool ReadNumber(const json& v, T& out, std::string& error) {
    // Only unsigned JSON integers pass: -1, 2.5 or "9" fail. For a uint8_t member, 300 fails with
    // "must be a number from 0 to 255".
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > std::numeric_limits<T>::max()) {
        error = "must be a number from 0 to " + std::to_string(std::numeric_limits<T>::max());
        return false;
    }
    out = static_cast<T>(v.get<std::uint64_t>());
    return true;
}

bool ReadAddress(const json& v, platform::Ipv4& out, std::string& error) {
    // A non-string value and an unparsable string give the same message.
    const auto a = v.is_string() ? platform::ParseIpv4(v.get<std::string>()) : std::nullopt;
    if (!a) {
        error = "must be a dotted IPv4 address";
        return false;
    }
    out = *a;
    return true;
}

// One member of a value of type S: how it goes to JSON and how it is set from JSON.
template <typename S> struct MemberField {
    std::function<json(const S&)> get;
    std::function<bool(const json&, S&, std::string&)> set;
};
// An ordered vector: setting a key searches it linearly by name.
template <typename S> using FieldList = std::vector<std::pair<std::string, MemberField<S>>>;

// The member pointer is captured by value, so one factory serves every numeric member of any type
// that ReadNumber accepts.
template <typename S, typename T> MemberField<S> Number(T S::*member) {
    return {[member](const S& r) { return json(r.*member); },
            [member](const json& v, S& r, std::string& error) {
                return ReadNumber(v, r.*member, error);
            }};
}

template <typename S> MemberField<S> Address(platform::Ipv4 S::*member) {
    return {[member](const S& r) { return json(platform::FormatIpv4(r.*member)); },
            [member](const json& v, S& r, std::string& error) {
                return ReadAddress(v, r.*member, error);
            }};
}

template <typename S> json ToObject(const S& value, const FieldList<S>& fields) {
    json object = json::object();
    for (const auto& [name, field] : fields) {
        object[name] = field.get(value);
    }
    return object;
}

// Sets the members named in `object`; `skip` is a key handled by the caller.
template <typename S>
bool FromObject(const json& object, S& value, const FieldList<S>& fields, std::string& error,
                std::string_view skip = {}) {
    // Every key must name a field; the first unknown key or bad value stops the loop, possibly
    // after earlier keys were set, which is why callers pass copies.
    if (!object.is_object()) {
        error = "must be a JSON object";
        return false;
    }
    for (const auto& [key, item] : object.items()) {
        // ApplyLinkModeJson passes "mode" here because it reads that key itself before the mode's
        // own fields.
        if (key == skip) {
            continue;
        }
        const std::string& name = key; // a structured binding cannot be captured before C++20's
                                       // later fixes (clang 14)
        const auto it = std::find_if(fields.begin(), fields.end(),
                                     [&name](const auto& f) { return f.first == name; });
        if (it == fields.end()) {
            error = "unknown key \"" + key + "\"";
            return false;
        }
        // Prefixes are stacked level by level: a bad UDP group port at index 1 reaches the user as
        // "linkMode" "groups" [1] "port" must be a number from 0 to the maximum.
        if (!it->second.set(item, value, error)) {
            error = "\"" + key + "\" " + error;
            return false;
        }
    }
    return true;
}

// An array of objects onto a list of values: element i is set over the value i already there (a
// zero value beyond the list's end); the list takes the array's length, at most `most`.
template <typename S, typename List>
bool ListFromArray(const json& v, List& list, std::size_t most, const FieldList<S>& fields,
                   std::string& error) {
    // The array replaces the list's length: for a list of two groups, an array of three objects
    // updates two and adds a third built from S{}.
    if (!v.is_array() || v.size() > most) {
        error = "must be an array of at most " + std::to_string(most) + " objects";
        return false;
    }
    List updated = list;
    for (std::size_t i = 0; i < v.size(); ++i) {
        S item = i < updated.size() ? updated[i] : S{};
        if (!FromObject(v[i], item, fields, error)) {
            error = "[" + std::to_string(i) + "] " + error;
            return false;
        }
        // Growing and shrinking apply only to list types that support them; a fixed-size list
        // keeps its length and elements beyond the array stay as they were.
        if constexpr (requires { updated.push_back(item); }) {
            if (i >= updated.size()) {
                updated.push_back(item);
                continue;
            }
        }
        updated[i] = item;
    }
    if constexpr (requires { updated.resize(0); }) {
        updated.resize(v.size());
    }
    // The list is replaced only after every element succeeded.
    list = updated;
    return true;
}

template <typename S, typename List>
json ListToArray(const List& list, const FieldList<S>& fields) {
    json array = json::array();
    for (const S& item : list) {
        array.push_back(ToObject(item, fields));
    }
    return array;
}

// --- Link modes -------------------------------------------------------------------------------

using namespace config;

// Each table is built once, on the first call, and shared by every later call.
const FieldList<UdpGroup>& GroupFields() {
    static const FieldList<UdpGroup> fields = {
        {"enabled", Number(&UdpGroup::enabled)},
        {"port", Number(&UdpGroup::port)},
        {"from", Address(&UdpGroup::from)},
        {"to", Address(&UdpGroup::to)},
    };
    return fields;
}

const FieldList<LanRange>& LanFields() {
    static const FieldList<LanRange> fields = {
        {"from", Address(&LanRange::from)},
        {"to", Address(&LanRange::to)},
        {"destinationPort", Number(&LanRange::destinationPort)},
        {"localPort", Number(&LanRange::localPort)},
    };
    return fields;
}

// Overloads chosen by pointer type, so the generic lambdas in std::visit pick the table of the
// current alternative via FieldsOf(&m).
const FieldList<OtherMode>& FieldsOf(const OtherMode*) {
    static const FieldList<OtherMode> fields = {{"code", Number(&OtherMode::code)}};
    return fields;
}

const FieldList<TcpServerMode>& FieldsOf(const TcpServerMode*) {
    static const FieldList<TcpServerMode> fields = {
        {"localPort", Number(&TcpServerMode::localPort)},
        {"filterFlag", Number(&TcpServerMode::filterFlag)},
        {"filterAddress", Address(&TcpServerMode::filterAddress)},
        {"maxConnections", Number(&TcpServerMode::maxConnections)},
    };
    return fields;
}

const FieldList<TcpClientMode>& FieldsOf(const TcpClientMode*) {
    static const FieldList<TcpClientMode> fields = {
        {"destination", Address(&TcpClientMode::destination)},
        {"destinationPort", Number(&TcpClientMode::destinationPort)},
        {"secondEnabled", Number(&TcpClientMode::secondEnabled)},
        {"secondAddress", Address(&TcpClientMode::secondAddress)},
        {"secondPort", Number(&TcpClientMode::secondPort)},
    };
    return fields;
}

const FieldList<UdpMode>& FieldsOf(const UdpMode*) {
    static const FieldList<UdpMode> fields = {
        {"localPort", Number(&UdpMode::localPort)},
        {"groups",
         {[](const UdpMode& m) { return ListToArray<UdpGroup>(m.groups, GroupFields()); },
          [](const json& v, UdpMode& m, std::string& error) {
              // At most kMaxUdpGroups objects; a shorter array shortens the groups list.
              return ListFromArray<UdpGroup>(v, m.groups, kMaxUdpGroups, GroupFields(), error);
          }}},
    };
    return fields;
}

const FieldList<UdpTwoLansMode>& FieldsOf(const UdpTwoLansMode*) {
    static const FieldList<UdpTwoLansMode> fields = {
        {"lans",
         {[](const UdpTwoLansMode& m) { return ListToArray<LanRange>(m.lans, LanFields()); },
          [](const json& v, UdpTwoLansMode& m, std::string& error) {
              // The limit is the current number of LAN ranges, so the array cannot add ranges
              // beyond it.
              return ListFromArray<LanRange>(v, m.lans, m.lans.size(), LanFields(), error);
          }}},
    };
    return fields;
}

// The "mode" names, by mode code (OtherMode is "other").
constexpr std::pair<const char*, std::uint8_t> kModeNames[] = {
    {"tcp-server", kTcpServer},
    {"tcp-client", kTcpClient},
    {"udp", kUdp},
    {"udp-two-lans", kUdpTwoLans},
};

// An OtherMode is always "other", even when its code matches one of the named codes.
std::string ModeName(const LinkMode& mode) {
    for (const auto& [name, code] : kModeNames) {
        if (!std::holds_alternative<OtherMode>(mode) && ModeCode(mode) == code) {
            return name;
        }
    }
    return "other";
}

json LinkModeToJson(const LinkMode& mode) {
    return std::visit(
        [](const auto& m) {
            json object = ToObject(m, FieldsOf(&m));
            // The alternative is wrapped back into a LinkMode so ModeName sees the variant as the
            // table lists it.
            object["mode"] = ModeName(LinkMode(m));
            return object;
        },
        mode);
}

// A "mode" other than the current one starts from a zero-filled value of that mode.
bool ApplyLinkModeJson(const json& v, LinkMode& mode, std::string& error) {
    if (!v.is_object()) {
        error = "must be a JSON object";
        return false;
    }
    LinkMode updated = mode;
    // Without a "mode" key the remaining keys edit the port's current mode.
    if (v.contains("mode")) {
        const json& name = v.at("mode");
        const auto known = std::find_if(std::begin(kModeNames), std::end(kModeNames),
                                        [&name](const auto& n) { return name == n.first; });
        if (known != std::end(kModeNames)) {
            // Naming the mode already in use keeps its values; a different named mode starts from
            // MakeLinkMode of its code, so keys of the old mode then count as unknown.
            if (ModeName(updated) != known->first) {
                updated = MakeLinkMode(known->second);
            }
        } else if (name == "other") {
            if (!std::holds_alternative<OtherMode>(updated)) {
                updated = OtherMode{};
            }
        } else {
            error = "\"mode\" must be tcp-server, tcp-client, udp, udp-two-lans or other";
            return false;
        }
    }
    const bool ok =
        std::visit([&](auto& m) { return FromObject(v, m, FieldsOf(&m), error, "mode"); }, updated);
    if (!ok) {
        return false;
    }
    // OtherMode may not carry a code from kTcpServer to kUdpTwoLans, keeping "other" apart from
    // the named modes it would otherwise hide.
    if (const auto* other = std::get_if<OtherMode>(&updated);
        other != nullptr && other->code >= kTcpServer && other->code <= kUdpTwoLans) {
        error = "\"code\" of mode other must not be 1 to 4";
        return false;
    }
    mode = updated;
    return true;
}

// --- Port records -----------------------------------------------------------------------------

using Field = MemberField<PortRecord>;

template <typename T>
Field DelimiterNumber(config::NewDelimiter PortRecord::*side, T config::NewDelimiter::*member) {
    return {[side, member](const PortRecord& r) { return json((r.*side).*member); },
            [side, member](const json& v, PortRecord& r, std::string& error) {
                return ReadNumber(v, (r.*side).*member, error);
            }};
}

Field Chars(config::NewDelimiter PortRecord::*side) {
    return {[side](const PortRecord& r) {
                return json::array({(r.*side).chars[0], (r.*side).chars[1]});
            },
            [side](const json& v, PortRecord& r, std::string& error) {
                // Exactly two unsigned numbers, each at most 255, are accepted.
                if (!v.is_array() || v.size() != 2 || !v[0].is_number_unsigned() ||
                    !v[1].is_number_unsigned() || v[0].get<std::uint64_t>() > 255 ||
                    v[1].get<std::uint64_t>() > 255) {
                    error = "must be two numbers from 0 to 255";
                    return false;
                }
                (r.*side).chars = {v[0].get<std::uint8_t>(), v[1].get<std::uint8_t>()};
                return true;
            }};
}

// The JSON keys of a port record; a key missing here is neither printed nor settable.
const FieldList<PortRecord>& Fields() {
    static const FieldList<PortRecord> fields = {
        {"interfaceType", Number(&PortRecord::interfaceType)},
        {"interfaceOptions", Number(&PortRecord::interfaceOptions)},
        {"baudRate", Number(&PortRecord::baudRate)},
        {"dataBits", Number(&PortRecord::dataBits)},
        {"stopBits", Number(&PortRecord::stopBits)},
        {"parity", Number(&PortRecord::parity)},
        {"ethernetPort", Number(&PortRecord::ethernetPort)},
        {"snDelimiterType", Number(&PortRecord::snDelimiterType)},
        {"snDelimiterValue", Number(&PortRecord::snDelimiterValue)},
        {"nsDelimiterType", Number(&PortRecord::nsDelimiterType)},
        {"nsDelimiterValue", Number(&PortRecord::nsDelimiterValue)},
        {"newDelimiter", Number(&PortRecord::newDelimiter)},
        {"snMask", DelimiterNumber(&PortRecord::sn, &config::NewDelimiter::mask)},
        {"snTimer", DelimiterNumber(&PortRecord::sn, &config::NewDelimiter::timer)},
        {"snCharCount", DelimiterNumber(&PortRecord::sn, &config::NewDelimiter::charCount)},
        {"snChars", Chars(&PortRecord::sn)},
        {"snMaxBytes", DelimiterNumber(&PortRecord::sn, &config::NewDelimiter::maxBytes)},
        {"nsMask", DelimiterNumber(&PortRecord::ns, &config::NewDelimiter::mask)},
        {"nsTimer", DelimiterNumber(&PortRecord::ns, &config::NewDelimiter::timer)},
        {"nsCharCount", DelimiterNumber(&PortRecord::ns, &config::NewDelimiter::charCount)},
        {"nsChars", Chars(&PortRecord::ns)},
        {"nsMaxBytes", DelimiterNumber(&PortRecord::ns, &config::NewDelimiter::maxBytes)},
        {"flowControl", Number(&PortRecord::flowControl)},
        {"keepSerialBuffer", Number(&PortRecord::keepSerialBuffer)},
        {"virtualCom", Number(&PortRecord::virtualCom)},
        {"reserved46", Number(&PortRecord::reserved46)},
        {"aliasName",
         {[](const PortRecord& r) { return json(std::string(r.Alias())); },
          [](const json& v, PortRecord& r, std::string& error) {
              // Length is counted in bytes of the JSON string, against kAliasMaxLength.
              if (!v.is_string() || v.get<std::string>().size() > config::kAliasMaxLength) {
                  error = "must be a text of at most 6 characters";
                  return false;
              }
              r.SetAlias(v.get<std::string>());
              return true;
          }}},
        {"linkMode",
         {[](const PortRecord& r) { return LinkModeToJson(r.linkMode); },
          [](const json& v, PortRecord& r, std::string& error) {
              return ApplyLinkModeJson(v, r.linkMode, error);
          }}},
    };
    return fields;
}

} // namespace

json PortRecordToJson(const PortRecord& record) {
    return ToObject(record, Fields());
}

// Rejects a non-object with its own message, then sets fields on a copy so the record changes only
// if every key was accepted.
bool ApplyPortJson(const json& object, PortRecord& record, std::string& error) {
    if (!object.is_object()) {
        error = "the settings must be a JSON object";
        return false;
    }
    PortRecord updated = record;
    if (!FromObject(object, updated, Fields(), error)) {
        return false;
    }
    record = updated;
    return true;
}

// Gives the file's summary and its ports, each port's object carrying a 1-based "port" number from
// its position in the list.
json SettingsToJson(const settingsfile::SettingsFileData& data) {
    const auto& s = data.summary;
    json summary = {{"modelName", std::string(platform::FieldText(s.modelName))},
                    {"ipAddress", platform::FormatIpv4(s.ipAddress)},
                    {"netmask", platform::FormatIpv4(s.netmask)},
                    {"gateway", platform::FormatIpv4(s.gateway)},
                    {"snmpName", std::string(platform::FieldText(s.snmpName))},
                    {"snmpLocation", std::string(platform::FieldText(s.snmpLocation))},
                    {"snmpContact", std::string(platform::FieldText(s.snmpContact))},
                    {"portCount", s.portCount}};
    json ports = json::array();
    for (std::size_t i = 0; i < data.ports.size(); ++i) {
        json port = PortRecordToJson(data.ports[i]);
        port["port"] = i + 1;
        ports.push_back(std::move(port));
    }
    return {{"summary", summary}, {"ports", ports}};
}

} // namespace cli
