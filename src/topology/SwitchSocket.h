#pragma once
// netloom's one UDP socket: bound to the viewer port (45954 unless told otherwise), allowed to
// broadcast, used for the discovery requests, the locate frame and every reply.
//
// One thread may block in Receive() while another sends or closes: Close() wakes the receive,
// and the descriptor is released only when the last user lets go of it.

#include "platform/Address.h"
#include "platform/UdpSocket.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace topology {

class SwitchSocket {
public:
    // Receives the texts of failures that are never shown to the user ("Bind Failed", ...).
    using DiagnosticHook = std::function<void(std::string_view)>;

    explicit SwitchSocket(std::uint16_t localPort);
    ~SwitchSocket();
    SwitchSocket(const SwitchSocket&) = delete;
    SwitchSocket& operator=(const SwitchSocket&) = delete;

    void SetBindAddress(platform::Ipv4 address);
    platform::Ipv4 BindAddress() const;
    // By default the hook writes to the debug log.
    void SetDiagnosticHook(DiagnosticHook hook);

    // Create, bind, allow broadcast, set the receive buffer. On failure the socket stays closed;
    // a failed bind also resets the bind address to "any".
    bool Open(int receiveBufferBytes = 65536);
    bool IsOpen() const;
    // The port actually bound (differs from the constructor's when that was 0).
    std::uint16_t LocalPort() const;

    // One datagram. Fails at once when closed; an error or a short send closes the socket.
    bool Send(const void* data, std::size_t length, platform::Ipv4 address, std::uint16_t port);
    // Blocking. The datagram length (0 for an empty datagram), or -1 on an error or when the
    // socket is (or gets) closed.
    long Receive(void* buffer, std::size_t capacity, platform::Datagram& info);
    void Close();

private:
    void Diagnose(std::string_view text) const;

    mutable std::mutex mutex_;
    std::shared_ptr<platform::UdpSocket> socket_;
    std::uint16_t localPort_;
    platform::Ipv4 bindAddress_ = 0;
    DiagnosticHook hook_;
};

} // namespace topology
