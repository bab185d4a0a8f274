#pragma once
// IPv4 and MAC address values and their texts.
//
// An IPv4 address is held in wire order everywhere: the four octets in dotted order, in memory as
// they appear on the wire (what `in_addr::s_addr` holds). Comparisons "as numbers" go through
// HostOrder().

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using Ipv4 = std::uint32_t; // wire order
using Mac = std::array<std::uint8_t, 6>;

// Builds a wire-order address from its dotted octets a.b.c.d.
constexpr Ipv4 MakeIpv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    // Wire order in memory on a little-endian host: a is the lowest byte.
    return static_cast<Ipv4>(a) | (static_cast<Ipv4>(b) << 8) | (static_cast<Ipv4>(c) << 16) |
           (static_cast<Ipv4>(d) << 24);
}

// The four octets of a wire-order address in dotted order.
std::array<std::uint8_t, 4> Octets(Ipv4 wire);
Ipv4 FromOctets(const std::uint8_t* octets);
void ToOctets(Ipv4 wire, std::uint8_t* out);

// The address as a 32-bit big-endian number (a.b.c.d -> a<<24 | ...), for ordering and ranges.
std::uint32_t HostOrder(Ipv4 wire);
Ipv4 FromHostOrder(std::uint32_t value);

// "%d.%d.%d.%d".
std::string FormatIpv4(Ipv4 wire);

// Strict dotted quad: four decimal numbers 0..255 separated by dots, nothing else.
std::optional<Ipv4> ParseIpv4(std::string_view text);

// "%.2hx:%.2hx:%.2hx:%.2hx:%.2hx:%.2hx" upper-cased.
std::string FormatMac(const Mac& mac);

// Six hexadecimal groups of one or two digits separated by ':'.
std::optional<Mac> ParseMac(std::string_view text);

// The six bytes as an unsigned big-endian number.
std::uint64_t MacValue(const Mac& mac);

bool IsClassD(Ipv4 wire);

} // namespace platform
