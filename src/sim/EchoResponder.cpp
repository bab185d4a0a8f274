// The echo responder: answers ICMP echo requests for chosen addresses itself, so a test can give
// the probe replies the kernel would never send. `--echo-other-id ADDR` answers requests to ADDR
// with the identifier changed (XOR 0x5A5A) and everything else as the kernel would; `--echo ADDR`
// answers with the identifier unchanged. It needs a raw ICMP socket (root or CAP_NET_RAW), and
// the kernel's own answers for ADDR must be off (net.ipv4.icmp_echo_ignore_all=1 in the
// simulator's namespace), or the requester gets both.

#include "EventLog.h"
#include "Fleet.h"
#include "SimModule.h"
#include "WakePipe.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace sim {
namespace {

// XOR with this value changes the identifier, while the 0 used for --echo leaves it as received,
// so both options share one path. For example, 0x1234 becomes 0x486E.
constexpr std::uint16_t kIdentifierChange = 0x5A5A;
constexpr std::uint8_t kEchoRequest = 8;
// Type, code, checksum, identifier and sequence: a request shorter than this is not answered, so
// the identifier bytes at offsets 4 and 5 always exist.
constexpr std::size_t kIcmpHeader = 8;

// Big-endian 16-bit words are summed, and an odd last byte counts as the high half of a word.
// Carries are folded back until the sum fits 16 bits, and the result is complemented. Callers zero
// the checksum field before summing.
std::uint16_t Checksum(const std::uint8_t* data, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    }
    if (length % 2 != 0) {
        sum += static_cast<std::uint32_t>(data[length - 1] << 8);
    }
    while ((sum >> 16) != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

class EchoResponder final : public Module {
public:
    std::string_view Name() const override { return "echo"; }

    void AddOptions(CLI::App& app) override {
        app.add_option("--echo-other-id", otherIdTexts_,
                       "Answer ICMP echo requests to ADDR with another identifier (repeatable)");
        app.add_option("--echo", sameIdTexts_,
                       "Answer ICMP echo requests to ADDR with the same identifier (repeatable)");
    }

    // Both lists go into one map. The --echo list is processed second, so an address given to both
    // options ends with change 0. Any text that is not an IPv4 address fails the whole load.
    bool Load(const nlohmann::json& fleet, std::string& error) override {
        (void)fleet;
        for (const auto& [texts, change] : {std::pair{&otherIdTexts_, kIdentifierChange},
                                            std::pair{&sameIdTexts_, std::uint16_t{0}}}) {
            for (const std::string& text : *texts) {
                const auto address = ParseIpv4(text);
                if (!address) {
                    error = "echo: not an IPv4 address: " + text;
                    return false;
                }
                change_[*address] = change;
            }
        }
        return true;
    }

    bool Active() const override { return !change_.empty(); }

    bool Start(Context& context, std::string& error) override {
        log_ = &context.log;
        // A raw ICMP socket receives each ICMP packet with its IP header in front, which is why
        // Receive parses that header itself.
        socket_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (socket_ < 0) {
            error = std::string("echo: raw ICMP socket: ") + std::strerror(errno);
            return false;
        }
        const int on = 1;
        ::setsockopt(socket_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        std::printf("echo: answering for %zu addresses\n", change_.size());
        std::fflush(stdout);
        // log_ is set before the thread starts because Receive writes to it from the worker.
        return worker_.Start("echo", error, [this] { Run(); });
    }

    void Stop() override {
        worker_.Stop();
        CloseFd(socket_);
    }

private:
    void Run() {
        for (;;) {
            pollfd fds[2] = {{socket_, POLLIN, 0}, {worker_.WakeFd(), POLLIN, 0}};
            // An interrupted poll is not fatal. A wake on the second descriptor means Stop was
            // called.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                return;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                return;
            }
            if ((fds[0].revents & POLLIN) != 0) {
                Receive();
            }
        }
    }

    void Receive() {
        std::uint8_t in[2048];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            ::recvfrom(socket_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // Anything shorter than a minimal 20-byte IPv4 header is dropped.
        if (n < 20) {
            return;
        }
        // The low nibble counts 32-bit words, so a first byte of 0x45 gives 20 bytes, and IP
        // options move the ICMP part further in.
        const std::size_t header = (in[0] & 0x0Fu) * 4u;
        Ipv4 destination = 0;
        // Bytes 16 to 19 of the IP header hold the destination, copied as they are and used as the
        // map key.
        std::memcpy(&destination, in + 16, 4);
        const auto entry = change_.find(destination);
        // Only echo requests to a configured address are answered, and only when they are long
        // enough. Anything else seen on this socket is ignored, including replies.
        if (entry == change_.end() || static_cast<std::size_t>(n) < header + kIcmpHeader ||
            in[header] != kEchoRequest) {
            return;
        }
        // The reply starts as a copy of the request's ICMP part, so code, sequence and payload
        // come back unchanged.
        std::vector<std::uint8_t> reply(in + header, in + n);
        reply[0] = 0; // echo reply
        const std::uint16_t identifier =
            static_cast<std::uint16_t>((reply[4] << 8 | reply[5]) ^ entry->second);
        reply[4] = static_cast<std::uint8_t>(identifier >> 8);
        reply[5] = static_cast<std::uint8_t>(identifier);
        // The checksum field must be zero while summing; the new sum covers the changed type and
        // identifier.
        reply[2] = reply[3] = 0;
        const std::uint16_t sum = Checksum(reply.data(), reply.size());
        reply[2] = static_cast<std::uint8_t>(sum >> 8);
        reply[3] = static_cast<std::uint8_t>(sum);
        // The request's destination becomes the reply's source, and the reply goes back to the
        // request's sender.
        Send(reply, destination, from);
        // One event per answered request; identifierChanged is true for addresses given with
        // --echo-other-id.
        log_->Write({{"module", "echo"},
                     {"from", FormatIpv4(from.sin_addr.s_addr)},
                     {"to", FormatIpv4(destination)},
                     {"identifierChanged", entry->second != 0}});
    }

    // Sends the reply from `source` (IP_PKTINFO), which need not be the namespace's primary.
    void Send(const std::vector<std::uint8_t>& reply, Ipv4 source, const sockaddr_in& to) {
        // CMSG_SPACE sizes the buffer for one in_pktinfo control message with its padding, and
        // alignas keeps the header that CMSG_FIRSTHDR returns properly aligned.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        iovec data{const_cast<std::uint8_t*>(reply.data()), reply.size()};
        msghdr message{};
        message.msg_name = const_cast<sockaddr_in*>(&to);
        message.msg_namelen = sizeof to;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
        cmsg->cmsg_level = IPPROTO_IP;
        cmsg->cmsg_type = IP_PKTINFO;
        cmsg->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        // ipi_spec_dst sets the source address, and ipi_ifindex stays 0 so routing chooses the
        // interface.
        info.ipi_spec_dst.s_addr = source;
        std::memcpy(CMSG_DATA(cmsg), &info, sizeof info);
        // A failed send is reported on stderr and is not retried; the request is otherwise
        // dropped.
        if (::sendmsg(socket_, &message, 0) < 0) {
            std::fprintf(stderr, "echo: send: %s\n", std::strerror(errno));
        }
    }

    std::vector<std::string> otherIdTexts_;
    std::vector<std::string> sameIdTexts_;
    // Filled by Load before Start; after that the worker only reads it.
    std::map<Ipv4, std::uint16_t> change_; // address -> XOR applied to the identifier
    EventLog* log_ = nullptr;
    int socket_ = -1;
    StoppableThread worker_;
};

} // namespace

// Each call returns a new responder with no addresses and no socket.
std::unique_ptr<Module> MakeEchoResponder() {
    return std::make_unique<EchoResponder>();
}

} // namespace sim
