/*
 * Pairs or unpairs two selected devices. The access-point text of both records decides the kind,
 * each device is authorized, a key is drawn, and one pairing frame per device is sent, the first
 * device first. PairUp asks a WPS confirmation and, for WDS, a regulatory domain that it stores.
 * PairUpUn requires both devices already linked and sends a WDS unpair with domain 0. The outcome
 * is filled only after every frame was sent, and PairUp shows its closing message after its
 * bracket and tick pause are released.
 */
#include "commands/PairUpCommand.h"

#include "commands/DeviceCommands.h"
#include "resources/StringTable.h"

#include <array>

namespace commands {

namespace {

using protocol::PairingKind;

// The first two selected rows' records in list order, or nothing (message 254 shown) unless
// exactly two rows are selected.
std::optional<std::array<int, 2>> TwoSelected(Fleet& fleet, res::UserPrompt& prompt) {
    const std::vector<int> slots = SelectedSlots(fleet);
    // The message is shown here, so callers only return the failure without prompting again.
    if (slots.size() != 2) {
        prompt.Message(res::Text(res::kPairUpNeedsTwo), res::Icon::Warning, res::Buttons::Ok);
        return std::nullopt;
    }
    return std::array<int, 2>{slots[0], slots[1]};
}

std::string_view ApText(const inventory::DeviceRecord& record) {
    return platform::FieldText(record.apInfo);
}

// Copies of both records with the credentials each request carries: a logged-in device's own, a
// typed password for the others. Nothing when a prompt was cancelled.
std::optional<std::array<inventory::DeviceRecord, 2>> Authorized(Fleet& fleet,
                                                                 const std::array<int, 2>& slots,
                                                                 res::UserPrompt& prompt,
                                                                 Form<LoginFormState>& login) {
    // Copies are authorized, so typed credentials travel in the requests without being written
    // into the table's records.
    std::array<inventory::DeviceRecord, 2> copies{fleet.table().at(slots[0]),
                                                  fleet.table().at(slots[1])};
    for (auto& copy : copies) {
        if (copy.loggedIn != 0) {
            continue;
        }
        auto authorized = AuthorizePrompt(copy, 1, prompt, login);
        // A cancel on the first device returns at once, so the second device is never prompted.
        if (!authorized) {
            return std::nullopt;
        }
        copy = *authorized;
    }
    return copies;
}

platform::Result<std::string> DrawKey(const tools::PairingKeySource& key) {
    // When `key` is empty, a fresh key comes from MakePairingKey; a given source's failure is
    // passed on unchanged.
    return key ? key() : tools::MakePairingKey();
}

// Builds and sends the request of each device, the first one first.
CommandResult SendPair(Fleet& fleet, PairingKind kind,
                       const std::array<inventory::DeviceRecord, 2>& devices,
                       const std::string& networkName, const std::string& key, int domain) {
    auto& engine = fleet.engine();
    if (!engine.HasEndpoint()) {
        return platform::Fail("the management port is not open: nothing was sent");
    }
    // Each request names the other device as its peer: for k 0 the peer is devices[1], for k 1 it
    // is devices[0]; the device name and `first` also depend on k being 0.
    for (std::size_t k = 0; k < devices.size(); ++k) {
        const auto& device = devices[k];
        const auto& other = devices[1 - k];
        const std::string deviceName = tools::PairingDeviceName(device.macAddress, k == 0);
        protocol::PairingRequest request;
        request.kind = kind;
        request.device = device.ipAddress;
        request.mac = device.macAddress;
        request.credentials = CredentialsOf(device);
        request.first = k == 0;
        request.deviceName = deviceName;
        request.networkName = networkName;
        request.key = key;
        request.domain = static_cast<std::uint8_t>(domain);
        request.peerMac = other.macAddress;
        // A failure on the second device comes after the first device's frame has already gone
        // out.
        if (!engine.SendCommandFrame(protocol::BuildPairingFrame(request))) {
            return platform::Fail("the pairing request to " +
                                  platform::FormatIpv4(device.ipAddress) + " could not be sent");
        }
    }
    return Completion::Done;
}

void Fill(PairUpOutcome* outcome, PairingKind kind, const std::string& networkName,
          const std::string& key, int domain,
          const std::array<inventory::DeviceRecord, 2>& devices) {
    // A null outcome means the caller does not want the details; the command runs the same.
    if (outcome == nullptr) {
        return;
    }
    outcome->kind = kind;
    outcome->networkName = networkName;
    outcome->key = key;
    outcome->domain = domain;
    outcome->devices.assign(devices.begin(), devices.end());
}

} // namespace

// The stored domain is used only if it indexes kRegulatoryDomains; a value of -1, or the table's
// size, falls back to kDefaultOperationArea.
int StoredDomain(Fleet& fleet) {
    const int stored = fleet.store().GetInt(tools::kPairUpSection, tools::kOperationAreaKey,
                                            tools::kDefaultOperationArea);
    return stored >= 0 && stored < static_cast<int>(tools::kRegulatoryDomains.size())
               ? stored
               : tools::kDefaultOperationArea;
}

CommandResult PairUp(Fleet& fleet, res::UserPrompt& prompt, Form<LoginFormState>& login,
                     Form<DomainFormState>& domainForm, PairUpOutcome* outcome,
                     const tools::PairingKeySource& key) {
    const auto slots = TwoSelected(fleet, prompt);
    if (!slots) {
        return platform::Fail(res::kPairUpNeedsTwo);
    }
    const auto kind = tools::PairingKindOf(ApText(fleet.table().at((*slots)[0])),
                                           ApText(fleet.table().at((*slots)[1])));
    if (!kind) {
        prompt.Message(res::Text(res::kPairUpInvalid), res::Icon::Warning, res::Buttons::Ok);
        return platform::Fail(res::kPairUpInvalid);
    }
    // Only the WPS kind asks first; any answer but Yes cancels before any authorization or frame.
    if (*kind == PairingKind::Wps &&
        prompt.Message(res::Text(res::kPairUpWpsQuestion), res::Icon::Question,
                       res::Buttons::YesNo) != res::Answer::Yes) {
        return Completion::Cancelled;
    }

    auto& engine = fleet.engine();
    std::optional<std::array<inventory::DeviceRecord, 2>> devices;
    int domain = 0;
    std::string networkName;
    // `drawn` starts as an empty string so it holds a value when the closing messages dereference
    // it.
    platform::Result<std::string> drawn = std::string();
    CommandResult sent = Completion::Done;
    {
        inventory::CommandBracket bracket(engine);
        inventory::TickPause ticks(engine);
        devices = Authorized(fleet, *slots, prompt, login);
        if (!devices) {
            return Completion::Cancelled;
        }
        if (*kind == PairingKind::Wds) {
            std::optional<int> chosen;
            // The form starts at the stored domain; an out-of-range choice is refused and keeps
            // the form open.
            const bool ok = domainForm.Run({StoredDomain(fleet)}, [&](const DomainFormState& s) {
                if (s.domain < 0 ||
                    s.domain >= static_cast<int>(tools::kRegulatoryDomains.size())) {
                    return OkVerdict::Refuse();
                }
                chosen = s.domain;
                return OkVerdict::Accept();
            });
            if (!ok || !chosen) {
                return Completion::Cancelled;
            }
            domain = *chosen;
            // The chosen domain goes into the store at once, before the key is drawn or any frame
            // is sent.
            fleet.store().SetInt(tools::kPairUpSection, tools::kOperationAreaKey, domain);
        }
        drawn = DrawKey(key);
        if (!drawn) {
            return drawn.failure();
        }
        // The network name comes from the first device's MAC, so the selection order decides it.
        networkName = tools::PairingNetworkName((*devices)[0].macAddress);
        sent = SendPair(fleet, *kind, *devices, networkName, *drawn, domain);
    }
    if (!sent) {
        // Nothing to wait for: the closing message would tell of a link that is not coming.
        return sent;
    }
    Fill(outcome, *kind, networkName, *drawn, domain, *devices);
    switch (*kind) {
    case PairingKind::Wds:
        prompt.Message(res::Format(res::kPairUpWdsDone, networkName.c_str(), drawn->c_str()),
                       res::Icon::Information, res::Buttons::Ok);
        break;
    case PairingKind::AdHoc:
        prompt.Message(res::Format(res::kPairUpAdHocDone, networkName.c_str(), drawn->c_str()),
                       res::Icon::Information, res::Buttons::Ok);
        break;
    // Every remaining kind, WPS among them, shows a text that carries neither the network name nor
    // the key.
    default:
        prompt.Message(res::Text(res::kPairUpWpsDone), res::Icon::Information, res::Buttons::Ok);
        break;
    }
    return Completion::Done;
}

CommandResult PairUpUn(Fleet& fleet, res::UserPrompt& prompt, Form<LoginFormState>& login,
                       PairUpOutcome* outcome, const tools::PairingKeySource& key) {
    const auto slots = TwoSelected(fleet, prompt);
    if (!slots) {
        return platform::Fail(res::kPairUpNeedsTwo);
    }
    // Unpairing needs both access-point texts to show a link; otherwise nothing is authorized or
    // sent.
    if (!tools::BothLinked(ApText(fleet.table().at((*slots)[0])),
                           ApText(fleet.table().at((*slots)[1])))) {
        prompt.Message(res::Text(res::kPairUpUnNotLinked), res::Icon::Warning, res::Buttons::Ok);
        return platform::Fail(res::kPairUpUnNotLinked);
    }
    auto& engine = fleet.engine();
    // Here the bracket and tick pause span the rest of the function, as no message follows the
    // send.
    inventory::CommandBracket bracket(engine);
    inventory::TickPause ticks(engine);
    const auto devices = Authorized(fleet, *slots, prompt, login);
    if (!devices) {
        return Completion::Cancelled;
    }
    const auto drawn = DrawKey(key);
    if (!drawn) {
        return drawn.failure();
    }
    const std::string networkName = tools::PairingNetworkName((*devices)[0].macAddress);
    const CommandResult sent =
        SendPair(fleet, PairingKind::WdsUnpair, *devices, networkName, *drawn, 0);
    if (sent) {
        Fill(outcome, PairingKind::WdsUnpair, networkName, *drawn, 0, *devices);
    }
    return sent;
}

} // namespace commands
