#pragma once
// What this and other runs have borrowed, kept in a small file so that addresses survive no
// crash: an address is written down as soon as it is added and struck off when it is returned;
// the next start returns whatever a run that is gone left behind.
//
// The file lives under $XDG_RUNTIME_DIR/portelle (cleared at reboot, like the addresses
// themselves), else $XDG_DATA_HOME/portelle or ~/.local/share/portelle. One line per address:
//   <interface index> <interface name> <address> <prefix> <owner pid> <owner start time>
// Every change is a read-modify-write under an advisory lock, written through a rename.

#include "platform/Address.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tools {

struct BorrowEntry {
    int interfaceIndex = 0;
    std::string interfaceName;
    platform::Ipv4 address = 0;
    int prefix = 0;
    pid_t owner = 0;
    std::uint64_t ownerStart = 0; // the owner's start time (clock ticks after boot)

    bool operator==(const BorrowEntry&) const = default;
};

std::string FormatBorrowEntries(const std::vector<BorrowEntry>& entries);
// Lines that do not parse are skipped.
std::vector<BorrowEntry> ParseBorrowEntries(std::string_view text);

// The start time of a running process (field 22 of /proc/PID/stat); 0 when it does not run.
std::uint64_t ProcessStartTime(pid_t pid);

std::filesystem::path DefaultBorrowStateFile();

class BorrowStateFile {
public:
    explicit BorrowStateFile(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }
    bool Add(const BorrowEntry& entry);
    // Strikes off the entry for this address on this interface.
    bool Remove(int interfaceIndex, platform::Ipv4 address);
    // The entries whose owner no longer runs; they stay in the file until Remove()d.
    std::vector<BorrowEntry> Orphans();
    std::vector<BorrowEntry> Read() const;

private:
    template <typename Change> bool Update(Change change);

    std::filesystem::path path_;
};

} // namespace tools
