#pragma once
// The image checked against the device before a byte goes out: the form the device's transfer
// needs (Intel HEX text for "Normal", the raw image for the others), every HEX record valid with
// its checksum and of a type the transfer can send, and the size within what the category takes.

#include "config/ModelTable.h"
#include "firmware/FramedTransfer.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace firmware {

struct ImageLimits {
    bool hexText = false; // the image must be Intel HEX text (its data bytes are counted)
    std::uint64_t minimum = 1;
    std::uint64_t maximum = 0;
};
// Normal: HEX data within the 1 MiB that segment addressing reaches; ZETA: the raw image with
// at least the 16 bytes of its image check; QS: the raw image. Other categories send nothing.
std::optional<ImageLimits> LimitsOf(config::Category category);

// True when the text starts (after white space) with a record mark.
bool LooksLikeIntelHex(std::string_view content);

// Why `content` (the file `name`) cannot go to `device`; nothing when it fits.
std::optional<std::string> ImageRefusal(std::string_view content, std::string_view name,
                                        const ImageLimits& limits, const TransferDevice& device);
// The same for a file on disk.
std::optional<std::string> ImageRefusal(const std::filesystem::path& image,
                                        config::Category category, const TransferDevice& device);

} // namespace firmware
