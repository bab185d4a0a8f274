#include "cli/SearchOptions.h"

#include "inventory/TargetRules.h"

#include <sstream>

namespace cli {
namespace {

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        if (!inventory::RemoveSpaces(item).empty()) {
            items.push_back(item);
        }
    }
    return items;
}

} // namespace

TargetsFromFlags ApplySearchFlags(const inventory::SearchTargets& stored,
                                  const SearchFlags& flags) {
    using inventory::SearchMode;
    TargetsFromFlags result;
    result.targets = stored;
    inventory::SearchTargets& targets = result.targets;

    std::optional<SearchMode> mode;
    if (flags.mode) {
        if (*flags.mode == "broadcast") {
            mode = SearchMode::Broadcast;
        } else if (*flags.mode == "ip") {
            mode = SearchMode::ByIp;
        } else if (*flags.mode == "mac") {
            mode = SearchMode::ByMac;
        } else {
            result.error = "--mode must be broadcast, ip or mac";
            return result;
        }
    }

    if (flags.broadcast) {
        const auto address = platform::ParseIpv4(inventory::RemoveSpaces(*flags.broadcast));
        if (!address) {
            result.error = std::string(inventory::kIpInvalidText);
            return result;
        }
        targets.broadcastAddress = *address;
        mode = mode.value_or(SearchMode::Broadcast);
    }

    if (flags.ipList) {
        targets.ipList.clear();
        targets.ipRanges.clear();
        for (const auto& item : SplitList(*flags.ipList)) {
            const auto edited = inventory::EditIpEntry(item);
            const auto entry =
                edited.Accepted() ? inventory::ParseIpEntry(*edited.text) : std::nullopt;
            if (!entry) {
                result.error = edited.message.empty() ? std::string(inventory::kIpInvalidText)
                                                      : edited.message;
                return result;
            }
            if (entry->isRange) {
                targets.ipRanges.push_back(entry->range);
            } else {
                targets.ipList.push_back(entry->address);
            }
        }
        mode = mode.value_or(SearchMode::ByIp);
    }
    if (flags.rate) {
        const auto rate = inventory::ParseRangeRate(*flags.rate);
        if (!rate) {
            result.error =
                inventory::IntegerRangeText(inventory::kMinRangeRate, inventory::kMaxRangeRate);
            return result;
        }
        targets.rangeRate = *rate;
    }
    if (const auto notice = inventory::RangeSecurityNotice(targets.ipRanges);
        !notice.empty() && mode.value_or(stored.mode) == SearchMode::ByIp) {
        result.notices.push_back(notice);
    }

    if (flags.macList) {
        targets.macList.clear();
        targets.macRangeOn = false;
        for (const auto& item : SplitList(*flags.macList)) {
            const auto edited = inventory::EditMacEntry(inventory::RemoveSpaces(item));
            if (!edited.Accepted()) {
                result.error = edited.message;
                return result;
            }
            targets.macList.push_back(*platform::ParseMac(*edited.text));
        }
        mode = mode.value_or(SearchMode::ByMac);
    }
    if (flags.macRange) {
        const std::string text = inventory::RemoveSpaces(*flags.macRange);
        const auto tilde = text.find('~');
        const auto from = tilde == std::string::npos
                              ? inventory::EditMacEntry(text)
                              : inventory::EditMacEntry(text.substr(0, tilde));
        const auto to = tilde == std::string::npos
                            ? inventory::EditMacEntry("")
                            : inventory::EditMacEntry(text.substr(tilde + 1));
        if (!from.Accepted() || !to.Accepted()) {
            result.error = std::string(inventory::kMacInvalidText);
            return result;
        }
        const auto fromMac = *platform::ParseMac(*from.text);
        const auto toMac = *platform::ParseMac(*to.text);
        if (inventory::CheckMacRange(inventory::MacToFields(fromMac),
                                     inventory::MacToFields(toMac))) {
            result.error = std::string(inventory::kMacFromAboveToText);
            return result;
        }
        targets.macRangeOn = true;
        targets.macFrom = fromMac;
        targets.macTo = toMac;
        mode = mode.value_or(SearchMode::ByMac);
    }

    targets.mode = mode.value_or(stored.mode);
    if (targets.mode == SearchMode::ByMac && !targets.macRangeOn && targets.macList.empty()) {
        result.notices.push_back(std::string(inventory::kNoMacSelectedText));
    }
    return result;
}

} // namespace cli
