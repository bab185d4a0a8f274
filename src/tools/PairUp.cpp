/*
 * Decides which pairing two devices form from the role markers in their texts, and derives the
 * names and the random key used for it.
 */
#include "tools/PairUp.h"

#include "platform/SecureRandom.h"

#include <cstdio>

namespace tools {

namespace {

bool Has(std::string_view text, std::string_view marker) {
    return text.find(marker) != std::string_view::npos;
}

std::string LastThreeHex(const platform::Mac& mac) {
    char text[7];
    // The buffer holds six hex digits and the terminating NUL. A MAC ending 0a:1b:2c gives
    // "0a1b2c", hence "0a1b2cWDS", "0a1b2cROOTAP" and "0a1b2cSTA0".
    std::snprintf(text, sizeof text, "%02x%02x%02x", mac[3], mac[4], mac[5]);
    return text;
}

} // namespace

std::optional<protocol::PairingKind> PairingKindOf(std::string_view a, std::string_view b) {
    using protocol::PairingKind;
    // The linked-AP marker begins with the AP marker, so texts of linked access points match here
    // too.
    if (Has(a, kAccessPointMarker)) {
        if (Has(b, kStationMarker)) {
            return PairingKind::Wps;
        }
        if (Has(b, kAccessPointMarker)) {
            return PairingKind::Wds;
        }
        return std::nullopt;
    }
    if (Has(a, kStationMarker)) {
        if (Has(b, kStationMarker)) {
            return PairingKind::AdHoc;
        }
        if (Has(b, kAccessPointMarker)) {
            return PairingKind::Wps;
        }
    }
    // Reached when a has neither marker, or a is a station and b carries neither marker.
    return std::nullopt;
}

bool BothLinked(std::string_view a, std::string_view b) {
    return Has(a, kLinkedAccessPointMarker) && Has(b, kLinkedAccessPointMarker);
}

std::string PairingNetworkName(const platform::Mac& first) {
    return LastThreeHex(first) + "WDS";
}

std::string PairingDeviceName(const platform::Mac& mac, bool first) {
    return LastThreeHex(mac) + (first ? "ROOTAP" : "STA0");
}

platform::Result<std::string> MakePairingKey() {
    return platform::SecureRandomText(kPairingKeyLength, kPairingKeyAlphabet);
}

} // namespace tools
