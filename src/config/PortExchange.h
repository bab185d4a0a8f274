#pragma once
// The serial-port exchanges over the configuration connection: read one port, write one port,
// ask for the settings of another link mode, and the link-mode-only write of virtual COM.
// None of them shows a message of its own; connect failures are the connection's.

#include "config/ConfigConnection.h"
#include "config/ModelTable.h"
#include "config/PortRecord.h"
#include "inventory/DeviceRecord.h"
#include "resources/UserPrompt.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config {

struct ExchangeOptions {
    ConnectionTiming timing;
    // The TCP port; 0 = the category's configuration port.
    std::uint16_t port = 0;
    // Makes the stream of each connection; empty = a TCP socket.
    StreamFactory stream;

    std::uint16_t PortFor(Category category) const {
        return port != 0 ? port : ConfigPortOf(category);
    }
    std::unique_ptr<ConfigStream> MakeStream() const { return stream ? stream() : nullptr; }
};

// The password a device's exchanges are signed with.
inline std::string_view PasswordOf(const inventory::DeviceRecord& device) {
    return inventory::FieldText(device.password);
}

// Reads port `port` (1..16): the read-all items, then, on the same connection and whatever the
// first step gave, the new delimiter form. Nothing when the device did not answer every read item
// within the waits, or refused the password.
std::optional<PortRecord> ReadPortSettings(const inventory::DeviceRecord& device, int port,
                                           Category category, res::UserPrompt& prompt,
                                           const ExchangeOptions& options = {});

// Whether the interface type goes out: `requested` differs from `current` and the device's
// option byte allows the change.
bool ShouldSendInterfaceType(std::uint8_t requested, std::uint8_t current, std::uint8_t options);

// The write request of ApplyPortSettings, in its order. `request` is normalised first (virtual
// COM 0 becomes 2) and, with the new delimiter form, its old-form fields are cleared after the
// bytes are built.
std::vector<std::uint8_t> BuildWriteRequest(std::string_view password, int port,
                                            PortRecord& request, Category category,
                                            bool sendInterfaceType);

// What the write exchange saw.
struct ApplyReport {
    bool connected = false;
    bool accepted = false;     // SIGNATURE verdict 'S' in the read phase
    bool readComplete = false; // the read phase saw every item
    bool interfaceTypeSent = false;
    bool writeComplete = false; // every echo of the write came back
    std::uint32_t writeProgress = 0;
    PortRecord current; // the port before the write
    PortRecord echoed;  // the write replies
    // Fields whose echo differs from the request (see WriteMismatches).
    std::vector<std::string> mismatches;
};

// Writes `request` to port `port`. Failure only when no record is given; whether the device took
// the settings is in `report`.
bool ApplyPortSettings(const inventory::DeviceRecord& device, int port, PortRecord* request,
                       Category category, res::UserPrompt& prompt,
                       const ExchangeOptions& options = {}, ApplyReport* report = nullptr);

// The request fields that a complete echo contradicts, by PortRecord field name. Fields the
// device never echoes (interfaceOptions, reserved46) are not judged, and the link mode only by
// what the form of the category carries.
std::vector<std::string> WriteMismatches(const PortRecord& request, const PortRecord& echoed,
                                         std::uint32_t progress, Category category,
                                         bool interfaceTypeSent);

// Fills the link-mode fields of `target` with the device's settings for query 5 (TCP server),
// 6 (TCP client) or 7 (UDP). False when no answer came.
bool ReadModeSettings(const inventory::DeviceRecord& device, std::uint8_t query, PortRecord& target,
                      Category category, res::UserPrompt& prompt,
                      const ExchangeOptions& options = {});

// On a connection that has already sent its SIGNATURE: select port, link mode (in the form of
// the category's layout), virtual COM in one send; true when both echoes (0xC0, 0xB9) came back.
bool WriteLinkModeOnly(ConfigConnection& connection, int port, const PortRecord& record,
                       Category category);

} // namespace config
