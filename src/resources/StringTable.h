#pragma once
// The catalogue of the utility's user-visible texts, by string id (the list is Texts.def). Texts
// stand exactly as the devices, users and scripts know them (odd spacing and spelling included):
// never "fix" one. Lookups are constexpr, so a module can keep a named constant for a text.

#include "resources/Version.h"

#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace res {

enum StringId : int {
#define PORTELLE_TEXT(name, id, text) name = id,
#include "resources/Texts.def"
#undef PORTELLE_TEXT
};

struct CatalogueEntry {
    int id;
    std::string_view text;
};

inline constexpr CatalogueEntry kCatalogue[] = {
#define PORTELLE_TEXT(name, id, text) {id, text},
#include "resources/Texts.def"
#undef PORTELLE_TEXT
};

// Whether the ids rise strictly: sorted, and no id twice.
constexpr bool SortedAndUnique(std::span<const CatalogueEntry> entries) {
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (entries[i - 1].id >= entries[i].id) {
            return false;
        }
    }
    return true;
}
static_assert(SortedAndUnique(kCatalogue), "Texts.def must be sorted by id, each id once");

// The text of a string id; empty (but NUL-terminated) for an id the catalogue does not hold.
constexpr std::string_view Text(int id) {
    std::size_t low = 0;
    std::size_t high = std::size(kCatalogue);
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (kCatalogue[mid].id < id) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    if (low < std::size(kCatalogue) && kCatalogue[low].id == id) {
        return kCatalogue[low].text;
    }
    return std::string_view("");
}

// A text with printf fields ("%d.%d.%d.%d", "%s") filled in.
template <typename... Args> std::string Format(int id, Args... args) {
    if constexpr (sizeof...(Args) == 0) {
        return std::string(Text(id));
    }
    const char* format = Text(id).data();
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// A text with numbered fields ("%1", "%2", ...) replaced by the arguments in that order.
std::string Fill(int id, std::initializer_list<std::string_view> args);

} // namespace res
