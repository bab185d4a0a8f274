/*
 * Wraps the config port exchange: ReadPort turns a missing answer into a failure naming the port
 * and address, and WritePort runs read, edit, apply and a second read in that order, so fields the
 * edit leaves alone carry the device's own values.
 */
#include "commands/PortCommands.h"

namespace commands {

platform::Result<config::PortRecord> ReadPort(const inventory::DeviceRecord& device, int port,
                                              config::Category category, res::UserPrompt& prompt,
                                              const config::ExchangeOptions& options) {
    auto record = config::ReadPortSettings(device, port, category, prompt, options);
    if (!record) {
        return platform::Fail("no settings of port " + std::to_string(port) + " from " +
                              platform::FormatIpv4(device.ipAddress));
    }
    return std::move(*record);
}

platform::Result<PortWritten> WritePort(const inventory::DeviceRecord& device, int port,
                                        config::Category category,
                                        const std::function<void(config::PortRecord&)>& edit,
                                        res::UserPrompt& prompt,
                                        const config::ExchangeOptions& options) {
    auto record = ReadPort(device, port, category, prompt, options);
    if (!record) {
        return record.failure();
    }
    // edit sees the values just read, so it only needs to touch the fields it changes.
    edit(*record);
    config::ApplyReport report;
    config::ApplyPortSettings(device, port, &*record, category, prompt, options, &report);
    PortWritten written;
    written.confirmed = report.writeComplete;
    written.kept = report.mismatches;
    // A failed read-back is not an error here: it leaves readBack empty, which makes Complete()
    // false.
    written.readBack = config::ReadPortSettings(device, port, category, prompt, options);
    return written;
}

} // namespace commands
