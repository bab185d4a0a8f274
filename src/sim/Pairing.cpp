/*
 * Reads a pairing request out of a management frame and works out what it does to a wireless
 * unit's AP text. ReadPairing sorts the frame into one of four kinds by its action, mode and
 * security bytes. It then takes the credential text and, except for WPS, the network name, key and
 * domain, plus the device name and peer MAC for WDS kinds. On any failure it fills `why`.
 * ApplyPairing takes that request with the unit's current and pre-pairing texts and returns the
 * new text or a refusal reason. It keeps no state between calls, so the caller must store the
 * pre-pairing text.
 */
#include "Pairing.h"

#include "ManagementFrame.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace sim {

namespace {

// Offsets used only by pairing frames. The credential text from 71 is cut at kOffDeviceName (90)
// in WDS and unpair frames, and at kOffAction (108) in the others.
constexpr std::size_t kOffDeviceName = 90;
constexpr std::size_t kOffAction = 108;
constexpr std::size_t kOffMode = 109;
constexpr std::size_t kOffSsid = 110;
constexpr std::size_t kOffAdHoc = 148;
constexpr std::size_t kOffSecurity = 149;
constexpr std::size_t kOffKey = 150;
constexpr std::size_t kOffDomain = 192;
constexpr std::size_t kOffPeer = 193;

constexpr const char* kAccessPoint = "^-^AW";
constexpr const char* kStation = "^-^SW";
// This marker starts with kAccessPoint, so a linked text still contains the access-point marker.
constexpr const char* kLinked = "^-^AW@";

// A NUL-terminated text in [at, end); nothing when the NUL is missing.
std::optional<std::string> TextAt(const std::uint8_t* frame, std::size_t at, std::size_t end) {
    // The search stops at `end`, so a field without its NUL gives nothing instead of running into
    // the next field. A NUL at `at` gives an empty string, and each caller decides whether empty
    // is allowed.
    const std::uint8_t* begin = frame + at;
    const std::uint8_t* nul = std::find(begin, frame + end, 0);
    if (nul == frame + end) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(nul - begin));
}

bool Has(const std::string& text, const char* marker) {
    return text.find(marker) != std::string::npos;
}

// `text` with the first `marker` replaced by `replacement`.
std::string Replace(std::string text, const std::string& marker, const std::string& replacement) {
    const auto at = text.find(marker);
    if (at != std::string::npos) {
        text.replace(at, marker.size(), replacement);
    }
    // The result is cut to kMaxApInfo characters whether or not the marker was found. This bounds
    // a text that grows by the appended network name.
    return text.substr(0, kMaxApInfo);
}

} // namespace

const char* KindName(PairingRequest::Kind kind) {
    switch (kind) {
    case PairingRequest::Kind::Wds:
        return "wds";
    case PairingRequest::Kind::AdHoc:
        return "adhoc";
    case PairingRequest::Kind::Wps:
        return "wps";
    case PairingRequest::Kind::Unpair:
        return "unpair";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

std::optional<PairingRequest> ReadPairing(const std::uint8_t* frame, std::string& why) {
    PairingRequest r;
    const std::uint8_t action = frame[kOffAction];
    const std::uint8_t mode = frame[kOffMode];
    const std::uint8_t security = frame[kOffSecurity];
    using Kind = PairingRequest::Kind;
    // WDS and unpair share mode and security and differ only in action (1 or 2). Ad hoc also needs
    // the byte at 148 set to 1. Any other combination is refused.
    if (action == 2 && (mode == 10 || mode == 11) && security == 8) {
        r.kind = Kind::Unpair;
    } else if (action == 1 && (mode == 10 || mode == 11) && security == 8) {
        r.kind = Kind::Wds;
    } else if (action == 1 && mode == 5 && security == 2 && frame[kOffAdHoc] == 1) {
        r.kind = Kind::AdHoc;
    } else if (action == 1 && mode == 0xFF && security == 16) {
        r.kind = Kind::Wps;
    } else {
        why = "unknown pairing action";
        return std::nullopt;
    }
    const bool wds = r.kind == Kind::Wds || r.kind == Kind::Unpair;
    // A WDS request's device name at 90 ends the room of the credential text.
    r.credentials = CredentialText(frame, wds ? kOffDeviceName : kOffAction);
    // A WPS request carries only credentials. The network name, key, domain, device name and peer
    // keep their defaults.
    if (r.kind == Kind::Wps) {
        return r;
    }
    // Only mode 11 clears `first`. Ad hoc (mode 5) leaves it true.
    r.first = mode != 11;
    const auto ssid = TextAt(frame, kOffSsid, 143);
    const auto key = TextAt(frame, kOffKey, kOffDomain);
    // An empty network name is refused here. An empty key passes this check but then fails the
    // 13-character rule below.
    if (!ssid || ssid->empty() || !key) {
        why = "network name or key without its end";
        return std::nullopt;
    }
    r.ssid = *ssid;
    r.key = *key;
    // The cast to unsigned char keeps bytes of 0x80 and above valid for std::isalnum.
    if (r.key.size() != 13 || !std::all_of(r.key.begin(), r.key.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0;
        })) {
        why = "the key is not 13 letters and digits";
        return std::nullopt;
    }
    r.domain = frame[kOffDomain];
    if (r.domain > 3) {
        why = "no such regulatory domain";
        return std::nullopt;
    }
    // Only WDS and unpair frames carry a device name and a peer MAC.
    if (wds) {
        const auto name = TextAt(frame, kOffDeviceName, kOffAction);
        if (!name || name->empty()) {
            why = "device name without its end";
            return std::nullopt;
        }
        r.deviceName = *name;
        std::memcpy(r.peer.data(), frame + kOffPeer, 6);
    }
    return r;
}

PairingOutcome ApplyPairing(const PairingRequest& request, const std::string& apInfo,
                            const std::string& original) {
    using Kind = PairingRequest::Kind;
    PairingOutcome out;
    // Starting from the current text means every refusal hands the text back unchanged.
    out.apInfo = apInfo;
    switch (request.kind) {
    case Kind::Wds:
        // The check and the replacement both use the pre-pairing text, so a second WDS request
        // replaces the earlier link rather than adding to it. For example, "^-^AW x" with network
        // "net" becomes "^-^AW@net x".
        if (!Has(original, kAccessPoint)) {
            out.reason = "not an access point";
            return out;
        }
        out.apInfo = Replace(original, kAccessPoint, std::string(kLinked) + request.ssid);
        break;
    case Kind::AdHoc:
        if (!Has(original, kStation)) {
            out.reason = "not a station";
            return out;
        }
        // For example, "^-^SW" with network "lan" becomes "^-^SW#lan".
        out.apInfo = Replace(original, kStation, std::string(kStation) + "#" + request.ssid);
        break;
    case Kind::Wps:
        // If a text holds both markers, the access-point one is the one changed.
        if (Has(original, kAccessPoint)) {
            out.apInfo = Replace(original, kAccessPoint, std::string(kAccessPoint) + "+WPS");
        } else if (Has(original, kStation)) {
            out.apInfo = Replace(original, kStation, std::string(kStation) + "+WPS");
        } else {
            out.reason = "not a wireless unit";
            return out;
        }
        break;
    case Kind::Unpair:
        // Unpair tests the current text for the link marker, then restores the whole pre-pairing
        // text.
        if (!Has(apInfo, kLinked)) {
            out.reason = "no WDS link to take down";
            return out;
        }
        out.apInfo = original;
        break;
    }
    out.applied = true;
    return out;
}

} // namespace sim
