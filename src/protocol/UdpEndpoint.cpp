/*
 * Wraps one platform UDP socket for the management protocol. Open creates, binds and configures
 * it; SendTo and ReceiveFrom move datagrams; JoinGroup and LeaveGroup handle membership of the
 * configured group. Every member except ReceiveFrom runs its whole body under mutex_. ReceiveFrom
 * copies the shared pointer under the lock and then blocks without it, so a Close on another
 * thread can shut the socket down and drop socket_ while the receive keeps its own reference.
 * joined_ describes the current socket and is cleared whenever a socket is opened or closed.
 */
#include "protocol/UdpEndpoint.h"

#include "platform/Privileged.h"

#include "platform/DebugLog.h"

namespace protocol {

UdpEndpoint::UdpEndpoint(platform::Ipv4 localAddress, EndpointConfig config)
    : localAddress_(localAddress), config_(config) {}

// Destruction goes through the same locked close path as Close, so a receive still blocked
// elsewhere is woken by the shutdown.
UdpEndpoint::~UdpEndpoint() {
    Close();
}

bool UdpEndpoint::Open(bool allowBroadcast) {
    std::lock_guard lock(mutex_);
    // An open socket is kept as it is, so allowBroadcast on a second call has no effect until the
    // endpoint is closed.
    if (socket_) {
        return true;
    }
    // The socket is built in a local and only stored in socket_ once every step succeeded, so any
    // failure leaves the endpoint closed and the half-made socket goes with the local.
    auto socket = std::make_shared<platform::UdpSocket>();
    if (!socket->Create()) {
        platform::DebugLog("Socket Failed");
        return false;
    }
    if (!socket->Bind(localAddress_, config_.localPort)) {
        platform::DebugLog("Bind Failed: %d", socket->LastError());
        localAddress_ = 0;
        return false;
    }
    // Short-circuit order: broadcast is set only when asked for, and the first option that fails
    // skips the rest and fails Open.
    const bool optionsSet =
        (!allowBroadcast || socket->SetBroadcast(true)) &&
        socket->SetReceiveBuffer(config_.receiveBufferBytes, &platform::SystemPrivilegedOps()) &&
        socket->SetPacketInfo(true);
    if (!optionsSet) {
        platform::DebugLog("Setsockopt Failed: %d", socket->LastError());
        return false;
    }
    // The requested and the granted buffer sizes go to ReceiveBufferNotice; any message it returns
    // is only logged, and Open still succeeds with the smaller buffer.
    if (const auto notice = platform::ReceiveBufferNotice(config_.receiveBufferBytes,
                                                          socket->ReceiveBufferSize())) {
        platform::DebugLog("%s", notice->c_str());
    }
    socket_ = std::move(socket);
    joined_ = false;
    return true;
}

bool UdpEndpoint::JoinLocked() {
    if (!socket_->JoinGroup(config_.group, 0)) {
        platform::DebugLog("Setsockopt Failed: %d", socket_->LastError());
        return false;
    }
    joined_ = true;
    return true;
}

bool UdpEndpoint::SendTo(const std::uint8_t* data, std::size_t length, platform::Ipv4 destination) {
    std::lock_guard lock(mutex_);
    if (!socket_) {
        return false;
    }
    // Membership is joined lazily on the first class-D destination; the send goes ahead whatever
    // JoinLocked returns.
    if (platform::IsClassD(destination) && !joined_) {
        JoinLocked();
    }
    const long sent = socket_->SendTo(data, length, destination, config_.remotePort);
    if (sent < 0) {
        platform::DebugLog("Invalid broadcast address");
        CloseLocked();
        return false;
    }
    // A short send is handled like an error: the endpoint closes and the caller gets false.
    if (static_cast<std::size_t>(sent) != length) {
        platform::DebugLog("Send Length NOT Match!");
        CloseLocked();
        return false;
    }
    return true;
}

Received UdpEndpoint::ReceiveFrom(platform::MutableByteSpan buffer) {
    std::shared_ptr<platform::UdpSocket> socket;
    {
        std::lock_guard lock(mutex_);
        // Only the pointer copy is under the lock, so SendTo and Close are never held up by a
        // blocking receive, and the local copy keeps the socket object alive if Close resets
        // socket_ meanwhile.
        socket = socket_;
    }
    Received result;
    if (!socket) {
        return result;
    }
    const long got = socket->ReceiveFrom(buffer.data(), buffer.size(), result.datagram);
    if (got == 0) {
        platform::DebugLog("Connection was Closed");
        result.status = Received::Status::Closed;
    } else if (got < 0) {
        result.status = Received::Status::Error;
    } else {
        result.status = Received::Status::Datagram;
    }
    return result;
}

bool UdpEndpoint::JoinGroup() {
    std::lock_guard lock(mutex_);
    if (!socket_) {
        return false;
    }
    return JoinLocked();
}

bool UdpEndpoint::LeaveGroup() {
    std::lock_guard lock(mutex_);
    if (!socket_ || !joined_) {
        return false;
    }
    // joined_ is cleared before the call, so even when leaving fails the endpoint no longer counts
    // itself a member.
    joined_ = false;
    return socket_->LeaveGroup(config_.group, 0);
}

void UdpEndpoint::CloseLocked() {
    if (socket_) {
        // Wakes a receive blocked on this socket in the receiver thread; the descriptor itself
        // is closed when the last holder lets go.
        socket_->Shutdown();
        socket_.reset();
    }
    joined_ = false;
}

void UdpEndpoint::Close() {
    std::lock_guard lock(mutex_);
    CloseLocked();
}

// Each call takes the lock on its own, so another thread may act between leaving the group and
// closing.
void UdpEndpoint::Shutdown() {
    LeaveGroup();
    Close();
}

bool UdpEndpoint::IsOpen() const {
    std::lock_guard lock(mutex_);
    return socket_ != nullptr;
}

bool UdpEndpoint::Joined() const {
    std::lock_guard lock(mutex_);
    return joined_;
}

platform::Ipv4 UdpEndpoint::LocalAddress() const {
    std::lock_guard lock(mutex_);
    return localAddress_;
}

void UdpEndpoint::SetLocalAddress(platform::Ipv4 address) {
    std::lock_guard lock(mutex_);
    localAddress_ = address;
}

std::uint16_t UdpEndpoint::LocalPort() const {
    std::lock_guard lock(mutex_);
    return socket_ ? socket_->LocalPort() : 0;
}

int UdpEndpoint::ReceiveBufferSize() const {
    std::lock_guard lock(mutex_);
    return socket_ ? socket_->ReceiveBufferSize() : 0;
}

} // namespace protocol
