/*
 * Wraps one platform UDP socket behind a mutex so that one thread can block in Receive while
 * others open, send or close it. The socket is held in a shared_ptr: Receive copies the pointer
 * under the lock and blocks without it. Close or a failed Send shuts the socket down and drops the
 * member pointer, which wakes the receiver while its own copy keeps the object alive until it
 * returns. Failures go to Diagnose, which passes them to the hook or to the debug log.
 */
#include "topology/SwitchSocket.h"

#include "platform/DebugLog.h"
#include "topology/Strings.h"

#include <cstdio>
#include <string>

namespace topology {

SwitchSocket::SwitchSocket(std::uint16_t localPort) : localPort_(localPort) {}

SwitchSocket::~SwitchSocket() {
    Close();
}

void SwitchSocket::SetBindAddress(platform::Ipv4 address) {
    std::lock_guard lock(mutex_);
    bindAddress_ = address;
}

platform::Ipv4 SwitchSocket::BindAddress() const {
    std::lock_guard lock(mutex_);
    return bindAddress_;
}

void SwitchSocket::SetDiagnosticHook(DiagnosticHook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

// Called only from Open and Send, with mutex_ already held, so hook_ is read without locking
// again; a hook that called back into this SwitchSocket would block on that same non-recursive
// mutex.
void SwitchSocket::Diagnose(std::string_view text) const {
    if (hook_) {
        hook_(text);
    } else {
        platform::DebugLog("%.*s", static_cast<int>(text.size()), text.data());
    }
}

bool SwitchSocket::Open(int receiveBufferBytes) {
    std::lock_guard lock(mutex_);
    // An open socket is kept as it is, so a new bind address or buffer size takes effect only
    // after Close and a fresh Open.
    if (socket_) {
        return true;
    }
    auto socket = std::make_shared<platform::UdpSocket>();
    if (!socket->Create()) {
        Diagnose(text::kDiagSocketFailed);
        return false;
    }
    if (!socket->Bind(bindAddress_, localPort_)) {
        Diagnose(text::kDiagBindFailed);
        bindAddress_ = 0;
        return false;
    }
    if (!socket->SetBroadcast(true) || !socket->SetReceiveBuffer(receiveBufferBytes)) {
        char line[64];
        // The diagnostic text is used as a printf format with the platform's last error code; the
        // line is cut at 63 characters.
        std::snprintf(line, sizeof line, std::string(text::kDiagSetsockoptFailed).c_str(),
                      socket->LastError());
        Diagnose(line);
        // On any of these failures the local shared_ptr is dropped, so socket_ stays null and
        // IsOpen reports false.
        return false;
    }
    // Published only after every step has succeeded, so other methods never see a half-configured
    // socket.
    socket_ = std::move(socket);
    return true;
}

bool SwitchSocket::IsOpen() const {
    std::lock_guard lock(mutex_);
    return socket_ != nullptr;
}

std::uint16_t SwitchSocket::LocalPort() const {
    std::lock_guard lock(mutex_);
    return socket_ ? socket_->LocalPort() : 0;
}

bool SwitchSocket::Send(const void* data, std::size_t length, platform::Ipv4 address,
                        std::uint16_t port) {
    std::lock_guard lock(mutex_);
    if (!socket_) {
        return false;
    }
    const long sent = socket_->SendTo(data, length, address, port);
    // A partial count counts as a failure, the same as an error.
    if (sent == static_cast<long>(length)) {
        return true;
    }
    Diagnose(sent < 0 ? text::kDiagSendFailed : text::kDiagShortSend);
    // Shutdown comes before reset so that a Receive blocked on its own copy of the pointer wakes
    // up, rather than waiting on a socket that is no longer published.
    socket_->Shutdown();
    socket_.reset();
    return false;
}

long SwitchSocket::Receive(void* buffer, std::size_t capacity, platform::Datagram& info) {
    std::shared_ptr<platform::UdpSocket> socket;
    {
        std::lock_guard lock(mutex_);
        // Only the pointer copy is taken under the lock; blocking while holding it would make Send
        // and Close wait for the next datagram.
        socket = socket_;
    }
    if (!socket) {
        return -1;
    }
    const long got = socket->ReceiveFrom(buffer, capacity, info);
    if (got == 0) {
        // A shut-down socket also reads as an empty datagram; tell the two apart.
        std::lock_guard lock(mutex_);
        // If socket_ was cleared or replaced meanwhile, the zero came from the shutdown and not
        // from a real empty datagram.
        if (socket_ != socket) {
            return -1;
        }
    }
    return got;
}

void SwitchSocket::Close() {
    std::lock_guard lock(mutex_);
    if (socket_) {
        socket_->Shutdown();
        socket_.reset();
    }
}

} // namespace topology
