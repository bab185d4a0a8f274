#pragma once
// The management endpoint: one UDP socket on port 55954 through which every search and one-shot
// device command goes. Failures go to the debug log only.
//
// Thread safety: the UI thread opens, sends and closes while the receiver thread blocks in
// ReceiveFrom and may reopen. The socket is held through a shared pointer under a mutex, so a
// Close() from one thread wakes and never pulls the descriptor from under the other's receive.

#include "platform/Address.h"
#include "platform/Bytes.h"
#include "platform/UdpSocket.h"
#include "protocol/ManagementFrame.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace protocol {

struct EndpointConfig {
    std::uint16_t localPort = kManagementPort;  // 0 = ephemeral (tests)
    std::uint16_t remotePort = kManagementPort; // destination port of every datagram
    platform::Ipv4 group = kManagementGroup;
    // Room for a burst of 512 replies of 300 bytes: Linux accounts each queued datagram at
    // well over its length, so the classic 64 KiB holds only about a hundred of them.
    int receiveBufferBytes = 2 * 1024 * 1024;
};

// What a blocking receive gave.
struct Received {
    enum class Status {
        Datagram, // `datagram` holds its length and source
        Error,    // a receive error: treat as if nothing had arrived
        Closed,   // no socket, or it was closed: the caller reopens
    };
    Status status = Status::Closed;
    platform::Datagram datagram;
};

class UdpEndpoint {
public:
    explicit UdpEndpoint(platform::Ipv4 localAddress = 0, EndpointConfig config = {});
    ~UdpEndpoint();
    UdpEndpoint(const UdpEndpoint&) = delete;
    UdpEndpoint& operator=(const UdpEndpoint&) = delete;

    // Idempotent; true at once when already open. A failed bind resets the local address to
    // "any" so the next attempt binds there.
    bool Open(bool allowBroadcast);
    // One datagram to `destination`:remotePort. A class-D destination joins the management
    // group first (once per socket). Send errors close the endpoint.
    bool SendTo(const std::uint8_t* data, std::size_t length, platform::Ipv4 destination);
    // Blocking receive into `buffer`. An empty datagram counts as a closed socket.
    Received ReceiveFrom(platform::MutableByteSpan buffer);
    bool JoinGroup();
    bool LeaveGroup();
    void Close();
    void Shutdown();

    bool IsOpen() const;
    bool Joined() const;
    platform::Ipv4 LocalAddress() const;
    void SetLocalAddress(platform::Ipv4 address);
    // The bound port (useful with an ephemeral local port); 0 when closed.
    std::uint16_t LocalPort() const;
    // The receive buffer the kernel granted, in bytes; 0 when closed.
    int ReceiveBufferSize() const;
    const EndpointConfig& config() const { return config_; }

private:
    void CloseLocked();
    bool JoinLocked();

    mutable std::mutex mutex_;
    std::shared_ptr<platform::UdpSocket> socket_;
    platform::Ipv4 localAddress_;
    EndpointConfig config_;
    bool joined_ = false;
};

} // namespace protocol
