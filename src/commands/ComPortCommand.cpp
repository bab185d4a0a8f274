/*
 * Serial port settings command. It builds a port sheet whose pages read each port's settings
 * through reader callbacks, and runs it as a form whose OK rule collects every filled page. Each
 * port is then written to each target device, with an optional listener told of every accepted
 * write. RunComPort holds the command bracket and the tick pause only while it runs. ComPort
 * afterwards restarts the written devices in target order through SendReset.
 */
#include "commands/ComPortCommand.h"

#include "commands/Authorize.h"
#include "commands/DeviceCommands.h"
#include "commands/Notices.h"
#include "commands/ResetCommand.h"
#include "resources/StringTable.h"

#include <algorithm>

namespace commands {

namespace {

// Only this model name gets the Ethernet-port and bind checks in the write loop.
constexpr char kBindCheckedModel[] = "HX31S-ZETA";

// The local port the apply listener is told: TCP server and UDP modes have one.
std::uint16_t NotifiedLocalPort(const config::PortRecord& record) {
    return config::LocalPortOf(record.linkMode);
}

// TCP server maps to 1, TCP client to 0, and every other mode to 2.
int ModeFlag(const config::PortRecord& record) {
    switch (config::ModeCode(record.linkMode)) {
    case config::kTcpServer:
        return 1;
    case config::kTcpClient:
        return 0;
    default:
        return 2;
    }
}

// Raises the local port of a TCP server or UDP mode by one.
void RaiseLocalPort(config::PortRecord& record) {
    // Modes other than TCP server and UDP are left unchanged.
    if (auto* server = std::get_if<config::TcpServerMode>(&record.linkMode)) {
        server->localPort = config::ShiftLocalPort(server->localPort, 1);
    } else if (auto* udp = std::get_if<config::UdpMode>(&record.linkMode)) {
        udp->localPort = config::ShiftLocalPort(udp->localPort, 1);
    }
}

std::string SetComFailed(int port, const inventory::DeviceRecord& device) {
    // The failure text names the port, the model and the four address octets.
    const auto o = platform::Octets(device.ipAddress);
    return res::Format(res::kSetComFailed, port,
                       std::string(platform::FieldText(device.modelName)).c_str(), o[0], o[1], o[2],
                       o[3]);
}

// The sheet and the writes, inside the command bracket. Returns the slots to restart.
platform::Result<std::vector<int>> RunComPort(Fleet& fleet, int slot, res::UserPrompt& prompt,
                                              Form<ComSheetState>& sheetForm,
                                              const ComPortOptions& options, ComPortReport& report,
                                              Completion& completion) {
    auto& engine = fleet.engine();
    // Both guards last until RunComPort returns, so they are released before ComPort sends the
    // restarts.
    inventory::CommandBracket bracket(engine);
    inventory::TickPause ticks(engine);

    const inventory::DeviceRecord device = fleet.table().at(slot);
    // The table is loaded only when the caller gave none.
    config::ModelTable loaded;
    if (options.models == nullptr) {
        loaded.Load(config::LocateModelTable());
    }
    const config::ModelTable& models = options.models != nullptr ? *options.models : loaded;
    const std::string model(platform::FieldText(device.modelName));
    // The port count is capped at kMaxPorts. A model with no ports gets a message and finishes as
    // Done with nothing to restart.
    const int portCount = std::min(models.Ports(model), config::kMaxPorts);
    if (portCount <= 0) {
        prompt.Message(res::Format(res::kNoComPort, model.c_str()), res::Icon::Warning,
                       res::Buttons::Ok);
        completion = Completion::Done;
        return std::vector<int>{};
    }
    const config::Category category = config::CategoryOf(device, models);
    config::PageSetup setup;
    setup.layout = config::LayoutOf(category);
    setup.udpGroups = models.UdpDestinations(model, config::kPageUdpGroups);
    // Two LANs are considered only for the Zeta layout.
    setup.twoLans = setup.layout == config::Layout::Zeta &&
                    config::OffersTwoLans(model, platform::FieldText(device.apInfo));
    // The apply-to-all box is locked when the device's portOption is 1.
    setup.applyToAllLocked = device.portOption == 1;

    const config::ExchangeOptions& exchange = options.exchange;
    config::PortReader reader;
    // The readers capture the device, prompt and exchange options by reference. They are used only
    // while this function runs, by the sheet and by the write loop.
    reader.read = [&device, category, &prompt, &exchange](int port) {
        return config::ReadPortSettings(device, port, category, prompt, exchange);
    };
    reader.readMode = [&device, category, &prompt, &exchange](std::uint8_t query,
                                                              config::PortRecord& target) {
        return config::ReadModeSettings(device, query, target, category, prompt, exchange);
    };

    ComSheetState state;
    state.title = DeviceMessage(res::kComSheetTitle, device);
    state.sheet = config::PortSheet(setup, portCount, reader);
    state.applyToAllEnabled = fleet.selection().selected.size() > 1;

    std::vector<std::optional<config::PortRecord>> collected;
    bool applyToAll = false;
    const bool ok = sheetForm.Run(state, [&](const ComSheetState& shown) {
        const OkVerdict verdict = ComSheetOkRule(shown, prompt, collected);
        // Apply-to-all counts only when the box is both ticked and enabled.
        applyToAll = shown.applyToAll && shown.applyToAllEnabled;
        return verdict;
    });
    if (!ok) {
        completion = Completion::Cancelled;
        return std::vector<int>{};
    }
    // collected gets an entry for every port, so a page the OK rule left empty reads as "not
    // collected" and is read again below.
    collected.resize(static_cast<std::size_t>(portCount));

    const std::string_view status = platform::FieldText(device.portStatus);
    // When the port status holds 'A' or 'B', the user is asked first. Any answer but Yes cancels
    // without writing.
    if (status.find_first_of("AB") != std::string_view::npos &&
        prompt.Message(res::Text(res::kConnectionUpQuestion), res::Icon::Question,
                       res::Buttons::YesNo) != res::Answer::Yes) {
        completion = Completion::Cancelled;
        return std::vector<int>{};
    }

    // The devices written: the focused one, or every selected logged-in one of the same model.
    std::vector<int> targets;
    // In a batch, the targets are the selected slots that are logged in and share the focused
    // device's model name, in the order SelectedSlots gives.
    if (applyToAll) {
        for (const int other : SelectedSlots(fleet)) {
            const auto& record = fleet.table().at(other);
            if (record.loggedIn != 0 && platform::FieldText(record.modelName) == model) {
                targets.push_back(other);
            }
        }
    } else {
        targets.push_back(slot);
    }

    PortApplyListener* listener = options.listener;
    if (listener != nullptr) {
        listener->BatchBegins();
    }
    bool previous = true;
    std::optional<config::PortRecord> last; // the previous port's record (bind check)
    std::vector<int> written;
    for (int port = 1; port <= portCount; ++port) {
        // A nonzero onlyPort limits the writes to that one port.
        if (options.onlyPort != 0 && port != options.onlyPort) {
            continue;
        }
        std::optional<config::PortRecord> record = collected[static_cast<std::size_t>(port - 1)];
        const bool readNow = !record;
        if (readNow) {
            record = reader.read(port);
        }
        // Bind check example: port 1 in UDP with local port 4001 and port 2 in UDP with local port
        // 4001 gives a warning, and port 2 is raised by one. Only neighbouring ports are compared,
        // since last is replaced every pass, even by an empty record.
        if (record && model == kBindCheckedModel) {
            if (record->ethernetPort != port) {
                prompt.Message(res::Format(res::kEthernetMismatch, port, int{record->ethernetPort}),
                               res::Icon::Warning, res::Buttons::Ok);
            }
            const std::uint8_t mode = config::ModeCode(record->linkMode);
            if (last && config::ModeCode(last->linkMode) == mode &&
                (mode == config::kTcpServer || mode == config::kUdp) &&
                config::LocalPortOf(record->linkMode) == config::LocalPortOf(last->linkMode)) {
                prompt.Message(
                    res::Format(res::kPortBindSame, int{config::LocalPortOf(record->linkMode)}),
                    res::Icon::Warning, res::Buttons::Ok);
                RaiseLocalPort(*record);
            }
        }
        last = record;
        for (const int target : targets) {
            const inventory::DeviceRecord copy = fleet.table().at(target);
            // A record just read from the focused device is not written back to that same device,
            // which is matched by MAC address.
            if (readNow && copy.macAddress == device.macAddress) {
                continue;
            }
            // A port with no record fails on every target, and report.failed is set.
            if (!record) {
                prompt.Message(SetComFailed(port, copy), res::Icon::Warning, res::Buttons::Ok);
                report.writes.push_back({copy.ipAddress, port, false});
                report.failed = true;
                continue;
            }
            // The record is copied for each target so one device's apply cannot change what the
            // next one receives.
            config::PortRecord request = *record;
            config::ApplyReport applied;
            config::ApplyPortSettings(copy, port, &request, category, prompt, exchange, &applied);
            const bool took = PortWriteTook(applied);
            report.writes.push_back({copy.ipAddress, port, took});
            if (!took) {
                prompt.Message(SetComFailed(port, copy), res::Icon::Warning, res::Buttons::Ok);
                report.failed = true;
                continue;
            }
            // Each slot is listed once, however many of its ports were written.
            if (std::find(written.begin(), written.end(), target) == written.end()) {
                written.push_back(target);
            }
            if (listener != nullptr) {
                // The listener's answer is carried into its next call, starting from true.
                previous = listener->PortApplied(copy.ipAddress, port, NotifiedLocalPort(*record),
                                                 ModeFlag(*record),
                                                 record->virtualCom == config::kEnabled, previous);
            }
        }
    }
    if (listener != nullptr) {
        listener->BatchEnds();
    }
    completion = Completion::Done;
    // Nothing written (every port skipped): no success to tell and nothing to restart.
    if (report.failed || written.empty()) {
        return std::vector<int>{};
    }
    prompt.Message(res::Text(res::kComSetDone), res::Icon::Information, res::Buttons::Ok);
    // Written slots are put back into the order of targets, by their positions there.
    std::sort(written.begin(), written.end(), [&targets](int a, int b) {
        return std::find(targets.begin(), targets.end(), a) <
               std::find(targets.begin(), targets.end(), b);
    });
    return written;
}

} // namespace

bool PortWriteTook(const config::ApplyReport& report) {
    // A write counts only when connected, accepted, read and written completely, with no
    // mismatches.
    return report.connected && report.accepted && report.readComplete && report.writeComplete &&
           report.mismatches.empty();
}

OkVerdict ComSheetOkRule(const ComSheetState& state, res::UserPrompt& prompt,
                         std::vector<std::optional<config::PortRecord>>& collected) {
    config::PortSheet sheet = state.sheet;
    // The sheet is copied because Collect works on it while the form's state is const. Pages
    // without a record stay empty.
    std::vector<std::optional<config::PortRecord>> records(static_cast<std::size_t>(sheet.size()));
    for (int k = 0; k < sheet.size(); ++k) {
        if (!sheet.page(k).record) {
            continue;
        }
        const config::FormVerdict verdict = sheet.Collect(k);
        if (!verdict.Accepted()) {
            prompt.Message(res::Text(verdict.textId), res::Icon::Warning, res::Buttons::Ok);
            // The focus goes to page k's field at k times kPageStride plus the field. A negative
            // field means the page's first field, so page 2 with field -1 gives 2 times
            // kPageStride.
            return OkVerdict::Refuse(k * ComSheetState::kPageStride + std::max(verdict.field, 0));
        }
        records[static_cast<std::size_t>(k)] = sheet.page(k).record;
    }
    // collected is replaced only when every page passes, so a refusal leaves it unchanged.
    collected = std::move(records);
    return OkVerdict::Accept();
}

bool ComPortAvailable(Fleet& fleet) {
    const auto slot = FocusedSlot(fleet);
    return slot && fleet.table().at(*slot).loggedIn != 0;
}

CommandResult ComPort(Fleet& fleet, res::UserPrompt& prompt, Form<ComSheetState>& sheet,
                      const ComPortOptions& options, ComPortReport* report) {
    const auto slot = FocusedSlot(fleet);
    if (!slot || fleet.table().at(*slot).loggedIn == 0) {
        return Completion::NotAvailable;
    }
    ComPortReport own;
    // Without a caller's report, a local one collects the writes and restarts.
    ComPortReport& told = report != nullptr ? *report : own;
    Completion completion = Completion::Done;
    const auto restart = RunComPort(fleet, *slot, prompt, sheet, options, told, completion);
    if (!restart) {
        return restart.failure();
    }
    // Discovery runs again before the restarts; the written devices are logged in, so no
    // authorization form comes up.
    ScriptedForm<LoginFormState> noLogin;
    CommandResult result = completion;
    // Slots are re-read for each restart. A reset that ends Done records the address, and only the
    // first failed reset replaces the result.
    for (const int target : *restart) {
        const inventory::DeviceRecord copy = fleet.table().at(target);
        const CommandResult sent = SendReset(fleet, target, copy, prompt, noLogin);
        if (sent && *sent == Completion::Done) {
            told.restarted.push_back(copy.ipAddress);
        } else if (result && !sent) {
            result = sent;
        }
    }
    return result;
}

} // namespace commands
