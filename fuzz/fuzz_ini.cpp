// The INI reader of the per-user settings store, Portelle.ini and Devices.ini on foreign text:
// parsing, every lookup the stores make, a change, and writing back must hold together. Each
// input gets a fresh file object: nothing is kept between inputs.

#include "platform/Ini.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::IniFile ini;
    ini.Parse(text);
    for (const std::string& section : ini.Sections()) {
        if (!ini.HasSection(section) || ini.KeyCount(section) != ini.Keys(section).size()) {
            __builtin_trap();
        }
        for (const std::string& key : ini.Keys(section)) {
            (void)ini.GetInt(section, key, 0);
            if (!ini.HasKey(section, key)) {
                __builtin_trap();
            }
        }
    }
    // Written out, the text reads back to the same sections and values.
    const std::string written = ini.Serialize();
    platform::IniFile back;
    back.Parse(written);
    if (back.Serialize() != written) {
        __builtin_trap();
    }
    // Changes keep the index right. Set() takes names as single lines (a name with a line break
    // inside, as a damaged file may hold, is cut there), so only such names are changed here.
    const std::vector<std::string> sections = ini.Sections();
    if (!sections.empty() && sections.front().find_first_of("\r\n") == std::string::npos) {
        const std::string& first = sections.front();
        ini.Set(first, "fuzz", "1");
        if (ini.GetInt(first, "FUZZ", 0) != 1 || !ini.DeleteKey(first, "fuzz") ||
            ini.HasKey(first, "fuzz") != back.HasKey(first, "fuzz")) {
            __builtin_trap();
        }
        ini.DeleteSection(first);
    }
    return 0;
}
