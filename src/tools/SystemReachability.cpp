/*
 * Implements Reachability with the machine's own kernel data and privileged operations.
 * RefreshAdapterList fills adapters_, and both IsLocal and BorrowAddress look up the device's
 * route and search only that cached list, so a refresh must come first. BorrowAddress hands the
 * candidate walk a Layer bound to the route's adapter. Each address the Layer adds is written to
 * the state file before anything else. A Borrowed outcome also goes into temporary_.
 * ReturnAddresses, the destructor and the constructor's orphan pass remove addresses through the
 * privileged operations, dropping their state entries only on success and queuing failure details
 * for TakeReturnFailures.
 */
#include "tools/SystemReachability.h"

#include "platform/DebugLog.h"
#include "platform/Route.h"
#include "resources/StringTable.h"
#include "tools/EchoProbe.h"

#include <algorithm>
#include <new>
#include <unistd.h>

namespace tools {

using platform::Ipv4;

// The walk's network operations on one interface, recording every address it adds.
class SystemReachability::Layer final : public AddressLayer {
public:
    // Holds references to the owner and to an entry of the owner's adapters_, so a Layer must not
    // outlive the BorrowAddress call that made it, and the list must not be refreshed while it
    // exists.
    Layer(SystemReachability& owner, const platform::Adapter& adapter, Ipv4 source)
        : owner_(owner), adapter_(adapter), source_(source) {}

