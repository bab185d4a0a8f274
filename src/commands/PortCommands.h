#pragma once
// One serial port of one device, read or written over the configuration connection: the reading
// of a port, and the write that keeps what is not changed, reads the port back and judges what
// the device kept.

#include "config/ModelTable.h"
#include "config/PortExchange.h"
#include "inventory/DeviceRecord.h"
#include "platform/Result.h"
#include "resources/UserPrompt.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace commands {

// Reads port `port` (1..16); fails when the device gave no complete answer.
platform::Result<config::PortRecord> ReadPort(const inventory::DeviceRecord& device, int port,
                                              config::Category category, res::UserPrompt& prompt,
                                              const config::ExchangeOptions& options = {});

struct PortWritten {
    std::optional<config::PortRecord> readBack; // the port read after the write
    bool confirmed = false;                     // every setting echoed by the device
    std::vector<std::string> kept;              // fields the device kept other values of
    bool Complete() const { return readBack && confirmed && kept.empty(); }
};

// Reads the port, lets `edit` change the fields to set (the others keep the device's values),
// writes it and reads it back. Fails only when the first read does.
platform::Result<PortWritten> WritePort(const inventory::DeviceRecord& device, int port,
                                        config::Category category,
                                        const std::function<void(config::PortRecord&)>& edit,
                                        res::UserPrompt& prompt,
                                        const config::ExchangeOptions& options = {});

} // namespace commands
