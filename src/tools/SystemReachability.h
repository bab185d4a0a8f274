#pragma once
// The reachability procedures on this machine: the adapter list and routes from the kernel, ARP,
// addresses and ICMP through the platform's privileged operations, and the record of borrowed
// addresses that lets a later start return what a crashed run left behind.

#include "platform/Adapters.h"
#include "platform/Privileged.h"
#include "platform/TickClock.h"
#include "tools/BorrowState.h"
#include "tools/CandidateWalk.h"
#include "tools/Reachability.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tools {

class SystemReachability final : public Reachability {
public:
    // Returns, right away, the addresses that earlier runs borrowed and never returned.
    explicit SystemReachability(platform::PrivilegedOps& ops = platform::SystemPrivilegedOps(),
                                const std::filesystem::path& stateFile = DefaultBorrowStateFile());
    // Returns every borrowed address.
    ~SystemReachability() override;
    SystemReachability(const SystemReachability&) = delete;
    SystemReachability& operator=(const SystemReachability&) = delete;

    void RefreshAdapterList(res::UserPrompt& prompt) override;
    bool IsLocal(const inventory::DeviceRecord& device) override;
    bool BorrowAddress(const inventory::DeviceRecord& device, res::UserPrompt& prompt) override;
    void ReturnAddresses() override;
    int EchoProbe(platform::Ipv4 address, res::UserPrompt& prompt) override;

    struct Borrowed {
        int interfaceIndex = 0;
        std::string interfaceName;
        platform::Ipv4 address = 0;
        int prefix = 0;
        bool added = false; // false: the address was there before and is never removed
    };
    // What the last successful BorrowAddress gave the PC.
    const std::optional<Borrowed>& LastBorrowed() const { return lastBorrowed_; }
    // The temporary address list: what ReturnAddresses will remove.
    const std::vector<Borrowed>& Temporary() const { return temporary_; }
    // Forgets the temporary address list without removing anything (the addresses stay).
    void Keep();
    // Why addresses could not be returned, since the last call; empties the list.
    std::vector<std::string> TakeReturnFailures();
    const std::vector<platform::Adapter>& Adapters() const { return adapters_; }
    // Asked before every ARP request of a walk: true stops the walk (Ctrl-C in the CLI).
    void SetStopCheck(std::function<bool()> stop) { stop_ = std::move(stop); }

private:
    class Layer;
    void ReturnOrphans();
    bool Return(const Borrowed& borrowed);

    platform::PrivilegedOps& ops_;
    BorrowStateFile state_;
    platform::SystemTickClock clock_;
    std::vector<platform::Adapter> adapters_;
    bool adaptersUnreadable_ = false;
    std::vector<GatewayAnswer> gatewayList_;
    std::vector<Borrowed> temporary_;
    std::optional<Borrowed> lastBorrowed_;
    std::vector<std::string> returnFailures_;
    std::function<bool()> stop_;
};

} // namespace tools
