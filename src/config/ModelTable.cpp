#include "config/ModelTable.h"

#include "platform/Files.h"

#include "config/ConfigConnection.h"
#include "platform/TcpSocket.h"

#include <system_error>

#ifndef PORTELLE_SHARE_DIR
#define PORTELLE_SHARE_DIR "/usr/local/share/portelle"
#endif

namespace config {

Layout LayoutOf(std::string_view category) {
    if (category == kQsNormal || category == kQsSpecial) {
        return Layout::Qs;
    }
    if (category == kZetaNormal || category == kZetaSpecial) {
        return Layout::Zeta;
    }
    return Layout::Plain;
}

bool IsQs(std::string_view category) {
    return LayoutOf(category) == Layout::Qs;
}

bool IsZeta(std::string_view category) {
    return LayoutOf(category) == Layout::Zeta;
}

std::uint16_t ConfigPortOf(std::string_view category) {
    return IsQs(category) ? kQsConfigPort : kConfigPort;
}

std::uint8_t CategoryCode(std::string_view category) {
    for (std::uint8_t code = 1; code <= 4; ++code) {
        if (CategoryName(code) == category) {
            return code;
        }
    }
    return 0;
}

std::string_view CategoryName(std::uint8_t code) {
    switch (code) {
    case 1:
        return kNormal;
    case 2:
        return kZetaNormal;
    case 3:
        return kQsNormal;
    case 4:
        return kQsSpecial;
    default:
        return {};
    }
}

bool ModelTable::Load(const std::filesystem::path& file) {
    return ini_.Load(file);
}

std::optional<std::string> ModelTable::Lookup(std::string_view model, std::string_view key) const {
    if (auto value = ini_.Get(model, key)) {
        return value;
    }
    const bool family = model.starts_with("QS") || model.starts_with("PK");
    const auto dash = model.find('-');
    if (family && dash != std::string_view::npos) {
        return ini_.Get(model.substr(0, dash), key);
    }
    return std::nullopt;
}

std::string ModelTable::GetString(std::string_view model, std::string_view key,
                                  std::string_view defaultValue) const {
    auto value = Lookup(model, key);
    return value ? *value : std::string(defaultValue);
}

int ModelTable::GetInt(std::string_view model, std::string_view key, int defaultValue) const {
    const auto value = Lookup(model, key);
    if (!value) {
        return defaultValue;
    }
    return platform::ParseProfileInt(*value).value_or(0);
}

std::string ModelTable::Category(std::string_view model) const {
    std::string name = GetString(model, kKeyCategory, kNormal);
    if (name.size() > kCategoryMaxLength) {
        name.resize(kCategoryMaxLength);
    }
    return name;
}

int ModelTable::Ports(std::string_view model) const {
    return GetInt(model, kKeyPorts, 0);
}

int ModelTable::UdpDestinations(std::string_view model, int defaultValue) const {
    return GetInt(model, kKeyUdpDestinations, defaultValue);
}

std::filesystem::path LocateModelTable() {
    const auto found = platform::FindCompanion(kModelTableFile, PORTELLE_SHARE_DIR);
    return found.empty() ? std::filesystem::path(kModelTableFile) : found;
}

std::string CategoryOf(const inventory::DeviceRecord& device, const ModelTable& table) {
    const std::string_view code = CategoryName(device.modelCategory);
    if (!code.empty()) {
        return std::string(code);
    }
    return table.Category(inventory::FieldText(device.modelName));
}

std::optional<std::uint8_t> ProbeCategory(platform::Ipv4 address, unsigned timeoutMs,
                                          const ProbePorts& ports) {
    const std::pair<std::uint16_t, std::uint8_t> order[] = {
        {ports.qsNormal, 3}, {ports.normal, 1}, {ports.qsSpecial, 4}};
    for (const auto& [port, code] : order) {
        platform::TcpSocket socket;
        if (socket.Create() && socket.ConnectWithin(address, port, timeoutMs)) {
            return code;
        }
    }
    return std::nullopt;
}

void ProbeCategoryIfUnknown(inventory::DeviceRecord& device, unsigned timeoutMs,
                            const ProbePorts& ports) {
    if (device.modelCategory >= 1 && device.modelCategory <= 4) {
        return;
    }
    if (const auto code = ProbeCategory(device.ipAddress, timeoutMs, ports)) {
        device.modelCategory = *code;
    }
}

} // namespace config
