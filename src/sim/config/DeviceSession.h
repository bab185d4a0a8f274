#pragma once
// How a device answers the requests of one configuration connection. No I/O: requests go in as
// parsed subnegotiations, replies come out appended to a batch.

#include "ConfigDevice.h"
#include "Subnegotiation.h"

#include <mutex>

namespace sim::config {

// The payload of the link-mode reply for `mode` (1..4) in the device's form.
Bytes ModePayload(Form form, const PortState& port, std::uint8_t mode);

// Takes a link-mode write in whichever form it came.
void StoreMode(PortState& port, std::uint8_t mode, const std::uint8_t* data, std::size_t length);

class DeviceSession {
public:
    // `mutex` guards `device`, which the control channel and other connections share.
    DeviceSession(DeviceState& device, std::mutex& mutex) : d_(device), mutex_(mutex) {}

    // Appends the replies to `request` (none before a password proof) to `out`.
    void Handle(const Subnegotiation& request, Bytes& out);

private:
    void ReadAll(Bytes& out) const;
    void Set(std::uint8_t sub, const Bytes& data, Bytes& out);
    void SetPassword(const std::string& wanted, Bytes& out);
    void SnmpText(std::uint8_t item, const Bytes& data, Bytes& out);
    void IpSetting(std::uint8_t item, const Bytes& data, Bytes& out);
    void NotePortWritten();
    PortState& Port() const { return d_.ports[static_cast<std::size_t>(selected_ - 1)]; }

    DeviceState& d_;
    std::mutex& mutex_;
    int selected_ = 1;
    bool accepted_ = false;
};

} // namespace sim::config
