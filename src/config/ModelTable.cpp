/*
 * Maps model categories between their table names, device codes and page layouts through one
 * array, and reads per-model keys from the model table's INI sections. A device's category comes
 * first from its own code and only then from the table entry for its model name. When the code is
 * unknown, a TCP probe of three ports can supply one. A missing key falls back to a family section
 * and then to the caller's default.
 */
#include "config/ModelTable.h"

#include "platform/Files.h"

#include "config/ConfigConnection.h"
#include "platform/TcpSocket.h"

#include <system_error>

#ifndef PORTELLE_SHARE_DIR
#define PORTELLE_SHARE_DIR "/usr/local/share/portelle"
#endif

namespace config {

namespace {

// One row per named category. Other has no row, so the name and code lookups give their empty
// results for it.
struct NamedCategory {
    Category category;
    const char* name;
    std::uint8_t code; // the device's modelCategory, 0 = none
};
// Two rows carry code 0, so ZetaSpecial and QsOriginal can be named but never arrive from a device
// code.
constexpr NamedCategory kCategories[] = {
    {Category::Normal, kNormal, 1},           {Category::ZetaNormal, kZetaNormal, 2},
    {Category::ZetaSpecial, kZetaSpecial, 0}, {Category::QsNormal, kQsNormal, 3},
    {Category::QsSpecial, kQsSpecial, 4},     {Category::QsOriginal, kQsOriginal, 0},
};

} // namespace

// The match is exact and case-sensitive, so "normal" or any unknown text yields Other.
Category ParseCategory(std::string_view name) {
    for (const NamedCategory& c : kCategories) {
        if (name == c.name) {
            return c.category;
        }
    }
    return Category::Other;
}

std::string_view CategoryName(Category category) {
    for (const NamedCategory& c : kCategories) {
        if (c.category == category) {
            return c.name;
        }
    }
    return {};
}

std::uint8_t CategoryCode(Category category) {
    for (const NamedCategory& c : kCategories) {
        if (c.category == category) {
            return c.code;
        }
    }
    return 0;
}

std::optional<Category> CategoryOfCode(std::uint8_t code) {
    for (const NamedCategory& c : kCategories) {
        // Code 0 is excluded explicitly because two rows share it; without the check
        // CategoryOfCode(0) would return ZetaSpecial.
        if (code != 0 && c.code == code) {
            return c.category;
        }
    }
    return std::nullopt;
}

Layout LayoutOf(Category category) {
    switch (category) {
    case Category::QsNormal:
    case Category::QsSpecial:
        return Layout::Qs;
    case Category::ZetaNormal:
    case Category::ZetaSpecial:
        return Layout::Zeta;
    default:
        return Layout::Plain;
    }
}

bool IsQs(Category category) {
    return LayoutOf(category) == Layout::Qs;
}

bool IsZeta(Category category) {
    return LayoutOf(category) == Layout::Zeta;
}

std::uint16_t ConfigPortOf(Category category) {
    return IsQs(category) ? kQsConfigPort : kConfigPort;
}

bool ModelTable::Load(const std::filesystem::path& file) {
    return ini_.Load(file);
}

std::optional<std::string> ModelTable::Lookup(std::string_view model, std::string_view key) const {
    if (auto value = ini_.Get(model, key)) {
        return value;
    }
    // The family fallback applies only when the model's own section lacks the key. "PK-100A" is
    // then looked up in section "PK", while "QS100", which has no dash, gets nothing.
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
    // A key that is present but not a number gives 0, not defaultValue.
    return platform::ParseProfileInt(*value).value_or(0);
}

std::string ModelTable::CategoryText(std::string_view model) const {
    std::string name = GetString(model, kKeyCategory, kNormal);
    // Truncation happens before ParseCategory, and every category name is shorter than 29
    // characters, so a longer text can never match one.
    if (name.size() > kCategoryMaxLength) {
        name.resize(kCategoryMaxLength);
    }
    return name;
}

Category ModelTable::Category(std::string_view model) const {
    return ParseCategory(CategoryText(model));
}

int ModelTable::Ports(std::string_view model) const {
    return GetInt(model, kKeyPorts, 0);
}

int ModelTable::UdpDestinations(std::string_view model, int defaultValue) const {
    return GetInt(model, kKeyUdpDestinations, defaultValue);
}

std::filesystem::path LocateModelTable() {
    const auto found = platform::FindCompanion(kModelTableFile, PORTELLE_SHARE_DIR);
    // A bare name is resolved against the working directory when it is opened.
    return found.empty() ? std::filesystem::path(kModelTableFile) : found;
}

Category CategoryOf(const inventory::DeviceRecord& device, const ModelTable& table) {
    // Codes 1..4 win over the table, so a device reporting 3 is QsNormal whatever its model name
    // says.
    if (const auto byCode = CategoryOfCode(device.modelCategory)) {
        return *byCode;
    }
    return table.Category(inventory::FieldText(device.modelName));
}

std::optional<std::uint8_t> ProbeCategory(platform::Ipv4 address, unsigned timeoutMs,
                                          const ProbePorts& ports) {
    const std::pair<std::uint16_t, std::uint8_t> order[] = {
        {ports.qsNormal, 3}, {ports.normal, 1}, {ports.qsSpecial, 4}};
    for (const auto& [port, code] : order) {
        // Each port gets a new socket, released at the end of its pass. When nothing answers, the
        // probe takes up to three timeouts.
        platform::TcpSocket socket;
        if (socket.Create() && socket.ConnectWithin(address, port, timeoutMs)) {
            return code;
        }
    }
    return std::nullopt;
}

void ProbeCategoryIfUnknown(inventory::DeviceRecord& device, unsigned timeoutMs,
                            const ProbePorts& ports) {
    // Codes 1..4 are kept without any connection, and a probe that finds nothing leaves the record
    // unchanged.
    if (device.modelCategory >= 1 && device.modelCategory <= 4) {
        return;
    }
    if (const auto code = ProbeCategory(device.ipAddress, timeoutMs, ports)) {
        device.modelCategory = *code;
    }
}

} // namespace config
