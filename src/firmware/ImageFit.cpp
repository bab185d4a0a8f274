/*
 * Decides, before anything is sent, whether an image file fits a device category, and returns a
 * filled message text when it does not. LimitsOf gives the form and size bounds for each category.
 * The file overload reads the whole file and passes it to the content overload. That overload
 * first checks that the form (HEX text or raw) matches, then, for HEX text, validates the records
 * and counts their data bytes through CheckHexRecords, and finally checks the size against the
 * bounds.
 */
#include "firmware/ImageFit.h"

#include "resources/StringTable.h"

#include <fstream>
#include <iterator>

namespace firmware {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

std::string Where(const TransferDevice& device) {
    return platform::FormatIpv4(device.ipAddress);
}

// Every record valid and of type 0..3; the data bytes counted. A refusal text, or nothing.
std::optional<std::string> CheckHexRecords(std::string_view content, std::string_view name,
                                           const TransferDevice& device, std::uint64_t& data) {
    // Words are numbered from 1 in file order, so the messages name the record as the user counts
    // it.
    data = 0;
    int number = 0;
    std::size_t at = 0;
    while (at < content.size()) {
        const std::size_t start = content.find_first_not_of(" \t\r\n\f\v", at);
        if (start == std::string_view::npos) {
            break;
        }
        std::size_t end = content.find_first_of(" \t\r\n\f\v", start);
        if (end == std::string_view::npos) {
            end = content.size();
        }
        at = end;
        ++number;
        const std::string_view word = content.substr(start, end - start);
        // A word longer than kHexWordLimit is refused here as a bad record, because
        // PlanHexTransfer would cut it at that length.
        const std::optional<HexRecord> record =
            word.size() <= kHexWordLimit ? DecodeHexRecord(word) : std::nullopt;
        if (!record) {
            return res::Fill(res::kImageBadRecord, {std::to_string(number), name});
        }
        if (record->type > 3) {
            return res::Fill(res::kImageRecordType,
                             {std::to_string(number), name, std::to_string(record->type),
                              device.modelName, Where(device)});
        }
        // Only data records count toward the size, so for HEX files the limits apply to the image
        // bytes, not to the length of the text.
        if (record->type == 0) {
            data += record->data.size();
        }
        // Records after the end record are neither validated nor counted.
        if (record->type == 1) {
            break; // the transfer sends nothing after the end record
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<ImageLimits> LimitsOf(config::Category category) {
    switch (category) {
    case config::Category::Normal:
        return ImageLimits{true, 1, kMiB};
    case config::Category::ZetaNormal:
        // The raw image must hold at least the 16 bytes the image check takes from its end.
        return ImageLimits{false, kImageCheckBytes, 16 * kMiB};
    case config::Category::QsNormal:
    case config::Category::QsSpecial:
    case config::Category::QsOriginal:
        return ImageLimits{false, 1, 16 * kMiB};
    default:
        return std::nullopt;
    }
}

bool LooksLikeIntelHex(std::string_view content) {
    const std::size_t first = content.find_first_not_of(" \t\r\n\f\v");
    return first != std::string_view::npos && content[first] == ':';
}

std::optional<std::string> ImageRefusal(std::string_view content, std::string_view name,
                                        const ImageLimits& limits, const TransferDevice& device) {
    if (content.empty()) {
        return res::Fill(res::kImageEmpty, {name});
    }
    const bool hex = LooksLikeIntelHex(content);
    if (limits.hexText && !hex) {
        return res::Fill(res::kImageNeedsHex, {device.modelName, Where(device), name});
    }
    if (!limits.hexText && hex) {
        return res::Fill(res::kImageNeedsBinary, {device.modelName, Where(device), name});
    }
    // For raw images the size is the file length; for HEX text CheckHexRecords replaces it with
    // the data-byte count.
    std::uint64_t size = content.size();
    if (limits.hexText) {
        if (auto refusal = CheckHexRecords(content, name, device, size)) {
            return refusal;
        }
        // A HEX file with only address or end records has no data, and this gets its own message
        // rather than the too-small one.
        if (size == 0) {
            return res::Fill(res::kImageNoData, {name});
        }
    }
    // The maximum is checked before the minimum. A 10-byte ZETA file passes the maximum and is
    // then refused with a minimum of 16.
    if (size > limits.maximum) {
        return res::Fill(res::kImageTooLarge, {name, std::to_string(size), device.modelName,
                                               Where(device), std::to_string(limits.maximum)});
    }
    if (size < limits.minimum) {
        return res::Fill(res::kImageTooSmall, {name, std::to_string(size), device.modelName,
                                               Where(device), std::to_string(limits.minimum)});
    }
    return std::nullopt;
}

std::optional<std::string> ImageRefusal(const std::filesystem::path& image,
                                        config::Category category, const TransferDevice& device) {
    const std::optional<ImageLimits> limits = LimitsOf(category);
    if (!limits) {
        return std::nullopt; // nothing is sent to such a device anyway
    }
    std::ifstream in(image, std::ios::binary);
    if (!in) {
        return res::Fill(res::kImageUnreadable, {image.string()});
    }
    const std::string content(std::istreambuf_iterator<char>(in), {});
    // A read that fails partway counts as unreadable rather than being checked as a shorter image.
    if (in.bad()) {
        return res::Fill(res::kImageUnreadable, {image.string()});
    }
    return ImageRefusal(content, image.string(), *limits, device);
}

} // namespace firmware
