/*
 * Converts between wire-order IPv4 values and their octets, host-order numbers and dotted text,
 * and between MAC arrays and colon-separated hex text. The IPv4 byte layout is fixed by Octets and
 * MakeIpv4, which the other functions use. Both parsers accept only the exact form and otherwise
 * return nothing.
 */
#include "platform/Address.h"

#include <cctype>
#include <cstdio>

namespace platform {

std::array<std::uint8_t, 4> Octets(Ipv4 wire) {
    return {static_cast<std::uint8_t>(wire), static_cast<std::uint8_t>(wire >> 8),
            static_cast<std::uint8_t>(wire >> 16), static_cast<std::uint8_t>(wire >> 24)};
}

// Reads exactly four bytes, which the caller must supply.
Ipv4 FromOctets(const std::uint8_t* octets) {
    return MakeIpv4(octets[0], octets[1], octets[2], octets[3]);
}

void ToOctets(Ipv4 wire, std::uint8_t* out) {
    const auto o = Octets(wire);
    for (std::size_t i = 0; i < 4; ++i) {
        out[i] = o[i];
    }
}

std::uint32_t HostOrder(Ipv4 wire) {
    const auto o = Octets(wire);
    return (static_cast<std::uint32_t>(o[0]) << 24) | (static_cast<std::uint32_t>(o[1]) << 16) |
           (static_cast<std::uint32_t>(o[2]) << 8) | o[3];
}

Ipv4 FromHostOrder(std::uint32_t value) {
    return MakeIpv4(static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                    static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value));
}

std::string FormatIpv4(Ipv4 wire) {
    const auto o = Octets(wire);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", o[0], o[1], o[2], o[3]);
    return text;
}

std::optional<Ipv4> ParseIpv4(std::string_view text) {
    std::uint8_t octets[4];
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') {
                return std::nullopt;
            }
            ++pos;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            // Checking after each digit stops before overflow: "256" fails at its third digit and
            // "0001" at its fourth; "010" is read as decimal 10.
            if (++digits > 3 || value > 255) {
                return std::nullopt;
            }
            ++pos;
        }
        if (digits == 0) {
            return std::nullopt;
        }
        octets[part] = static_cast<std::uint8_t>(value);
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    return FromOctets(octets);
}

std::string FormatMac(const Mac& mac) {
    // Eighteen bytes hold 17 characters and the NUL.
    char text[18];
    std::snprintf(text, sizeof text, "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

std::optional<Mac> ParseMac(std::string_view text) {
    Mac mac{};
    std::size_t pos = 0;
    for (std::size_t part = 0; part < 6; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != ':') {
                return std::nullopt;
            }
            ++pos;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        while (pos < text.size() && std::isxdigit(static_cast<unsigned char>(text[pos]))) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[pos])));
            value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
            // At most two hex digits keep a group within 0..255; either case is accepted, and
            // "a:0B:..." is valid.
            if (++digits > 2) {
                return std::nullopt;
            }
            ++pos;
        }
        if (digits == 0) {
            return std::nullopt;
        }
        mac[part] = static_cast<std::uint8_t>(value);
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    return mac;
}

std::uint64_t MacValue(const Mac& mac) {
    std::uint64_t value = 0;
    for (auto b : mac) {
        // The first byte ends up most significant: 00:00:00:00:01:02 gives 0x102.
        value = (value << 8) | b;
    }
    return value;
}

bool IsClassD(Ipv4 wire) {
    // The top four bits are 1110, so the first octet is 224 to 239.
    return (Octets(wire)[0] & 0xF0) == 0xE0;
}

} // namespace platform
