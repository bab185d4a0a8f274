#pragma once
// Pair-Up's decisions: which link two wireless devices form from the roles their AP texts
// advertise, and the names and key the link is made with.

#include "platform/Address.h"
#include "platform/Result.h"
#include "protocol/PairingFrames.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tools {

// Role markers, found anywhere in a device's AP text.
inline constexpr std::string_view kAccessPointMarker = "^-^AW";
inline constexpr std::string_view kStationMarker = "^-^SW";
inline constexpr std::string_view kLinkedAccessPointMarker = "^-^AW@";

// The link for the first (`a`) and second (`b`) selected device, or nothing when their roles fit
// none. The first device's role is looked at first: an access point pairs with a station by WPS
// before it is taken for a WDS partner.
std::optional<protocol::PairingKind> PairingKindOf(std::string_view a, std::string_view b);
// Whether both devices are access points linked by an earlier Pair-Up.
bool BothLinked(std::string_view a, std::string_view b);

// Regulatory domains, by the index the request carries; shown in this order.
inline constexpr std::array<std::string_view, 4> kRegulatoryDomains = {"TW (NCC)", "US (FCC)",
                                                                       "EU (ETSI)", "CN (CCC)"};
inline constexpr char kPairUpSection[] = "Pair_Up";
inline constexpr char kOperationAreaKey[] = "OPERATIONAREA";
inline constexpr int kDefaultOperationArea = 2;

// The network name: the first device's last three MAC bytes in lower-case hex, then "WDS".
std::string PairingNetworkName(const platform::Mac& first);
// WDS device names: "<hex>ROOTAP" for the first device, "<hex>STA0" for the second, each from its
// own MAC.
std::string PairingDeviceName(const platform::Mac& mac, bool first);

// The shared key: 13 letters and digits from the system's secure random source.
inline constexpr std::size_t kPairingKeyLength = 13;
inline constexpr std::string_view kPairingKeyAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
platform::Result<std::string> MakePairingKey();
// Where a command takes its key from (tests give a fixed one).
using PairingKeySource = std::function<platform::Result<std::string>()>;

} // namespace tools