    // Asks who holds `target`, sending from source_ with default timing. When the stop check
    // answers true, no request is sent and an "interrupted" failure is returned instead.
    platform::Result<std::optional<platform::Mac>> Arp(Ipv4 target) override {
        if (owner_.stop_ && owner_.stop_()) {
            return platform::Fail("interrupted");
        }
        return owner_.ops_.ArpRequest(adapter_.index, target, source_, platform::ArpTiming{});
    }
    platform::Result<std::optional<platform::Mac>> Probe(Ipv4 candidate) override {
        // Three probes, as a host does before it takes an address, but closer together.
        const platform::ArpTiming probe{3, std::chrono::milliseconds(150),
                                        std::chrono::milliseconds(300)};
        if (owner_.stop_ && owner_.stop_()) {
            return platform::Fail("interrupted");
        }
        // Sender address 0, so the probe does not announce any address of its own while the
        // candidate is still being tested.
        return owner_.ops_.ArpRequest(adapter_.index, candidate, 0, probe);
    }
    // A neighbour entry that cannot be forgotten is only logged; the walk is not told.
    void ForgetNeighbour(Ipv4 address) override {
        auto forgotten = owner_.ops_.ForgetNeighbour(adapter_.index, address);
        if (!forgotten) {
            platform::DebugLog("%s", forgotten.failure().detail.c_str());
        }
    }
    platform::Result<platform::AddressAdd> Add(Ipv4 address, int prefix) override {
        auto added = owner_.ops_.AddAddress(adapter_.index, address, prefix);
        // Only a fresh addition is recorded. An address that was already on the interface never
        // enters the state file, so no later start removes it as an orphan.
        if (added && *added == platform::AddressAdd::Added) {
            // Written down before anything else can happen, so a crash leaves a trace.
            owner_.state_.Add({adapter_.index, adapter_.name, address, prefix, ::getpid(),
                               ProcessStartTime(::getpid())});
        }
        return added;
    }
    // Reads the adapters again rather than using adapters_, so addresses added since the last
    // refresh are seen. No value when the list can't be read; false when the interface is no
    // longer listed.
    std::optional<bool> HasAddress(Ipv4 address) override {
        auto adapters = platform::ListAdapters();
        if (!adapters) {
            return std::nullopt;
        }
        for (const platform::Adapter& a : *adapters) {
            if (a.index == adapter_.index) {
                return std::any_of(a.addresses.begin(), a.addresses.end(),
                                   [address](const auto& x) { return x.address == address; });
            }
        }
        return false;
    }
    platform::Result<void> Remove(Ipv4 address, int prefix) override {
        auto removed = owner_.ops_.RemoveAddress(adapter_.index, address, prefix);
        // The state entry is dropped only after a successful removal, so a failed one stays on
        // record for a later start.
        if (removed) {
            owner_.state_.Remove(adapter_.index, address);
        }
        return removed;
    }

private:
    SystemReachability& owner_;
    const platform::Adapter& adapter_;
    Ipv4 source_;
};

SystemReachability::SystemReachability(platform::PrivilegedOps& ops,
                                       const std::filesystem::path& stateFile)
    : ops_(ops), state_(stateFile) {
    // Runs before any borrowing, so addresses left by a crashed run are gone before this run adds
    // its own.
    ReturnOrphans();
}

SystemReachability::~SystemReachability() {
    ReturnAddresses();
}

void SystemReachability::ReturnOrphans() {
    for (const BorrowEntry& e : state_.Orphans()) {
        platform::DebugLog("returning %s/%d on %s, left by process %d",
                           platform::FormatIpv4(e.address).c_str(), e.prefix,
                           e.interfaceName.c_str(), static_cast<int>(e.owner));
        // Built with added set to true, because every state entry stands for an address this
        // program added.
        Return({e.interfaceIndex, e.interfaceName, e.address, e.prefix, true});
    }
}

// true when the address was removed; on failure the detail is queued for TakeReturnFailures.
bool SystemReachability::Return(const Borrowed& borrowed) {
    auto removed = ops_.RemoveAddress(borrowed.interfaceIndex, borrowed.address, borrowed.prefix);
    if (!removed) {
        // The entry stays in the state file: a later start with the permission returns it.
        returnFailures_.push_back(removed.failure().detail);
        return false;
    }
    state_.Remove(borrowed.interfaceIndex, borrowed.address);
    return true;
}

void SystemReachability::RefreshAdapterList(res::UserPrompt& prompt) {
    // Cleared first, so a failed read leaves an empty list with adaptersUnreadable_ set rather
    // than stale adapters.
    adapters_.clear();
    adaptersUnreadable_ = false;
    try {
        auto adapters = platform::ListAdapters();
        if (!adapters) {
            platform::DebugLog("adapter list: %s", adapters.failure().detail.c_str());
            adaptersUnreadable_ = true;
            prompt.Message(res::Text(res::kAdapterInfoFailed), res::Icon::Warning);
            return;
        }
        adapters_ = std::move(*adapters);
    } catch (const std::bad_alloc&) {
        adaptersUnreadable_ = true;
        prompt.Message(res::Text(res::kAdapterInfoNoMemory), res::Icon::Warning);
    }
}

bool SystemReachability::IsLocal(const inventory::DeviceRecord& device) {
    // Without an adapter list nothing is known, so the device counts as local and no address is
    // borrowed.
    if (adaptersUnreadable_) {
        return true;
    }
    auto route = platform::LookupRoute(device.ipAddress);
    // Without a route the device counts as not local, and BorrowAddress will then find no adapter
    // either.
    if (!route) {
        platform::DebugLog("%s", route.failure().detail.c_str());
        return false;
    }
    const auto adapter =
        std::find_if(adapters_.begin(), adapters_.end(), [&route](const platform::Adapter& a) {
            return a.index == route->interfaceIndex;
        });
    if (adapter == adapters_.end()) {
        return false;
    }
    const Ipv4 deviceNet = device.ipAddress & device.netmask;
    return std::any_of(adapter->addresses.begin(), adapter->addresses.end(),
                       [deviceNet](const platform::InterfaceAddress& a) {
                           return (a.address & a.Netmask()) == deviceNet;
                       });
}

bool SystemReachability::BorrowAddress(const inventory::DeviceRecord& device,
                                       res::UserPrompt& prompt) {
    // Emptied at once, so a call that ends early leaves no gateways from an earlier device.
    gatewayList_.clear();
    auto route = platform::LookupRoute(device.ipAddress);
    const auto adapter =
        std::find_if(adapters_.begin(), adapters_.end(), [&route](const platform::Adapter& a) {
            // The route is tested inside the search, so a failed lookup matches no adapter and
            // returns below; past that check `route` always holds a value.
            return route && a.index == route->interfaceIndex;
        });
    if (adapter == adapters_.end()) {
        platform::DebugLog("no adapter for %s", platform::FormatIpv4(device.ipAddress).c_str());
        return false;
    }
    // ARP requests go out from the address the kernel would use, or the interface's first one.
    Ipv4 source = route->source;
    if (source == 0 && !adapter->addresses.empty()) {
        source = adapter->addresses.front().address;
    }
    Layer layer(*this, *adapter, source);
    const WalkOutcome outcome =
        WalkCandidates(device.ipAddress, device.netmask, adapter->gateways, layer);
    gatewayList_ = outcome.gateways;
    const auto prefix = platform::MaskPrefix(device.netmask).value_or(32);
    switch (outcome.kind) {
    case WalkOutcome::Kind::Borrowed:
        lastBorrowed_ = Borrowed{adapter->index, adapter->name, outcome.address, prefix, true};
        temporary_.push_back(*lastBorrowed_);
        return true;
    // Already on the interface: reported as success, but kept out of temporary_, so
    // ReturnAddresses leaves it alone.
    case WalkOutcome::Kind::AlreadyPresent:
        lastBorrowed_ = Borrowed{adapter->index, adapter->name, outcome.address, prefix, false};
        return true;
    case WalkOutcome::Kind::GatewayReserved: {
        // For this outcome the address carries the reserved network, shown as four octets.
        const auto net = platform::Octets(outcome.address);
        prompt.Message(res::Format(res::kGatewayReservesSegment, net[0], net[1], net[2], net[3]),
                       res::Icon::Warning);
        return false;
    }
    case WalkOutcome::Kind::Failed:
        prompt.Message(res::Format(res::kNetworkStepNotDone, outcome.detail.c_str()),
                       res::Icon::Error);
        return false;
    // Every candidate tried: false without a message, so the command ends silently.
    case WalkOutcome::Kind::Exhausted:
        break;
    }
    return false;
}

void SystemReachability::ReturnAddresses() {
    std::vector<Borrowed> kept;
    // Addresses that could not be removed stay in temporary_ and their state entries remain, so a
    // later call or a later start tries again.
    for (const Borrowed& b : temporary_) {
        if (!Return(b)) {
            kept.push_back(b);
        }
    }
    temporary_ = std::move(kept);
}

void SystemReachability::Keep() {
    for (const Borrowed& b : temporary_) {
        // The state entries are dropped too, so a later start does not take these addresses back
        // as orphans.
        state_.Remove(b.interfaceIndex, b.address);
    }
    temporary_.clear();
}

std::vector<std::string> SystemReachability::TakeReturnFailures() {
    // Hands over the queued details and leaves an empty queue behind.
    return std::exchange(returnFailures_, {});
}

int SystemReachability::EchoProbe(Ipv4 address, res::UserPrompt& prompt) {
    auto inUse = ProbeAddress(address, ops_, clock_);
    // When the probe can't run, the user is warned and the command goes on.
    if (!inUse) {
        prompt.Message(res::Format(res::kEchoProbeNotRun, inUse.failure().detail.c_str()),
                       res::Icon::Warning);
        return 0;
    }
    if (!*inUse) {
        return 0;
    }
    // Address in use: asks whether to go on; Yes gives 0 and No gives 1.
    return prompt.Message(res::Text(res::kStaticAddressInUse), res::Icon::Question,
                          res::Buttons::YesNo) == res::Answer::Yes
               ? 0
               : 1;
}

} // namespace tools
