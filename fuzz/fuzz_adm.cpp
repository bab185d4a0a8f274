// The .adm reader on foreign text: the first input byte picks the layout (QS or plain) of the
// target device; the rest is the file.

#include "config/ModelTable.h"
#include "settingsfile/SettingsFile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const config::ModelTable table = [] {
        config::ModelTable t;
        t.Parse("[QS7616]\nUDPDestinations=8\n[QS7116]\nUDPDestinations=23\n[BIG]\n"
                "UDPDestinations=400\n[NEG]\nUDPDestinations=-3\n");
        return t;
    }();
    if (size < 1) {
        return 0;
    }
    const config::Category categories[] = {config::Category::QsNormal, config::Category::Normal,
                                           config::Category::ZetaNormal,
                                           config::Category::QsSpecial};
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto file = settingsfile::ParseSettingsText(text, categories[data[0] % 4], table);
    if (file && file->ports.size() != file->summary.portCount) {
        __builtin_trap();
    }
    return 0;
}
