#include "cli/PortSupport.h"

#include <cstdio>
#include <functional>
#include <map>

namespace cli {
namespace {

using config::PortRecord;
using nlohmann::json;

std::string Hex(const std::uint8_t* data, std::size_t length) {
    std::string text;
    char pair[3];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", data[i]);
        text += pair;
    }
    return text;
}

// One field: how it goes to JSON and how it is set from JSON.
struct Field {
    std::function<json(const PortRecord&)> get;
    std::function<bool(const json&, PortRecord&, std::string&)> set;
};

template <typename T> Field Number(T PortRecord::*member) {
    return {[member](const PortRecord& r) { return json(r.*member); },
            [member](const json& v, PortRecord& r, std::string& error) {
                if (!v.is_number_unsigned() ||
                    v.get<std::uint64_t>() > std::numeric_limits<T>::max()) {
                    error = "must be a number from 0 to " +
                            std::to_string(std::numeric_limits<T>::max());
                    return false;
                }
                r.*member = static_cast<T>(v.get<std::uint64_t>());
                return true;
            }};
}

template <typename T>
Field DelimiterNumber(config::NewDelimiter PortRecord::*side, T config::NewDelimiter::*member) {
    return {[side, member](const PortRecord& r) { return json((r.*side).*member); },
            [side, member](const json& v, PortRecord& r, std::string& error) {
                if (!v.is_number_unsigned() ||
                    v.get<std::uint64_t>() > std::numeric_limits<T>::max()) {
                    error = "must be a number from 0 to " +
                            std::to_string(std::numeric_limits<T>::max());
                    return false;
                }
                (r.*side).*member = static_cast<T>(v.get<std::uint64_t>());
                return true;
            }};
}

Field Chars(config::NewDelimiter PortRecord::*side) {
    return {[side](const PortRecord& r) {
                return json::array({(r.*side).chars[0], (r.*side).chars[1]});
            },
            [side](const json& v, PortRecord& r, std::string& error) {
                if (!v.is_array() || v.size() != 2 || !v[0].is_number_unsigned() ||
                    !v[1].is_number_unsigned() || v[0].get<unsigned>() > 255 ||
                    v[1].get<unsigned>() > 255) {
                    error = "must be two numbers from 0 to 255";
                    return false;
                }
                (r.*side).chars = {v[0].get<std::uint8_t>(), v[1].get<std::uint8_t>()};
                return true;
            }};
}

const std::vector<std::pair<std::string, Field>>& Fields() {
    static const std::vector<std::pair<std::string, Field>> fields = {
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
              if (!v.is_string() || v.get<std::string>().size() > config::kAliasMaxLength) {
                  error = "must be a text of at most 6 characters";
                  return false;
              }
              r.SetAlias(v.get<std::string>());
              return true;
          }}},
        {"linkMode", Number(&PortRecord::linkMode)},
        {"modeAddress",
         {[](const PortRecord& r) { return json(platform::FormatIpv4(r.modeAddress)); },
          [](const json& v, PortRecord& r, std::string& error) {
              const auto a =
                  v.is_string() ? platform::ParseIpv4(v.get<std::string>()) : std::nullopt;
              if (!a) {
                  error = "must be a dotted IPv4 address";
                  return false;
              }
              r.modeAddress = *a;
              return true;
          }}},
        {"modePort", Number(&PortRecord::modePort)},
        {"filterFlag", Number(&PortRecord::filterFlag)},
        {"udpLocalPort", Number(&PortRecord::udpLocalPort)},
        {"modeBlock",
         {[](const PortRecord& r) {
              const std::size_t n =
                  std::min<std::size_t>(r.modeBlockLength, config::kModeBlockSize);
              return json(Hex(r.modeBlock.data(), n));
          },
          [](const json& v, PortRecord& r, std::string& error) {
              const std::string text = v.is_string() ? v.get<std::string>() : std::string("?");
              if (text.size() % 2 != 0 || text.size() > 2 * config::kModeBlockSize ||
                  text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                  error = "must be hexadecimal text of at most 256 bytes";
                  return false;
              }
              r.modeBlock.fill(0);
              for (std::size_t i = 0; i < text.size() / 2; ++i) {
                  r.modeBlock[i] =
                      static_cast<std::uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
              }
              r.modeBlockLength = static_cast<std::uint32_t>(text.size() / 2);
              return true;
          }}},
        {"modeBlockLength", Number(&PortRecord::modeBlockLength)},
    };
    return fields;
}

} // namespace

json PortRecordToJson(const PortRecord& record) {
    json object = json::object();
    for (const auto& [name, field] : Fields()) {
        object[name] = field.get(record);
    }
    return object;
}

bool ApplyPortJson(const json& object, PortRecord& record, std::string& error) {
    if (!object.is_object()) {
        error = "the settings must be a JSON object";
        return false;
    }
    PortRecord updated = record;
    // modeBlock first, so an explicit modeBlockLength given beside it wins.
    for (const char* first : {"modeBlock"}) {
        if (object.contains(first)) {
            for (const auto& [name, field] : Fields()) {
                if (name == first && !field.set(object.at(first), updated, error)) {
                    error = std::string("\"") + first + "\" " + error;
                    return false;
                }
            }
        }
    }
    for (const auto& [key, value] : object.items()) {
        if (key == "modeBlock") {
            continue;
        }
        const std::string& name = key; // a structured binding cannot be captured before C++20's
                                       // later fixes (clang 14)
        const auto it = std::find_if(Fields().begin(), Fields().end(),
                                     [&name](const auto& f) { return f.first == name; });
        if (it == Fields().end()) {
            error = "unknown key \"" + key + "\"";
            return false;
        }
        if (!it->second.set(value, updated, error)) {
            error = "\"" + key + "\" " + error;
            return false;
        }
    }
    if (updated.modeBlockLength > config::kModeBlockSize) {
        error = "\"modeBlockLength\" must be at most 256";
        return false;
    }
    record = updated;
    return true;
}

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
