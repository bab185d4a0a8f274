#pragma once
// COM Port (32779): the sheet with one page per serial port of the focused device, then every
// port written to that device or, when asked, to every selected logged-in device of the same
// model; after a write without failure exactly the written devices are restarted.

#include "commands/Command.h"
#include "commands/Fleet.h"
#include "commands/Form.h"
#include "config/ModelTable.h"
#include "config/PortExchange.h"
#include "config/PortPage.h"
#include "resources/UserPrompt.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace commands {

// Told about every port the command writes (virtual COM keeps its mapping in step). Nothing is
// registered until virtual COM exists; the notifications then do nothing.
class PortApplyListener {
public:
    virtual ~PortApplyListener() = default;
    virtual void BatchBegins() = 0;
    // One port written to `device`. `modeFlag`: 1 TCP server, 0 TCP client, 2 UDP. `previous` is
    // what the previous notification of the batch returned (true for the first).
    virtual bool PortApplied(platform::Ipv4 device, int port, std::uint16_t localPort, int modeFlag,
                             bool virtualCom, bool previous) = 0;
    virtual void BatchEnds() = 0;
};

// The sheet: the pages (which read their ports through the sheet's reader when first shown) and
// the box "Apply for all selected devices with the same model".
struct ComSheetState {
    std::string title;
    config::PortSheet sheet;
    bool applyToAll = false;
    bool applyToAllEnabled = false; // more than one row is selected
    // A refused OK focuses field `focusField % kPageStride` of page `focusField / kPageStride`.
    static constexpr int kPageStride = 1000;
};

struct ComPortOptions {
    // The model table; null = Portelle.ini where the program finds it.
    const config::ModelTable* models = nullptr;
    config::ExchangeOptions exchange;
    PortApplyListener* listener = nullptr;
    // Only this port is written (portelle-cli writes one port); 0 = every port of the sheet.
    int onlyPort = 0;
};

// What the command did, for the CLI and tests.
struct ComPortReport {
    struct Write {
        platform::Ipv4 device = 0;
        int port = 0;
        bool ok = false;
    };
    std::vector<Write> writes;
    std::vector<platform::Ipv4> restarted;
    bool failed = false;
};

// The sheet's OK rule: every page with a record is collected; a refused mode form shows its
// message and keeps the sheet open on that page and field.
OkVerdict ComSheetOkRule(const ComSheetState& state, res::UserPrompt& prompt,
                         std::vector<std::optional<config::PortRecord>>& collected);

// Whether a port write took: the device answered the password, both phases completed and the
// echoes agree with the request.
bool PortWriteTook(const config::ApplyReport& report);

// Whether the command is offered: a focused, logged-in device.
bool ComPortAvailable(Fleet& fleet);

CommandResult ComPort(Fleet& fleet, res::UserPrompt& prompt, Form<ComSheetState>& sheet,
                      const ComPortOptions& options = {}, ComPortReport* report = nullptr);

} // namespace commands
