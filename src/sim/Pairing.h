#pragma once
// Wireless units and the pairing request (op 0x0B). A unit advertises its role in its AP text
// ("^-^AW" access point, "^-^SW" station); a pairing request with the unit's own credentials
// changes the role its AP text reports, and a WDS unpair request gives the text back:
//
//   WDS link          "^-^AW"  ->  "^-^AW@<ssid>"
//   ad hoc network    "^-^SW"  ->  "^-^SW#<ssid>"
//   WPS               "^-^AW"  ->  "^-^AW+WPS", "^-^SW" -> "^-^SW+WPS"
//   WDS unpair        the text the unit had before it was first paired
//
// The simulator's own reading of the frame: it shares nothing with the product's codec.

#include "Fleet.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

inline constexpr std::uint8_t kOpPairing = 0x0B;

struct PairingRequest {
    enum class Kind { Wds, AdHoc, Wps, Unpair } kind = Kind::Wds;
    bool first = true;       // WDS: the first (root) device of the pair
    std::string credentials; // "<user> <password>" as far as the frame leaves room for it
    std::string deviceName;
    std::string ssid;
    std::string key;
    std::uint8_t domain = 0;
    Mac peer{};
};

const char* KindName(PairingRequest::Kind kind);

// The request a frame of kFrameSize bytes carries; nothing with `why` set when the frame is not
// one a unit would take (unknown action, a text without its NUL, a key not of 13 letters and
// digits, a domain outside 0..3).
std::optional<PairingRequest> ReadPairing(const std::uint8_t* frame, std::string& why);

struct PairingOutcome {
    bool applied = false;
    std::string reason; // why not
    std::string apInfo; // the AP text afterwards
};

// What a unit with AP text `apInfo` does with `request`. `original` is the text the unit had
// before its first pairing (unpair returns to it).
PairingOutcome ApplyPairing(const PairingRequest& request, const std::string& apInfo,
                            const std::string& original);

} // namespace sim
