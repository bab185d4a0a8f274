// The JSON of `portelle-cli port set --from` on foreign text: parsing, applying it to a port
// record and printing the record back. Each input starts from a fresh record: nothing is kept
// between inputs.

#include "cli/PortSupport.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const nlohmann::json wanted = nlohmann::json::parse(text, nullptr, false);
    if (wanted.is_discarded()) {
        return 0;
    }
    config::PortRecord record;
    std::string error;
    if (cli::ApplyPortJson(wanted, record, error)) {
        // What was applied prints, and applies again to the same record.
        const nlohmann::json printed = cli::PortRecordToJson(record);
        config::PortRecord again;
        if (!cli::ApplyPortJson(printed, again, error) || cli::PortRecordToJson(again) != printed) {
            __builtin_trap();
        }
    }
    return 0;
}
