#pragma once
// The network helper: a small program (portelle-netpriv) that alone holds CAP_NET_ADMIN and
// CAP_NET_RAW and does the few privileged steps of the programs for an ordinary user. The
// programs start it on the first step that the kernel refused them, and talk to it over a
// socket pair (a SOCK_SEQPACKET socket on its descriptor 3): one text request, one text answer,
// descriptors passed alongside.
//
// It accepts only these requests, and checks each:
//   arp IFINDEX TARGET SENDER TRIES SPACING-MS LINGER-MS   an ARP request or probe
//   add IFINDEX ADDRESS PREFIX                             borrow an address nobody answers
//                                                          ARP for (at most 16 at once)
//   remove IFINDEX ADDRESS PREFIX                          return one it borrowed itself
//   forget IFINDEX ADDRESS                                 drop a neighbour entry
//   icmp                                                   a raw ICMP socket (passed back)
//   rcvbuf BYTES  + a UDP socket                           enlarge that socket's receive buffer
// When the program ends (the socket closes, also on a crash) the helper returns every address
// it borrowed and exits.

#include "platform/Privileged.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>
#include <tuple>

namespace platform {

// Largest receive buffer the helper grants.
constexpr int kHelperMaxReceiveBuffer = 16 * 1024 * 1024;

// The helper's side: answers requests on `fd` with `ops` until the peer closes it, then
// returns what it borrowed. The number of requests answered.
int ServeHelperRequests(int fd, PrivilegedOps& ops);

// The programs' side: the operations done by a helper on the other end of `fd`.
class HelperClient final : public PrivilegedOps {
public:
    // Takes ownership of `fd`; `child` (when not 0) is reaped when the client goes.
    HelperClient(UniqueFd fd, pid_t child = 0);
    ~HelperClient() override;
    HelperClient(const HelperClient&) = delete;
    HelperClient& operator=(const HelperClient&) = delete;

    // Starts the helper program at `program`; nothing when it cannot be started.
    static std::unique_ptr<HelperClient> Start(const std::filesystem::path& program);

    Result<std::optional<Mac>> ArpRequest(int interfaceIndex, Ipv4 target, Ipv4 sender,
                                          const ArpTiming& timing) override;
    Result<AddressAdd> AddAddress(int interfaceIndex, Ipv4 address, int prefix) override;
    Result<void> RemoveAddress(int interfaceIndex, Ipv4 address, int prefix) override;
    Result<void> ForgetNeighbour(int interfaceIndex, Ipv4 address) override;
    Result<UniqueFd> OpenRawIcmp() override;
    Result<void> ForceReceiveBuffer(int fd, int bytes) override;

private:
    struct Answer {
        std::string text; // after "ok " / "fail "
        bool ok = false;
        UniqueFd fd;
    };
    Result<Answer> Ask(const std::string& request, int passFd = -1);

    std::mutex mutex_;
    UniqueFd fd_;
    pid_t child_ = 0;
};

// Where the helper is: beside the executable (a build folder), else in the libexec folder next
// to the executable's bin folder (an installed or unpacked package).
std::filesystem::path HelperProgram();

} // namespace platform
