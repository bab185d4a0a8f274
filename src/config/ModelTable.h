#pragma once
// The model table "Portelle.ini": per model name, its category ("COMConfiguration"), its number
// of serial ports ("Ports") and of UDP destination groups ("UDPDestinations"). Also the model
// categories, how a device's category is decided, and the category probe.

#include "inventory/DeviceRecord.h"
#include "platform/Ini.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace config {

inline constexpr char kModelTableFile[] = "Portelle.ini";

// Category names.
inline constexpr char kNormal[] = "Normal";
inline constexpr char kZetaNormal[] = "ZETA_Normal";
inline constexpr char kZetaSpecial[] = "ZETA_Special";
inline constexpr char kQsNormal[] = "QS_Normal";
inline constexpr char kQsSpecial[] = "QS_Special";
inline constexpr char kQsOriginal[] = "QS_Original";

// Model table keys.
inline constexpr char kKeyCategory[] = "COMConfiguration";
inline constexpr char kKeyPorts[] = "Ports";
inline constexpr char kKeyUdpDestinations[] = "UDPDestinations";
inline constexpr std::size_t kCategoryMaxLength = 29;

// Group counts when the table has none: the port pages use 8, the settings file 4.
inline constexpr int kPageUdpGroups = 8;
inline constexpr int kFileUdpGroups = 4;

// The model categories. The table's text is parsed once, where it is read (ModelTable::Category,
// CategoryOf); everything after works on this value. Other is any text without a meaning of its
// own: it behaves like Normal in configuration.
enum class Category : std::uint8_t {
    Normal,
    ZetaNormal,
    ZetaSpecial,
    QsNormal,
    QsSpecial,
    QsOriginal,
    Other,
};
Category ParseCategory(std::string_view name);
// The category's name; empty for Other.
std::string_view CategoryName(Category category);
// The device code of a category (1..4), 0 for categories without one.
std::uint8_t CategoryCode(Category category);
// The category of a device code 1..4; nothing for other codes.
std::optional<Category> CategoryOfCode(std::uint8_t code);

// The page layout of a category; Other and QsOriginal are plain.
enum class Layout { Plain, Zeta, Qs };
Layout LayoutOf(Category category);
bool IsQs(Category category);
bool IsZeta(Category category);
// 55960 for the QS categories, 23 otherwise.
std::uint16_t ConfigPortOf(Category category);

class ModelTable {
public:
    ModelTable() = default;
    // False when the file cannot be read; the table is empty then (every lookup gives its
    // default).
    bool Load(const std::filesystem::path& file);
    void Parse(std::string_view text) { ini_.Parse(text); }

    // A key of a model: the model's own section, then (for names beginning with "QS" or "PK"
    // that hold a '-') the section named by the part before the first '-', then the default.
    std::optional<std::string> Lookup(std::string_view model, std::string_view key) const;
    std::string GetString(std::string_view model, std::string_view key,
                          std::string_view defaultValue) const;
    int GetInt(std::string_view model, std::string_view key, int defaultValue) const;

    // "COMConfiguration" of a model as written (at most 29 characters), default "Normal".
    std::string CategoryText(std::string_view model) const;
    config::Category Category(std::string_view model) const;
    int Ports(std::string_view model) const; // default 0
    int UdpDestinations(std::string_view model, int defaultValue) const;

private:
    platform::IniFile ini_;
};

// Where the table is: beside the executable, then in the installed share folder; the bare file
// name when neither holds it.
std::filesystem::path LocateModelTable();

// The category of a device: the table's value, replaced by the name of the device's own code
// when that is 1..4.
Category CategoryOf(const inventory::DeviceRecord& device, const ModelTable& table);

// The category probe: connects to 55955, 55952 and 55950 in turn (each a non-blocking connect
// of `timeoutMs`); the first that accepts decides the code (3, 1, 4). nullopt when none does.
struct ProbePorts {
    std::uint16_t qsNormal = 55955;
    std::uint16_t normal = 55952;
    std::uint16_t qsSpecial = 55950;
};
std::optional<std::uint8_t> ProbeCategory(platform::Ipv4 address, unsigned timeoutMs = 2000,
                                          const ProbePorts& ports = {});
// Probes when the device's code is 0 or above 4 and stores a found code in the record.
void ProbeCategoryIfUnknown(inventory::DeviceRecord& device, unsigned timeoutMs = 2000,
                            const ProbePorts& ports = {});

} // namespace config
